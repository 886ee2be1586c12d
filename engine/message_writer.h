// The message writer: turns a ComposedMessage into the text of an Internet message (header
// fields, then an empty body, a single text part or a MIME multipart body), into the
// message's renderedText. Every line break it writes is CR LF.
//
// The text is built once: a dry run adds up its size, the string is reserved, and the real
// run appends to it; attachments are encoded piece by piece straight into it.
#pragma once

#include "composed_message.h"
#include "date_time.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velm {

enum class RenderMode {
    Sending, // authors and recipients required; fresh Date and Message-ID fields
    Saving,  // nothing required; no Date, no Message-ID
};

// Where the writer reads the time, the millisecond tick counter and the host name for the
// Message-ID. Tests replace them to get fixed output.
struct WriterClock {
    std::function<DateTimeValue()> now;                   // the local date and time
    std::function<uint32_t()> ticks;                      // milliseconds, wrapping
    std::function<std::optional<std::string>()> hostName; // fully qualified, or none
};

// The system's clock: GetLocalNow, CLOCK_MONOTONIC in milliseconds, CanonicalHostName.
const WriterClock& SystemClock();

// The longest line an address field is folded to, and the columns (and fold indents) at which
// each field's list starts: the lengths of "From: ", "Sender: ", "To: ", "Cc: ", "Reply-To: ".
inline constexpr int32_t kMaxHeaderColumn = 78;
inline constexpr int32_t kFromIndent = 6;
inline constexpr int32_t kSenderIndent = 8;
inline constexpr int32_t kToIndent = 4;
inline constexpr int32_t kCcIndent = 4;
inline constexpr int32_t kReplyToIndent = 10;

// Renders message into message.renderedText, replacing what it held. Returns 1, or the
// failure code, also recorded in message.lastResult, with renderedText absent:
//   sending mode: no author -9; two or more authors and no sender -10; no to, cc or bcc
//   mailbox or group -11; out of memory -1.
// Rendering MIME entities removes from their own header fields those the writer replaces
// (Content-Type, Content-Transfer-Encoding, Content-Disposition, Content-Description, in any
// letter case), so they are gone from the message afterwards.
// The SMTP client renders in sending mode, takes the text with TakeRenderedText and sends it.
int32_t Render(ComposedMessage& message, RenderMode mode);
int32_t Render(ComposedMessage& message, RenderMode mode, const WriterClock& clock);

// The text of the last successful rendering, or none.
std::optional<std::string_view> RenderedText(const ComposedMessage& message) noexcept;

// Makes renderedText absent.
void ClearRenderedText(ComposedMessage& message) noexcept;

// Moves the rendered text out of the message (no copy) and leaves renderedText absent.
std::optional<std::string> TakeRenderedText(ComposedMessage& message) noexcept;

// One mailbox of an address field, starting at column; column becomes the column after it.
// The display name, trimmed, is written in double quotes (with " and \ escaped) unless it
// begins with a double quote already; the address, trimmed, in angle brackets unless it
// begins with "<". A part that would take the line past column 78 goes on a new line after
// CR LF and indent spaces.
//   {"a@x", "Joe"} at column 4  ->  "\"Joe\" <a@x>", column 16
//   {"<a@x>", none}              ->  "<a@x>"
std::string RenderMailbox(const MailboxItem& mailbox, int32_t& column, int32_t indent);

// A group: its name quoted as a display name is, then ": " and the members joined by ", "
// and ";" when it is disclosed, or ":;" alone when it is not. Folded as RenderMailbox.
//   {"Team", {a@x}, disclose}  ->  "\"Team\": <a@x>;"      not disclosed  ->  "\"Team\":;"
std::string RenderGroup(const MailboxGroup& group, int32_t& column, int32_t indent);

// "<" + the compact local date + the tick count + "@" + the host name + ">"; the tick count
// again when there is no host name; no date when it cannot be made.
//   "<Mon5Jan2004090703.045+0200123456@mail.example.com>"
std::string MakeMessageId(const WriterClock& clock);

// "_____BodyPart_=_" followed by one reading of the tick count written twice.
//   ticks 42  ->  "_____BodyPart_=_4242"
// Render starts from this form but counts the number up while the boundary occurs in a part
// it encloses (a message written by this writer in the same millisecond, say), so that the
// body never splits anywhere but at its own delimiters.
std::string MakeBoundary(const WriterClock& clock);

// Renders the message in saving mode and saves the text at path with SaveFile (a temporary
// file renamed over it; without overwrite anything at path makes it fail), then makes
// renderedText absent. Returns 1 or the failure code, recorded in lastResult: absent path -14;
// the rendering's own code (nothing at path is touched then); the file cannot be created or
// written -5; no memory -1.
int32_t SaveToFile(ComposedMessage& message, const char* path, bool overwrite);
int32_t SaveToFile(ComposedMessage& message, const char* path, bool overwrite,
                   const WriterClock& clock);

// Saving a composed message as EmlMsgSave does: adds the header field "X-Unsent: 1" to the
// message (it stays; every save adds one more), then SaveToFile. Returns 1 or the failure.
int32_t SaveComposedMessage(ComposedMessage& message, const char* path, bool overwrite);

} // namespace velm
