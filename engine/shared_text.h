// Immutable text shared between copies: a slice of one reference-counted buffer.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace velm {

// A read-only view of part of a shared buffer. Copies share the buffer, so copying a part or an
// entity costs no text; the buffer lives while any slice of it does, whatever happens to the
// object the slice came from.
//   SharedText whole(std::string("Subject: x\r\n\r\nhello"));
//   SharedText body = whole.Slice(14, 5);   // body.View() == "hello", same buffer
class SharedText {
public:
    SharedText() = default;

    // Takes text over as a new buffer (no copy of the bytes). Throws std::bad_alloc.
    explicit SharedText(std::string text) {
        auto owner = std::make_shared<const std::string>(std::move(text));
        data_ = owner->data();
        length_ = owner->size();
        owner_ = std::move(owner);
    }

    // The bytes of a buffer that owner keeps alive (no copy).
    SharedText(std::shared_ptr<const void> owner, std::string_view bytes) noexcept
        : owner_(std::move(owner)), data_(bytes.data()), length_(bytes.size()) {}

    // The bytes [offset, offset + length) of this slice, clamped to it, in the same buffer.
    SharedText Slice(std::size_t offset, std::size_t length) const noexcept {
        SharedText part = *this;
        if (offset > length_) offset = length_;
        if (length > length_ - offset) length = length_ - offset;
        part.data_ = data_ + offset;
        part.length_ = length;
        return part;
    }

    // The bytes from offset to the end of this slice.
    SharedText Slice(std::size_t offset) const noexcept { return Slice(offset, length_); }

    std::string_view View() const noexcept { return {data_, length_}; }
    std::size_t size() const noexcept { return length_; }
    bool empty() const noexcept { return length_ == 0; }

private:
    std::shared_ptr<const void> owner_;
    const char* data_ = "";
    std::size_t length_ = 0;
};

} // namespace velm
