#include "engine_failure.h"

#include <velm/velm.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

namespace velm::cli {

namespace {

// The longest reply shown: enough for any refusal a person reads; a server that sends pages
// does not flood the terminal.
constexpr std::size_t kLongestReplyShown = 500;

std::string SystemError(EmlClient* client) {
    int32_t size = 0;
    if (EmlClientGetSystemError(client, nullptr, &size) != EML_SUCCESS || size <= 1) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    if (EmlClientGetSystemError(client, text.data(), &size) != EML_SUCCESS) return {};
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// Why a connection could not be secured, in OpenSSL's words.
std::string SecureFailure(EmlClient* client) {
    int32_t size = 1;
    if (EmlClientGetFailureReason(client, nullptr, &size) != EML_SUCCESS || size <= 1) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    if (EmlClientGetFailureReason(client, text.data(), &size) != EML_SUCCESS) return {};
    text.resize(static_cast<std::size_t>(size));
    return text;
}

std::string LastReply(EmlClient* client) {
    int32_t size = 1;
    if (EmlSmtpGetLastResponse(client, nullptr, &size) != EML_SUCCESS || size <= 1) return {};
    std::string reply(static_cast<std::size_t>(size), '\0');
    if (EmlSmtpGetLastResponse(client, reply.data(), &size) != EML_SUCCESS) return {};
    reply.resize(static_cast<std::size_t>(size));
    return reply;
}

// A reply of one or more lines as one line: the code, then the text of each line.
//   "550-5.1.1 No such user\r\n550 5.1.1 Try again\r\n"  ->  "550 5.1.1 No such user 5.1.1 Try
//   again"
// Control characters become '?', so a server cannot drive the user's terminal.
std::string OneLine(std::string_view reply) {
    std::string line(reply.substr(0, std::min<std::size_t>(3, reply.find("\r\n"))));
    while (!reply.empty()) {
        const std::size_t end = reply.find("\r\n");
        std::string_view text = reply.substr(0, end);
        reply = end == std::string_view::npos ? std::string_view() : reply.substr(end + 2);
        text.remove_prefix(std::min<std::size_t>(text.size(), 4));
        if (text.empty()) continue;
        line += ' ';
        line += text;
    }
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    if (line.size() > kLongestReplyShown) line.replace(kLongestReplyShown, line.npos, "...");
    return line;
}

// The failures a server's reply explains; after any other, the reply held is an older one.
bool ComesFromAReply(int32_t code) {
    return code == EML_ERROR_UNEXPECTED_SERVER_RESPONSE || code == EML_ERROR_AUTHENTICATION_FAILED;
}

} // namespace

EngineFailure::EngineFailure(int32_t failed, std::string cause)
    : std::runtime_error("engine failure"), code(failed), why(std::move(cause)) {}

int32_t Check(int32_t result) {
    if (result < 0) throw EngineFailure(result);
    return result;
}

int32_t Check(int32_t result, EmlClient* client) {
    if (result < 0) throw EngineFailure(result, Explain(result, client));
    return result;
}

std::string Explain(int32_t code, EmlClient* client) {
    if (code == EML_ERROR_SECURE_CONNECTION_FAILED || code == EML_ERROR_CERTIFICATE_NOT_VERIFIED)
        return SecureFailure(client);
    if (std::string system = SystemError(client); !system.empty()) return system;
    if (!ComesFromAReply(code)) return {};
    const std::string reply = LastReply(client);
    return reply.empty() ? std::string() : "server said: " + OneLine(reply);
}

void PrintFailure(int32_t code, const std::string& why) {
    const char* text = EmlResultText(code);
    std::fprintf(stderr, "velm: %s (%d)\n", text ? text : "Unexpected internal error",
                 static_cast<int>(EmlResultPublicValue(code)));
    if (!why.empty()) std::fprintf(stderr, "velm: %s\n", why.c_str());
}

} // namespace velm::cli
