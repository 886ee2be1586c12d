#include "encoded_words.h"

#include "ascii_text.h"
#include "charset_conversion.h"
#include "guard.h"
#include "text_rule.h"

#include <velm/mail_reading.h>

#include <cstdint>

#include <optional>

namespace velm {
namespace {

// One encoded word found in the text: where it stands and what it says.
struct EncodedWord {
    std::size_t end = 0; // just after its "?="
    std::string_view charset;
    char encoding = 'B';
    std::string_view text;
};

bool IsCharsetChar(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':' || c == '+';
}

bool IsLanguageChar(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool IsWhiteSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The word whose "=?" stands at at, or none when the text there is not one. Each scan stops
// at the first byte its part cannot hold, so no byte is looked at by more than a few words.
std::optional<EncodedWord> ReadWord(std::string_view s, std::size_t at) noexcept {
    std::size_t p = at + 2;
    const std::size_t charsetStart = p;
    while (p < s.size() && IsCharsetChar(s[p]))
        ++p;
    EncodedWord word;
    word.charset = s.substr(charsetStart, p - charsetStart);
    if (word.charset.empty()) return std::nullopt;
    if (p < s.size() && s[p] == '*') { // RFC 2231 language, not used
        ++p;
        while (p < s.size() && IsLanguageChar(s[p]))
            ++p;
    }
    if (p + 2 >= s.size() || s[p] != '?' || s[p + 2] != '?') return std::nullopt;
    const char encoding = s[p + 1];
    if (encoding != 'B' && encoding != 'b' && encoding != 'Q' && encoding != 'q')
        return std::nullopt;
    word.encoding = encoding == 'b' ? 'B' : encoding == 'q' ? 'Q' : encoding;
    p += 3;
    const std::size_t textStart = p;
    while (p < s.size() && s[p] != '?' && !IsWhiteSpace(s[p]))
        ++p;
    if (p + 1 >= s.size() || s[p] != '?' || s[p + 1] != '=') return std::nullopt;
    word.text = s.substr(textStart, p - textStart);
    word.end = p + 2;
    return word;
}

// "Q": "_" is a space, "=XX" a byte; an "=" without two hex digits stays as written.
void AppendQ(std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
                   HexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
}

int Base64Value(char c) noexcept {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// "B": base64, its padding optional; false for anything else.
bool AppendB(std::string_view text, std::string& out) {
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    if (text.size() % 4 == 1) return false;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const int value = Base64Value(c);
        if (value < 0) return false;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return true;
}

// The bytes a word's text stands for, in decoded; false when they cannot be read.
bool DecodeText(const EncodedWord& word, std::string& decoded) {
    decoded.clear();
    if (word.encoding == 'B') return AppendB(word.text, decoded);
    AppendQ(word.text, decoded);
    return true;
}

// The run of encoded words being gathered: adjacent words of one charset are converted
// together.
class PendingRun {
public:
    bool empty() const noexcept { return !charset_; }

    bool SameCharset(std::string_view charset) const noexcept {
        return charset_ && EqualsIgnoringCase(*charset_, charset);
    }

    void Start(std::string_view charset) {
        charset_ = charset;
        bytes_.clear();
    }

    std::string& bytes() noexcept { return bytes_; }

    void FlushInto(std::string& out) {
        if (!charset_) return;
        out += ConvertToUtf8(bytes_, *charset_);
        charset_.reset();
        bytes_.clear();
    }

private:
    std::optional<std::string_view> charset_;
    std::string bytes_;
};

bool IsAllWhiteSpace(std::string_view text) noexcept {
    for (const char c : text)
        if (!IsWhiteSpace(c)) return false;
    return true;
}

// Whether iconv reads charset, remembered for the last name asked about: a header repeats one
// charset in every word.
class CharsetCheck {
public:
    bool Known(std::string_view charset) {
        if (!last_ || !EqualsIgnoringCase(*last_, charset)) {
            last_ = std::string(charset);
            known_ = IsKnownCharset(charset);
        }
        return known_;
    }

private:
    std::optional<std::string> last_;
    bool known_ = false;
};

} // namespace

std::string DecodeEncodedWords(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    PendingRun run;
    CharsetCheck charsets;
    std::string decoded;
    std::size_t written = 0; // text before this is in out or in the run
    std::size_t search = 0;
    while (search < text.size()) {
        const std::size_t at = text.find("=?", search);
        if (at == std::string_view::npos) break;
        const auto word = ReadWord(text, at);
        if (!word || !charsets.Known(word->charset) || !DecodeText(*word, decoded)) {
            search = at + 1; // not a word: its bytes stay as text
            continue;
        }
        const std::string_view gap = text.substr(written, at - written);
        const bool adjacent = !run.empty() && IsAllWhiteSpace(gap);
        if (!adjacent) {
            run.FlushInto(out);
            out += gap;
        }
        if (!run.SameCharset(word->charset)) {
            run.FlushInto(out);
            run.Start(word->charset);
        }
        run.bytes() += decoded;
        written = search = word->end;
    }
    run.FlushInto(out);
    out += text.substr(written);
    return out;
}

} // namespace velm

VELM_API int32_t EmlHeaderDecodeText(const char* text, char* buffer, int32_t* size) {
    if (text == nullptr || size == nullptr) return EML_ERROR_INVALID_PARAMETER;
    return velm::Guarded([&]() -> int32_t {
        velm::ReturnText(velm::DecodeEncodedWords(text), buffer, size);
        return EML_SUCCESS;
    });
}
