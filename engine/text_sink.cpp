#include "text_sink.h"

#include "base64.h"
#include "message_file.h"

#include <algorithm>

namespace velm {
namespace {

// Where a piece of quoted-printable output may be cut: its first `text` characters encode the
// first `consumed` input bytes and end where the encoder starts a fresh line.
struct Cut {
    std::size_t text = 0;
    std::size_t consumed = 0;
};

// The last cut in text, the encoding of the first pieceBytes bytes of a longer input. After a
// soft line break the encoder handles the next byte afresh, but it chose to break by looking
// two bytes ahead, so the break counts only when those bytes lie inside the piece. After a
// hard line break (CR LF copied in text mode) nothing ahead was looked at.
//
// The walk goes backward from the end, so it only reads the last line or two. The input
// bytes behind a suffix of whole tokens are its length less two per "=" (an escape "=XX"
// stands for one byte, a soft break "=" CR LF for none) less one per soft break.
Cut LastCut(std::string_view text, std::size_t pieceBytes) noexcept {
    std::size_t suffixLength = 0, equalSigns = 0, softBreaks = 0;
    for (std::size_t c = text.size(); c >= 2; --c) {
        if (text[c - 1] == '\n' && text[c - 2] == '\r') {
            const bool soft = c >= 3 && text[c - 3] == '=';
            const std::size_t suffixBytes = suffixLength - 2 * equalSigns - softBreaks;
            const std::size_t consumed = pieceBytes - suffixBytes;
            if (!soft || consumed + 3 <= pieceBytes) return {c, consumed};
        }
        const char added = text[c - 1];
        ++suffixLength;
        if (added == '=') {
            ++equalSigns;
            if (c < text.size() && text[c] == '\r') ++softBreaks;
        }
    }
    return {};
}

} // namespace

std::size_t Base64Length(std::size_t n) noexcept {
    if (n == 0) return 0;
    const std::size_t chars = (n + 2) / 3 * 4;
    const std::size_t lines = (chars + kBase64LineChars - 1) / kBase64LineChars;
    return chars + 2 * (lines - 1);
}

std::size_t QuotedPrintableLengthBound(std::size_t n) noexcept {
    // At most three characters per byte; a soft line break ("=" CR LF) only after a line of
    // at least 73 characters.
    const std::size_t chars = 3 * n;
    return chars + 3 * (chars / 73 + 1);
}

void AppendBase64(std::string& out, std::string_view bytes, std::size_t chunkBytes) {
    // Whole lines per piece, so the pieces join with the line break between them.
    const std::size_t step =
        std::max<std::size_t>(1, chunkBytes / kBase64LineBytes) * kBase64LineBytes;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        if (at > 0) out += "\r\n";
        out += EncodeBase64(bytes.substr(at, step));
    }
}

void AppendQuotedPrintable(std::string& out, std::string_view bytes, QpMode mode,
                           std::size_t chunkBytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t take = std::min(chunkBytes, bytes.size() - at);
        std::string piece = EncodeQuotedPrintable(bytes.substr(at, take), mode);
        const Cut cut = at + take < bytes.size() ? LastCut(piece, take) : Cut{};
        if (cut.consumed == 0) {
            if (at + take < bytes.size()) piece = EncodeQuotedPrintable(bytes.substr(at), mode);
            out += piece; // the rest in one piece
            return;
        }
        out.append(piece, 0, cut.text);
        at += cut.consumed;
    }
}

void TextSink::Put(std::string_view text) {
    if (out_) out_->append(text);
    counted_ += text.size();
}

void TextSink::PutBase64(std::string_view bytes) {
    if (out_) AppendBase64(*out_, bytes);
    counted_ += Base64Length(bytes.size());
}

void TextSink::PutQuotedPrintable(std::string_view bytes, QpMode mode) {
    if (!out_) {
        counted_ += QuotedPrintableLengthBound(bytes.size());
        return;
    }
    const std::size_t before = out_->size();
    AppendQuotedPrintable(*out_, bytes, mode);
    counted_ += out_->size() - before;
}

void TextSink::PutMessage(const ParsedMessage& message) {
    if (!out_) {
        counted_ += SerializedMessageSize(message);
        return;
    }
    const std::size_t before = out_->size();
    AppendSerializedMessage(message, *out_);
    counted_ += out_->size() - before;
}

} // namespace velm
