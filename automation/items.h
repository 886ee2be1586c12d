// The read-only item objects that hold their own copy of two texts: a mailbox (display name,
// address) and a header field (name, body). Absent texts read as empty strings.
#pragma once

#include "object.h"

#include <velm/automation.h>

#include <optional>
#include <string>

namespace velm::automation {

class Mailbox final : public Object<Mailbox, IVMailbox> {
public:
    static constexpr const char* kTypeName = "IVMailbox";
    static constexpr bool kErrorInfo = false;
    static const IID& MainIid() { return IID_IVMailbox; }
    Mailbox(std::optional<std::string> name, std::optional<std::string> address)
        : name_(std::move(name)), address_(std::move(address)) {}

    HRESULT get_DisplayName(BSTR* out) override;
    HRESULT get_EmailAddress(BSTR* out) override;

private:
    std::optional<std::string> name_, address_;
};

class HeaderField final : public Object<HeaderField, IVHeaderField> {
public:
    static constexpr const char* kTypeName = "IVHeaderField";
    static constexpr bool kErrorInfo = false;
    static const IID& MainIid() { return IID_IVHeaderField; }
    HeaderField(std::optional<std::string> name, std::optional<std::string> body)
        : name_(std::move(name)), body_(std::move(body)) {}

    HRESULT get_FieldName(BSTR* out) override;
    HRESULT get_FieldBody(BSTR* out) override;

private:
    std::optional<std::string> name_, body_;
};

} // namespace velm::automation
