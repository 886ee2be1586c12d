// The SMTP and POP3 reply readers on arbitrary replies: every reader accepts any bytes, the
// resumable completeness test agrees with a fresh scan however the reply arrives, and the
// retrieval cut and unstuffing only ever remove what they promise to, NUL bytes last.
#include "fuzz_check.h"
#include "pop3_reply.h"
#include "smtp_extensions.h"
#include "smtp_reply.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using velm::fuzz::AsText;

void CheckSmtp(std::string_view reply) {
    // The client asks again after every receive, resuming where the last scan stopped.
    std::size_t lineStart = 0;
    for (const std::size_t cut :
         {reply.size() / 4, reply.size() / 3, reply.size() / 2, reply.size()}) {
        const std::string_view arrived = reply.substr(0, cut);
        const velm::ReplyScan resumed = velm::ScanReply(arrived, lineStart);
        FUZZ_CHECK(resumed == velm::ScanReply(arrived));
        FUZZ_CHECK(lineStart <= arrived.size());
        if (resumed != velm::ReplyScan::kIncomplete) break; // the client stops reading here
    }
    const int32_t code = velm::ReplyCode(reply);
    const auto text = velm::ReplyText(reply);
    if (reply.size() < velm::kShortestReply) {
        FUZZ_CHECK(code == -1 && !text);
    } else {
        FUZZ_CHECK(code >= 0 && code <= 999);
        FUZZ_CHECK(text && text->size() == (reply.size() == 5 ? 0 : reply.size() - 6));
        FUZZ_CHECK(text->empty() || text->data() == reply.data() + 4);
    }
    // Where a STARTTLS reply ends, and what an EHLO reply offers.
    const std::size_t end = velm::ReplyEnd(reply);
    if (end != std::string_view::npos)
        FUZZ_CHECK(end >= 2 && end <= reply.size() && reply.substr(end - 2, 2) == "\r\n");
    (void)velm::EhloOffers(reply, "STARTTLS");
    (void)velm::EhloOffersAuth(reply, "PLAIN");
}

// Lines (at the start or behind CR LF) that begin with two dots.
std::size_t StuffedLines(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t p = 0; p + 1 < text.size(); ++p)
        if ((p == 0 || (p >= 2 && text[p - 2] == '\r' && text[p - 1] == '\n')) && text[p] == '.' &&
            text[p + 1] == '.')
            ++count;
    return count;
}

void CheckPop3(std::string_view reply) {
    (void)velm::IsPositive(reply);
    (void)velm::ParseNumberPair(reply);
    if (const auto id = velm::ParseUniqueId(reply)) {
        FUZZ_CHECK(id->size() <= velm::kUniqueIdMax);
        for (const char c : *id)
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 33 && static_cast<unsigned char>(c) <= 126);
    }
    const std::string_view rest = velm::DropFirstLine(reply);
    const std::size_t lineEnd = reply.find("\r\n");
    FUZZ_CHECK(rest == (lineEnd == std::string_view::npos ? std::string_view()
                                                          : reply.substr(lineEnd + 2)));

    std::string unstuffed(reply);
    velm::UnstuffDots(unstuffed);
    FUZZ_CHECK(unstuffed.size() == reply.size() - StuffedLines(reply));

    // The end line is the first one in the bytes as received, NUL bytes included; none of them
    // is left in the message.
    std::string message(reply);
    if (velm::ExtractRetrievedMessage(message)) {
        FUZZ_CHECK(message.size() < reply.size());
        FUZZ_CHECK(message.size() <= reply.find(velm::kEndOfMessage) + 2);
        FUZZ_CHECK(message.find('\0') == std::string::npos);
    } else {
        FUZZ_CHECK(message == reply);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply = AsText(data, size);
    CheckSmtp(reply);
    CheckPop3(reply);
    return 0;
}
