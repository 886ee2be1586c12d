/*
 * Adjusts a message file's text before parsing and offers the load that uses it.
 * EmlMsgLoadWithOptions checks its arguments and passes the option bits to LoadFromFile, which
 * calls PrepareLoadedText on the text it has read. The bits that took effect travel back the same
 * way, and reach the caller only together with a finished handle.
 */
#include "load_options.h"

#include "entity_index.h"
#include "guard.h"
#include "message_file.h"

#include <velm/mail_reading.h>

#include <algorithm>
#include <memory>

namespace velm {
namespace {

constexpr std::string_view kMboxFrom = "From ";

// text without a first "From " line; the same view when it has none.
std::string_view WithoutMboxFrom(std::string_view text) noexcept {
    if (text.substr(0, kMboxFrom.size()) != kMboxFrom) return text;
    const std::size_t end = text.find('\n');
    // A "From " line without a line end is the whole text, so an empty view remains; its size
    // still differs, which marks the option as applied.
    return end == std::string_view::npos ? text.substr(text.size()) : text.substr(end + 1);
}

std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

} // namespace

std::optional<std::string> PrepareLoadedText(std::string_view text, int32_t options,
                                             int32_t* applied) {
    int32_t done = 0;
    std::string_view rest = text;
    if ((options & EML_LOAD_SKIP_MBOX_FROM) != 0) {
        rest = WithoutMboxFrom(text);
        if (rest.size() != text.size()) done |= EML_LOAD_SKIP_MBOX_FROM;
    }
    std::optional<std::string> prepared;
    // Tested on rest, not text, so the dropped line's own ending does not count: "From a\r\nb\n"
    // with both bits becomes "b\r\n".
    if ((options & EML_LOAD_LF_TO_CRLF) != 0 && rest.find("\r\n") == std::string_view::npos &&
        rest.find('\n') != std::string_view::npos) {
        prepared = WithCrLf(rest);
        done |= EML_LOAD_LF_TO_CRLF;
    } else if (done != 0) {
        // Only the first line was dropped; the remainder is copied because the result owns its
        // text.
        prepared = std::string(rest);
    }
    if (applied != nullptr) *applied = done;
    return prepared;
}

} // namespace velm

VELM_API int32_t EmlMsgLoadWithOptions(EmlHandle** handle, const char* path, int32_t options,
                                       int32_t* applied) {
    if (applied != nullptr) *applied = 0; // told only once the load has succeeded
    return velm::Guarded([&]() -> int32_t {
        if (handle == nullptr || path == nullptr) return EML_ERROR_INVALID_PARAMETER;
        if ((options & ~(EML_LOAD_LF_TO_CRLF | EML_LOAD_SKIP_MBOX_FROM)) != 0)
            return EML_ERROR_INVALID_PARAMETER;
        auto message = std::make_unique<velm::IndexedParsedMessage>();
        // Kept apart from *applied because bits can already be set here when analysing the text
        // then runs out of memory and the load fails.
        int32_t done = 0;
        // The code is read before message is destroyed on return, and *handle stays untouched.
        if (velm::LoadFromFile(*message, path, options, &done) == 0) return message->lastResult();
        *handle = velm::NewHandle(std::move(message));
        if (applied != nullptr) *applied = done;
        return EML_SUCCESS;
    });
}
