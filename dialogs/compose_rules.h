#pragma once
// The compose dialog's rules over a message and the texts of its boxes, without any window:
// how the recipient boxes are filled and read, the importance read from the header fields and
// written back, and the clearing that Send and Update start from.

#include "composed_message.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velm::dialogs {

// The importance the dialog shows on its drop-down button, in the order the button cycles.
enum class ImportanceLevel : int32_t { Low = 0, Normal = 1, High = 2 };

// The addresses of one recipient type (kRecipientTo, kRecipientCc, kRecipientBcc), each followed
// by "; ": the type's mailboxes in order, then the members of its disclosed groups. Display
// names are left out, undisclosed groups add nothing. Any other type gives "".
//   to {a@x "A"}, to group (disclosed) {b@x}  ->  "a@x; b@x; "
std::string FillRecipientBox(const ComposedMessage& message, int32_t type);

// The tokens of a recipient box: the longest runs of characters other than ';' and ' ' (commas
// and tabs do not separate). The views point into text.
//   " a@x;;b@x , c@x"  ->  {"a@x", "b@x", ",", "c@x"}
std::vector<std::string_view> ParseRecipientBox(std::string_view text);

// A token the dialog accepts as an address: it holds exactly one at sign.
bool IsAcceptableRecipient(std::string_view token) noexcept;

// The level the header fields ask for, the first deciding field winning: "X-Priority" (name in
// any letter case) read as a leading decimal number, 1 or 2 high, 3 normal, 4 or 5 low;
// "Importance" with "Low", "Normal" or "High" in any letter case. Fields without a body and
// other values decide nothing; without a deciding field, normal.
//   X-Priority "2 (High)" -> High;   X-Priority "0", Importance "low" -> Low
ImportanceLevel ReadImportance(std::span<const HeaderFieldItem> fields) noexcept;

// The level after `level` when the button is clicked: low, normal, high, low...
ImportanceLevel NextImportance(ImportanceLevel level) noexcept;

// The "X-Priority" body written for a level: "4" low, "3" normal, "1" high.
std::string_view PriorityBody(ImportanceLevel level) noexcept;

// What Send and Update start from: recipients and their groups, header fields, attachments,
// encapsulated messages and entities emptied; subject and textual body absent, the body's
// format "plain", charset "US-ASCII", encoding chosen when a body is set. Authors, reply-to
// and the sender stay.
void ClearForEditing(ComposedMessage& message) noexcept;

// Line ends between the message's form (CR LF) and a text box's (LF): a CR LF pair becomes LF
// for the box; an LF without a CR before it becomes CR LF for the message. Other bytes stay.
//   ForBox("a\r\nb\n") -> "a\nb\n";   FromBox("a\nb\r\n") -> "a\r\nb\r\n"
std::string BodyTextForBox(std::string_view text);
std::string BodyTextFromBox(std::string_view text);

// The Subject box's text as the message holds it. Header text is 7-bit, and the box holds
// UTF-8: a text with other bytes becomes RFC 2047 encoded words ("=?UTF-8?B?...?="), folded
// between words and never split inside a character, rather than a subject the message refuses
// and the send silently drops. 7-bit text stays as it is.
//   "Plans" -> "Plans";   "Gr\xc3\xbc\xc3\x9fe" -> "=?UTF-8?B?R3LDvMOfZQ==?="
std::string SubjectFromBox(std::string_view text);
// The subject as the box shows it: encoded words decoded, folds unfolded.
std::string SubjectForBox(std::string_view subject);

// The charset the body box's text goes out in: "US-ASCII" for 7-bit text, else "UTF-8" (what
// the box holds), so that a reader shows the text as it was typed.
std::string_view BodyCharsetFor(std::string_view text) noexcept;

} // namespace velm::dialogs
