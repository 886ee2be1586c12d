// Text that must not linger in memory once it is replaced or its owner dies: the bytes are
// overwritten before they are freed. Used for passwords and for the converted copies made of
// them on the way to the engine.
#pragma once

#include <optional>
#include <string.h>
#include <string>

namespace velm::automation {

inline void Wipe(std::optional<std::string>& text) {
    if (text) {
        // The whole capacity: a shorter value may have left older bytes behind its end.
        explicit_bzero(text->data(), text->capacity());
        text.reset();
    }
}

class Secret {
public:
    Secret() = default;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { Wipe(text_); }

    // Takes the text over; the old one is wiped.
    void Replace(std::optional<std::string>& text) {
        Wipe(text_);
        if (text) text_.emplace(std::move(*text));
        Wipe(text); // a short text is copied, not moved: its old place is wiped too
    }
    const std::optional<std::string>& Get() const { return text_; }
    const char* CStr() const { return text_ ? text_->c_str() : nullptr; }

private:
    std::optional<std::string> text_;
};

} // namespace velm::automation
