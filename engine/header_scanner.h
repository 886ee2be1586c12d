// The lexical operations on the bodies of structured header fields.
//
// All of them are tolerant: they never reject text. Quoted strings run from an unescaped double
// quote to the next unescaped one, domain literals from an unescaped "[" to the next unescaped
// "]"; an unclosed one runs to the end of the range searched. A character is escaped when an
// odd number of backslashes immediately precedes it. Every operation runs in linear time.
#pragma once

#include "ascii_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velm {

// True when index lies inside text and the character there is preceded by an odd number of
// consecutive backslashes.   IsEscaped(R"(a\"b)", 2) -> true;  IsEscaped(R"(a\\"b)", 3) -> false
bool IsEscaped(std::string_view text, int32_t index) noexcept;

// For an unescaped double quote at s: the index of the next unescaped double quote after s, up
// to e, or e + 1 when there is none. For an unescaped "[" at s: likewise the next unescaped
// "]". For any other (or an escaped) character: s. -1 when s > e or either index lies outside
// the text.   SkipQuoted(R"("a,b",c)", 0, 6) -> 4;  SkipQuoted(R"("abc)", 0, 3) -> 4
int32_t SkipQuoted(std::string_view text, int32_t s, int32_t e) noexcept;

// SkipQuoted to the end of text for any size of text: s is an unescaped double quote or "[";
// returns the index of its closer, or text.size() when it is not closed.
std::size_t QuotedEnd(std::string_view text, std::size_t s) noexcept;

// How FindUnquoted treats its text.
struct QuoteRules {
    bool skipLiterals = true;  // domain literals are protected like quoted strings
    bool unescapedOnly = true; // an escaped target does not count
};

// The index of the first target at or after from that lies outside quoted strings (and
// domain literals when rules say so); npos when there is none.
//   FindUnquoted(R"("a,b" <c>, d)", ',') -> 9
std::size_t FindUnquoted(std::string_view text, char target, std::size_t from = 0,
                         QuoteRules rules = {}) noexcept;

// Deletes comments (nested parentheses counted; quoted strings outside comments protected,
// inside comments not recognised). Returns 1, or 0 when a comment is not closed: the text is
// then cut at its "(".   "a(x(y))b" -> "ab", 1;  "a \"(x)\" (b" -> "a \"(x)\" ", 0
int32_t RemoveComments(std::string& text);

// Deletes every CR LF pair (unfolding); a lone CR or LF stays. Returns the number removed.
int32_t RemoveLineBreaks(std::string& text);

// Replaces every tab, inside quoted strings too, by a space. Returns the number replaced.
int32_t TabsToSpaces(std::string& text);

// Trims, then reduces every run of two or more spaces outside quoted strings to one space.
// Returns the number of runs reduced.   "  a   b \"x  y\" " -> "a b \"x  y\"", 1
int32_t CollapseSpaces(std::string& text);

// RemoveComments, RemoveLineBreaks, TabsToSpaces, CollapseSpaces, in this order.
void NormalizeStructured(std::string& text);

// False when NormalizeStructured would leave text as it is: no "(", CR or tab, no space at
// either end and no two spaces in a row.   "text/plain; a=b" -> false;  "a  b" -> true
bool NeedsNormalizing(std::string_view text) noexcept;

// text after NormalizeStructured: text itself when that changes nothing, else the normalised
// copy made in scratch. Throws std::bad_alloc.
std::string_view NormalizedView(std::string_view text, std::string& scratch);

// Deletes each backslash and keeps the character after it unexamined.
//   R"(a\"b\\c\)" -> R"(a"b\c)"
void RemoveBackslashes(std::string& text);

// Spaces (byte 32 only) removed at the end only (TrimSpaces of ascii_text.h removes both).
std::string_view TrimRight(std::string_view text) noexcept;

} // namespace velm
