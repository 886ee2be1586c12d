/*
 * Scans received bytes for the end of a reply, and takes the code and text out of one. ScanReply
 * judges line by line and leaves its position with the caller, so a reply arriving in parts is not
 * rescanned from the start.
 */
#include "smtp_reply.h"

namespace velm {

namespace {

constexpr std::size_t kCodeLength = 3;

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Whether the characters of line that are there so far can begin a line of the reply whose
// first line begins with firstCode (none for the first line itself).
bool BeginsWithCode(std::string_view line, std::string_view firstCode) noexcept {
    for (std::size_t i = 0; i < kCodeLength && i < line.size(); ++i) {
        if (!IsDigit(line[i])) return false;
        if (!firstCode.empty() && line[i] != firstCode[i]) return false;
    }
    return true;
}

} // namespace

ReplyScan ScanReply(std::string_view reply) noexcept {
    std::size_t lineStart = 0;
    return ScanReply(reply, lineStart);
}

ReplyScan ScanReply(std::string_view reply, std::size_t& lineStart) noexcept {
    // lineStart moves only past finished lines: "250-a\r\n25" leaves it at 7, where the next call
    // resumes once more bytes are appended.
    for (std::size_t p = lineStart;; lineStart = p) {
        const std::size_t end = reply.find("\r\n", p);
        const std::string_view line =
            reply.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p);
        const std::string_view firstCode =
            p == 0 ? std::string_view() : reply.substr(0, kCodeLength);
        // Checked before the line end is looked at, so a wrong character fails at once while a
        // correct beginning such as "25" can still wait.
        if (!BeginsWithCode(line, firstCode)) return ReplyScan::kMalformed;
        if (end == std::string_view::npos) return ReplyScan::kIncomplete;
        if (line.size() < kCodeLength) return ReplyScan::kMalformed;
        // Any other fourth character, not just "-", means another line follows.
        if (line.size() == kCodeLength || line[kCodeLength] == ' ') return ReplyScan::kComplete;
        p = end + 2;
    }
}

int32_t ReplyCode(std::optional<std::string_view> reply) noexcept {
    if (!reply || reply->size() < kShortestReply) return -1;
    int32_t code = 0;
    // Stops at the first non-digit, so "2x0" gives 2.
    for (std::size_t i = 0; i < 3 && (*reply)[i] >= '0' && (*reply)[i] <= '9'; ++i)
        code = code * 10 + ((*reply)[i] - '0');
    return code;
}

std::optional<std::string_view> ReplyText(std::optional<std::string_view> reply) noexcept {
    if (!reply || reply->size() < kShortestReply) return std::nullopt;
    if (reply->size() == kShortestReply) return std::string_view();
    // Drops code, separator and final CR LF: "334 abcd\r\n" has 10 bytes, giving the 4 from offset
    // 4.
    return reply->substr(4, reply->size() - 6);
}

} // namespace velm
