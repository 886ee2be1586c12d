// Predicates that composition runs on what a caller puts into an outgoing message: mailboxes,
// header field names and bodies, formats, charsets, descriptions and bodies declared 7bit.
//
// They are lenient about structure (an address is not parsed) and strict about the line-level
// form of header text: 7-bit bytes only, CR and LF only as CR LF pairs, and a CR LF pair only
// as the fold of a longer line. Every predicate takes optional text: std::nullopt is absent
// text, which differs from empty text; each one says how it treats absent text.
#pragma once

#include "ascii_text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velm {

using OptionalText = std::optional<std::string_view>;

// True when the run of backslashes that ends just before position has an odd length.
// False for absent text or a position outside the text.
//   IsEscaped(R"(a\"b)", 2) -> true;  IsEscaped(R"(a\\"b)", 3) -> false
bool IsEscaped(OptionalText text, std::ptrdiff_t position) noexcept;

// Every byte below 128. Absent and empty text pass.
bool IsSevenBit(OptionalText text) noexcept;

// Every CR is followed by an LF and every LF is the second byte of such a pair.
// Absent and empty text pass.   "a\r\nb" -> true;  "a\nb", "a\r" -> false
bool HasOnlyCrlfPairs(OptionalText text) noexcept;

// Every CR LF pair is followed by SP or HTAB, and the line it begins holds a byte other than
// those before the next CR LF or the end: a fold never leaves a line made only of white space,
// which RFC 5322 forbids and which some readers take for the end of the header. Texts of
// length 0 or 1, and absent text, pass.
//   "a\r\n b" -> true;  "a\r\nb", "a\r\n", "a\r\n ", "a\r\n \r\n b" -> false
bool HasOnlyFoldedBreaks(OptionalText text) noexcept;

// IsSevenBit, HasOnlyCrlfPairs and HasOnlyFoldedBreaks together. Absent text passes.
bool IsUnstructuredText(OptionalText text) noexcept;

// Not empty; every byte in 33..126 and none of ( ) < > @ , ; : \ " / [ ] ? =
// Absent text fails.   "US-ASCII" -> true;  "a/b", "a=b", "a b", "" -> false
bool IsMimeToken(OptionalText text) noexcept;

// Blanks the comments of text in place (each from its "(" through its matching ")" becomes
// spaces; quoted strings are skipped, escaped characters are ordinary) and reports whether
// they were balanced. An unterminated comment is blanked to the end; a stray ")" outside
// quoted strings blanks everything from it back to the start. Both make the result false.
//   "(c) \"x\""  -> "    \"x\"", true;   "a (b"  -> "a   ", false;   "a) b" -> "   b", false
bool BlankComments(std::string& text);

// A single quoted string, with nothing but SP, HTAB, CR, LF or comments before and after it.
// Absent and empty text fail. The bytes between the quotes are not examined.
//   "(note) \"a b\" " -> true;  "\"a\" x" -> false;  "\"a" -> false;  "(\"a\"" -> false
// Throws std::bad_alloc (it blanks the comments of a copy).
bool IsQuotedString(OptionalText text);

// The whole text is one quoted string: it begins with a double quote and ends with the first
// unescaped double quote after it. Backslash escapes are taken as pairs; nothing, not even a
// space, may follow the closing quote.
//   "\"a b\"" -> true;  "\"a\\\"\"" -> true;  "\"a\" b", "\"a", "\"a\\\"" -> false
bool IsCompleteQuotedString(std::string_view text) noexcept;

// IsUnstructuredText, and IsMimeToken or IsQuotedString. Absent text fails.
// Throws std::bad_alloc.
bool IsTokenOrQuotedString(OptionalText text);

// Not empty; every byte in 33..126 and none is a colon. Absent text fails.
bool IsFieldName(OptionalText text) noexcept;

// Fit to be sent as 7bit: bytes up to 127, CR and LF only as CR LF pairs (one may end the
// text), and no line between CR LF pairs longer than kMaxSevenBitLine bytes. Absent and
// empty text pass.
inline constexpr std::size_t kMaxSevenBitLine = 78;
bool IsShortSevenBitText(OptionalText text) noexcept;

// The display name of a mailbox: IsUnstructuredText. An absent display name passes.
bool IsValidDisplayName(OptionalText displayName) noexcept;

// The address of a mailbox: IsUnstructuredText, not empty, exactly one at sign, and that at
// sign neither first nor last. The address is not parsed otherwise: "<a@b>" and "a b@c" pass.
// An absent address fails.
bool IsValidAddress(OptionalText address) noexcept;

// An address that can go into MAIL FROM or RCPT TO as "<" + address + ">": IsValidAddress,
// and no "<", ">", space or control byte (below 32, or 127; tab and CR LF folds included)
// outside a quoted local part, so that it can neither close the brackets early nor add
// parameters or a command line of its own. A quoted local part ("..." right before the at
// sign, escapes taken as pairs) may hold spaces and angle brackets, but no control byte.
//   "joe@x", "\"joe smith\"@x" -> true;   "<joe@x>", "a@x> BODY=8BITMIME", "a b@x" -> false
bool IsEnvelopeAddress(OptionalText address) noexcept;

// No CR, no LF and no byte above 127. Absent text passes.
bool IsPlainDescription(OptionalText text) noexcept;

// text wrapped in double quotes, unchanged inside.   a b -> "a b"
std::string WrapInQuotes(std::string_view text);

// text wrapped in double quotes with its own double quotes and backslashes escaped, so that a
// reader of the field gets text back.   Joe "J" Bloggs  ->  "Joe \"J\" Bloggs"
std::string QuoteEscaped(std::string_view text);

} // namespace velm
