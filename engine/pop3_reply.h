// Reading POP3 replies: pure functions over the bytes received, line ends included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velm {

// The longest unique-id kept.
inline constexpr std::size_t kUniqueIdMax = 70;

// The end of a retrieved message: CR LF, a dot, CR LF.
inline constexpr std::string_view kEndOfMessage = "\r\n.\r\n";

// True when the reply, after leading spaces, starts with "+OK" (letter case ignored).
//   "+ok 2 messages" -> true;  "  +OK" -> true;  "-ERR" -> false;  "+O" -> false;  none -> false
bool IsPositive(std::optional<std::string_view> reply) noexcept;

// The two numbers behind the status of a STAT or LIST reply.
//   "+OK 2 320\r\n" -> {2, 320};  "+OK 1  120\r\n" -> {1, 120};  "+OK 2\r\n" -> none
// The first number runs up to the next space, the second ends at its first non-digit; a run
// without digits reads as 0, and numbers beyond the 32-bit range stop at its maximum.
std::optional<std::pair<int32_t, int32_t>> ParseNumberPair(std::string_view reply) noexcept;

// The unique-id of a UIDL reply: the characters 33 to 126 behind the message number, at most
// 70 of them.   "+OK 1 whqtswO00WBw418f9t5JxYwZ\r\n" -> "whqtswO00WBw418f9t5JxYwZ"
//   "+OK 1\r\n" -> none (no space behind the number)
std::optional<std::string_view> ParseUniqueId(std::string_view reply) noexcept;

// The size a positive RETR or TOP status line announces, in octets; none without one.
//   "+OK 120 octets" -> 120;  "+OK message follows" -> none;  "-ERR 5" -> none
std::optional<std::size_t> AnnouncedSize(std::string_view statusLine) noexcept;

// Removes everything up to and including the first CR LF (all of text when there is none).
//   "+OK 120 octets\r\nSubject: x\r\n" -> "Subject: x\r\n"
std::string_view DropFirstLine(std::string_view text) noexcept;

// Undoes dot-stuffing in place: each line (starting at the beginning or behind a CR LF) that
// starts with two dots loses the first.   "..a\r\n...\r\n" -> ".a\r\n..\r\n"
void UnstuffDots(std::string& text) noexcept;

// Turns a whole retrieval reply, as received, into the message text, in place: the text is
// cut behind the CR LF of the first end-of-message line (bytes a server sent beyond it are
// dropped), the status line is removed and the dots unstuffed, all in the bytes as they came;
// then NUL bytes are dropped. False, and text unchanged, when the reply holds no
// end-of-message line.
//   "+OK\r\nA: b\r\n\r\n..x\r\n.\r\nmore" -> "A: b\r\n\r\n.x\r\n";  "+OK\r\n.\r\n" -> ""
//   "+OK\r\na\r\n\0.\r\nb\r\n.\r\n" -> "a\r\n.\r\nb\r\n" (a NUL and a dot end nothing)
bool ExtractRetrievedMessage(std::string& text) noexcept;

// ExtractRetrievedMessage for a reply whose first end-of-message line is known to begin at end
// (as the receive found it), so the text is not searched for it again.
void ExtractRetrievedMessageAt(std::string& text, std::size_t end) noexcept;

} // namespace velm
