// Loading a parsed message from a file and writing one back as RFC 2822 text.
#pragma once

#include "parsed_message.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velm {

// The largest message file that can be loaded: engine sizes are signed 32-bit.
inline constexpr long long kMaxMessageFileSize = 0x7FFFFFFE;

// Empties message, reads the file at path whole (up to its first NUL byte) and analyses it.
// Returns 1, or 0 with LastResult -14 (no path), -5 (cannot open, size or read; a directory;
// larger than kMaxMessageFileSize) or -1 (no memory). An empty regular file gives an empty
// message and 1. A pipe, FIFO, device or /proc file, whose size is not known beforehand, is
// read to its end (more than kMaxMessageFileSize bytes: -5); when it gives nothing at all (a
// FIFO that no writer holds open), the result is -5, never an empty message.
int32_t LoadFromFile(ParsedMessage& message, const char* path);

// LoadFromFile with the text prepared under options (EML_LOAD_... bits, load_options.h)
// first; *applied (when given) receives the bits that changed something.
int32_t LoadFromFile(ParsedMessage& message, const char* path, int32_t options, int32_t* applied);

// Writes SerializeMessage's text to the file at path with SaveFile (a temporary file renamed
// over it; a new file gets mode 0600), replacing an existing one only when overwrite is set.
// The text is streamed, never built whole. Returns 1, or 0 with LastResult -14 (no path), -5
// (cannot create or write; an existing file is then kept whole) or -1 (no memory).
int32_t SaveParsedMessage(ParsedMessage& message, const char* path, bool overwrite);

// The message as RFC 2822 text: its header fields ("name: body\r\n"), an empty line, then the
// single entity's body, or, for a multipart message, a fixed note and each part between
// delimiter lines with its header fields, and the close delimiter. A splittable multipart with
// one part is written as a multipart too, so the text matches its own Content-Type.
std::string SerializeMessage(const ParsedMessage& message);

// SerializeMessage appended to out.
void AppendSerializedMessage(const ParsedMessage& message, std::string& out);

// SerializeMessage's text handed to put piece by piece, without building it.
void ForEachSerializedPiece(const ParsedMessage& message,
                            const std::function<void(std::string_view)>& put);

// The length of SerializeMessage's text, without building it.
std::size_t SerializedMessageSize(const ParsedMessage& message);

} // namespace velm
