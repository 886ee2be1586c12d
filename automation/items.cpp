/*
 * Hands out the two stored texts of a mailbox or a header field, each getter passing its own
 * member through one shared conversion to a new string.
 */
#include "items.h"
#include "frame.h"

namespace velm::automation {

namespace {

HRESULT Text(const std::optional<std::string>& value, BSTR* out) {
    if (!out) return E_POINTER;
    // The view only borrows the member, which stays unchanged for later reads.
    return ToWide(value ? std::optional<std::string_view>(*value) : std::nullopt, out);
}

} // namespace

HRESULT Mailbox::get_DisplayName(BSTR* out) {
    VELM_CHECK_THREAD();
    return Text(name_, out);
}

HRESULT Mailbox::get_EmailAddress(BSTR* out) {
    VELM_CHECK_THREAD();
    return Text(address_, out);
}

HRESULT HeaderField::get_FieldName(BSTR* out) {
    VELM_CHECK_THREAD();
    return Text(name_, out);
}

HRESULT HeaderField::get_FieldBody(BSTR* out) {
    VELM_CHECK_THREAD();
    return Text(body_, out);
}

} // namespace velm::automation
