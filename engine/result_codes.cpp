/*
 * Maps the two separate runs of failure codes onto one packed table of texts, and gives C callers
 * that lookup and the public error number.
 */
#include "result_codes.h"

#include <array>

namespace velm {
namespace {

// Entries 0..22 belong to codes -1..-23, entries 23..26 to codes -100..-103.
constexpr std::array<std::string_view, 27> kTexts = {
    "Failed to allocate memory",
    "A socket error has occurred",
    "Unable to resolve host",
    "The timeout period has expired",
    "The function failed to continue",
    "The server closed the connection",
    "Unexpected server response",
    "The server refused the authentication information",
    "No message authors were specified",
    "A message sender must be specified",
    "No message recipients were specified",
    "Invalid display name",
    "Invalid email address",
    "One or more parameters are invalid",
    "Invalid header field body",
    "Invalid header field name",
    "Encoding is required",
    "Invalid format",
    "Invalid character set",
    "Failed to add the file attachment",
    "The operation was canceled by the user",
    "The secure connection could not be established",
    "The server's certificate could not be verified",
    "The handle passed is invalid",
    "Failed to initialize the Windows Sockets library (Ws2_32.dll)",
    "Invalid window handle",
    "Failed to create the dialog box",
};

// Serves as both the first run's limit and the second run's starting index, so a text added to the
// first run must raise it too, or codes from -100 down get the wrong texts.
constexpr int32_t kFirstRunLength = 23;

} // namespace

std::optional<std::string_view> ResultText(int32_t code) noexcept {
    // The range tests come before the negation, so even INT32_MIN is never negated. Code -13 reads
    // entry 12, and -103 reads 23 + 3 = 26, the last one.
    if (code <= -1 && code >= -kFirstRunLength) return kTexts[static_cast<size_t>(-code - 1)];
    if (code <= -100 && code >= -103)
        return kTexts[static_cast<size_t>(kFirstRunLength + (-code - 100))];
    return std::nullopt;
}

} // namespace velm

VELM_API const char* EmlResultText(int32_t code) {
    // Every entry of the table is a literal, so its view is NUL-terminated.
    const auto text = velm::ResultText(code);
    // The text is in static storage, so the caller must not free it.
    return text ? text->data() : nullptr;
}

VELM_API int32_t EmlResultPublicValue(int32_t code) {
    return velm::PublicValue(code);
}
