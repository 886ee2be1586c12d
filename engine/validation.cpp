/*
 * Decides whether pieces of mail text may be written as they stand, and puts text in quotes. The
 * checks are layered: IsUnstructuredText joins three tests of bytes and line breaks,
 * IsValidAddress builds on it, and IsEnvelopeAddress on that. Whatever deals with comments or
 * quoted strings by searching rests on IsEscaped, and IsQuotedString works on a copy in which
 * BlankComments has overwritten the comments. Absent text passes the checks that only forbid
 * certain content and fails those that need something to be there, such as a token, a field name
 * or an address.
 */
#include "validation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velm {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

bool IsSpaceOrTab(char c) noexcept {
    return c == ' ' || c == '\t';
}

bool IsWhiteOrBreak(char c) noexcept {
    return c == ' ' || c == '\t' || c == kCr || c == kLf;
}

// Bytes 33..126.
bool IsVisible(char c) noexcept {
    const auto b = static_cast<unsigned char>(c);
    return b >= 33 && b <= 126;
}

// True when none of the eight bytes at p is above 127, a CR or an LF: a long body is checked
// a word at a time instead of a byte at a time.
bool IsPlainSevenBitWord(const char* p) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    std::uint64_t word;
    // memcpy reads the word from any alignment, and the byte order does not matter because all
    // eight bytes get the same tests.
    std::memcpy(&word, p, sizeof word);
    // Non-zero exactly when some byte of w is zero. The XOR below turns each byte equal to the
    // wanted character into zero, as 0x0D ^ 0x0D = 0, so one test finds a CR or an LF anywhere in
    // the word.
    const auto hasZeroByte = [](std::uint64_t w) { return ((w - kOnes) & ~w & kHighBits) != 0; };
    return (word & kHighBits) == 0 && !hasZeroByte(word ^ (kOnes * '\r')) &&
           !hasZeroByte(word ^ (kOnes * '\n'));
}

bool IsMimeSpecial(char c) noexcept {
    constexpr std::string_view kSpecials = "()<>@,;:\\\"/[]?=";
    return kSpecials.find(c) != std::string_view::npos;
}

// i must be below text.size(), since text[i] is read before IsEscaped checks the range.
bool IsUnescapedAt(std::string_view text, std::size_t i, char c) noexcept {
    return text[i] == c && !IsEscaped(text, static_cast<std::ptrdiff_t>(i));
}

// Position of the first unescaped double quote at or after from; npos when there is none.
std::size_t FindUnescapedQuote(std::string_view text, std::size_t from) noexcept {
    for (std::size_t i = from; i < text.size(); ++i)
        if (IsUnescapedAt(text, i, '"')) return i;
    return std::string_view::npos;
}

// Blanks every comment in a forward walk; false when one runs to the end of the text.
bool BlankCommentsForward(std::string& text) {
    bool balanced = true;
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsUnescapedAt(text, i, '"')) {
            // A parenthesis inside a quoted string opens no comment, so the string is stepped over
            // whole; one without a closing quote takes the rest of the text.
            const std::size_t close = FindUnescapedQuote(text, i + 1);
            i = close == std::string::npos ? text.size() : close + 1;
            continue;
        }
        if (!IsUnescapedAt(text, i, '(')) {
            ++i;
            continue;
        }
        std::size_t end = i + 1; // ends on the closing ")" or at the end of the text
        // Comments nest: in "(a(b)c)" depth goes 1, 2, 1, 0 and end stops at index 6, not at the
        // inner ")".
        for (std::size_t depth = 1; end < text.size(); ++end) {
            if (IsUnescapedAt(text, end, '(')) ++depth;
            if (IsUnescapedAt(text, end, ')') && --depth == 0) break;
        }
        if (end >= text.size()) {
            balanced = false;
            // Set to the last byte so that the end + 1 in the fill is exactly the end of the text.
            end = text.size() - 1;
        }
        std::fill(text.begin() + static_cast<std::ptrdiff_t>(i),
                  text.begin() + static_cast<std::ptrdiff_t>(end) + 1, ' ');
        i = end + 1;
    }
    return balanced;
}

// Looks for a stray ")" walking backward; blanks from it to the start when there is one.
bool BlankStrayCloseBackward(std::string& text) {
    std::size_t i = text.size();
    while (i > 0) {
        --i;
        if (IsUnescapedAt(text, i, '"')) {
            while (i > 0 && !IsUnescapedAt(text, i - 1, '"'))
                --i;
            if (i == 0) break; // no opening quote: the walk has reached the start
            --i;               // now on the opening quote
            continue;
        }
        if (IsUnescapedAt(text, i, ')')) {
            std::fill(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(i) + 1, ' ');
            return false;
        }
    }
    return true;
}

} // namespace

// Counts the backslashes directly before position; an odd run escapes the byte. In \" the quote is
// escaped, while in \\" the first backslash escapes the second and the quote stands free.
bool IsEscaped(OptionalText text, std::ptrdiff_t position) noexcept {
    if (!text || position < 0 || static_cast<std::size_t>(position) >= text->size()) return false;
    std::ptrdiff_t run = 0;
    while (position - run - 1 >= 0 && (*text)[static_cast<std::size_t>(position - run - 1)] == '\\')
        ++run;
    return run % 2 == 1;
}

bool IsSevenBit(OptionalText text) noexcept {
    if (!text) return true;
    return std::all_of(text->begin(), text->end(),
                       [](char c) { return static_cast<unsigned char>(c) < 128; });
}

bool HasOnlyCrlfPairs(OptionalText text) noexcept {
    if (!text) return true;
    const std::string_view t = *text;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == kLf) return false; // a paired LF is stepped over below
        if (t[i] != kCr) continue;
        if (i + 1 >= t.size() || t[i + 1] != kLf) return false;
        ++i;
    }
    return true;
}

// Looks only at CR LF pairs and leaves single CRs and LFs to HasOnlyCrlfPairs. "a\r\n b" passes;
// "a\r\nb", "a\r\n" and "a\r\n \r\n b" fail.
bool HasOnlyFoldedBreaks(OptionalText text) noexcept {
    if (!text || text->size() <= 1) return true;
    const std::string_view t = *text;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != kCr || t[i + 1] != kLf) continue;
        if (i + 2 >= t.size() || !IsSpaceOrTab(t[i + 2])) return false;
        std::size_t j = i + 3; // the rest of the continuation line
        while (j < t.size() && IsSpaceOrTab(t[j]))
            ++j;
        if (j == t.size() || t[j] == kCr) return false; // only white space on it
        // The loop's ++i then lands on j, the first byte that is not white space.
        i = j - 1;
    }
    return true;
}

bool IsUnstructuredText(OptionalText text) noexcept {
    return IsSevenBit(text) && HasOnlyCrlfPairs(text) && HasOnlyFoldedBreaks(text);
}

bool IsMimeToken(OptionalText text) noexcept {
    if (!text || text->empty()) return false;
    return std::all_of(text->begin(), text->end(),
                       [](char c) { return IsVisible(c) && !IsMimeSpecial(c); });
}

bool BlankComments(std::string& text) {
    // The forward walk must come first, and both results are stored before they are joined, so a
    // failure of the first does not skip the second.
    const bool forward = BlankCommentsForward(text);
    const bool backward = BlankStrayCloseBackward(text);
    return forward && backward;
}

// Accepts one quoted string with only white space, line breaks and comments around it: (x) "a b"
// passes, "a" "b" fails at the second opening quote.
bool IsQuotedString(OptionalText text) {
    if (!text || text->empty()) return false;
    std::string copy(*text);
    if (!BlankComments(copy)) return false;
    const std::size_t open = FindUnescapedQuote(copy, 0);
    if (open == std::string::npos) return false;
    if (!std::all_of(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(open),
                     IsWhiteOrBreak))
        return false;
    const std::size_t close = FindUnescapedQuote(copy, open + 1);
    if (close == std::string::npos) return false;
    return std::all_of(copy.begin() + static_cast<std::ptrdiff_t>(close) + 1, copy.end(),
                       IsWhiteOrBreak);
}

// Allows nothing outside the quotes, comments included. In "a\" the last quote is escaped, so the
// walk runs off the end and the answer is false.
bool IsCompleteQuotedString(std::string_view text) noexcept {
    if (text.size() < 2 || text.front() != '"') return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i; // the escaped byte, whatever it is
        } else if (text[i] == '"') {
            return i + 1 == text.size();
        }
    }
    return false;
}

bool IsTokenOrQuotedString(OptionalText text) {
    if (!text) return false;
    return IsUnstructuredText(text) && (IsMimeToken(text) || IsQuotedString(text));
}

bool IsFieldName(OptionalText text) noexcept {
    if (!text || text->empty()) return false;
    return std::all_of(text->begin(), text->end(), [](char c) { return IsVisible(c) && c != ':'; });
}

bool IsShortSevenBitText(OptionalText text) noexcept {
    if (!text) return true;
    const char* const p = text->data();
    const std::size_t n = text->size();
    std::size_t i = 0;
    std::size_t lineStart = 0;
    while (i < n) {
        // A word without breaks lies wholly within the current line, so skipping it cannot hide a
        // line start; the bound keeps the eight-byte read inside the text.
        if (i + 8 <= n && IsPlainSevenBitWord(p + i)) {
            i += 8;
        } else if (p[i] == kCr) {
            if (i + 1 >= n || p[i + 1] != kLf) return false;
            i += 2;
            lineStart = i;
            continue;
        } else {
            if (static_cast<unsigned char>(p[i]) > 127 || p[i] == kLf) return false;
            ++i;
        }
        // The length leaves out the CR LF, because that branch resets lineStart and continues
        // before reaching this test.
        if (i - lineStart > kMaxSevenBitLine) return false;
    }
    return true;
}

bool IsValidDisplayName(OptionalText displayName) noexcept {
    return IsUnstructuredText(displayName);
}

// Wants exactly one "@", neither first nor last: "a@b" passes, "@b", "a@" and "a@b@c" fail. An "@"
// inside a quoted local part counts too.
bool IsValidAddress(OptionalText address) noexcept {
    if (!address || address->empty() || !IsUnstructuredText(address)) return false;
    const std::size_t at = address->find('@');
    if (at == std::string_view::npos || address->find('@', at + 1) != std::string_view::npos)
        return false;
    return at != 0 && at != address->size() - 1;
}

bool IsEnvelopeAddress(OptionalText address) noexcept {
    if (!IsValidAddress(address)) return false;
    // IsValidAddress lets a folded CR LF through; as control characters both bytes are refused
    // here, inside quotes as well.
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; };
    std::string_view rest = *address;
    // A quoted local part may hold spaces and angle brackets. For "a b"@c close is 4, bytes 0 to 3
    // are tested for control characters only, and "@c" is left for the strict test. If no "@"
    // follows the closing quote, the whole address gets the strict test.
    if (rest.front() == '"') {
        std::size_t close = 1;
        while (close < rest.size() && rest[close] != '"')
            close += rest[close] == '\\' ? 2 : 1;
        if (close + 1 < rest.size() && rest[close + 1] == '@') {
            if (std::any_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(close),
                            isControl))
                return false;
            rest.remove_prefix(close + 1);
        }
    }
    return std::none_of(rest.begin(), rest.end(),
                        [&](char c) { return c == '<' || c == '>' || c == ' ' || isControl(c); });
}

// Stricter than IsUnstructuredText, as even a folded line break is refused.
bool IsPlainDescription(OptionalText text) noexcept {
    if (!text) return true;
    return std::all_of(text->begin(), text->end(), [](char c) {
        return c != kCr && c != kLf && static_cast<unsigned char>(c) <= 127;
    });
}

// Turns a"b\c into "a\"b\\c"; the reserved size covers the two outer quotes, and each escape adds
// one byte more.
std::string QuoteEscaped(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// Copies text unchanged, so an unescaped quote in it would end the string early; text that may
// hold quotes or backslashes needs QuoteEscaped.
std::string WrapInQuotes(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

} // namespace velm
