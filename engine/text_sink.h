// Where the message writer puts the text it renders: either a string being built, or a dry
// run that only adds up an upper bound of the size, so the real run can reserve it once.
#pragma once

#include "parsed_message.h"
#include "quoted_printable.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace velm {

// Input bytes encoded per step when a large body is appended: small enough that the
// temporary encoded piece is negligible beside the message, large enough to stay fast.
inline constexpr std::size_t kEncodeChunkBytes = 57 * 1024;

// Exact length of EncodeBase64 of n bytes.   0 -> 0;  1 -> 4;  57 -> 76;  58 -> 82
std::size_t Base64Length(std::size_t n) noexcept;

// An upper bound of the length of EncodeQuotedPrintable of n bytes in either mode.
std::size_t QuotedPrintableLengthBound(std::size_t n) noexcept;

// Appends EncodeBase64(bytes) to out, piece by piece: the result is byte for byte the same,
// but no full-size encoded copy is made. Throws std::bad_alloc.
void AppendBase64(std::string& out, std::string_view bytes,
                  std::size_t chunkBytes = kEncodeChunkBytes);

// Appends EncodeQuotedPrintable(bytes, mode) to out, piece by piece, cutting only where the
// encoder starts a fresh line (after a soft or a hard line break that no later byte could
// have changed), so the result is byte for byte the same. Throws std::bad_alloc.
void AppendQuotedPrintable(std::string& out, std::string_view bytes, QpMode mode,
                           std::size_t chunkBytes = kEncodeChunkBytes);

class TextSink {
public:
    // A dry run: nothing is written, size() is an upper bound of what would be.
    TextSink() = default;
    // Appends to out.
    explicit TextSink(std::string& out) : out_(&out) {}

    void Put(std::string_view text);
    void PutBase64(std::string_view bytes);
    void PutQuotedPrintable(std::string_view bytes, QpMode mode);
    // The message as SerializeMessage writes it.
    void PutMessage(const ParsedMessage& message);

    // Bytes appended so far (a dry run: their upper bound).
    std::size_t size() const noexcept { return counted_; }

private:
    std::string* out_ = nullptr;
    std::size_t counted_ = 0;
};

} // namespace velm
