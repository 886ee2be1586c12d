#include "smtp_reply.h"

namespace velm {

bool IsReplyComplete(std::string_view reply) noexcept {
    std::size_t lineStart = 0;
    return IsReplyComplete(reply, lineStart);
}

bool IsReplyComplete(std::string_view reply, std::size_t& lineStart) noexcept {
    for (std::size_t p = lineStart;; lineStart = p) {
        if (p + 4 >= reply.size()) return false;
        if (reply[p + 3] == '\r' && reply[p + 4] == '\n') return true;
        if (reply[p + 3] == ' ') return reply.find("\r\n", p + 4) != std::string_view::npos;
        const std::size_t end = reply.find("\r\n", p + 3);
        if (end == std::string_view::npos) return false;
        p = end + 2;
    }
}

int32_t ReplyCode(std::optional<std::string_view> reply) noexcept {
    if (!reply || reply->size() < kShortestReply) return -1;
    int32_t code = 0;
    for (std::size_t i = 0; i < 3 && (*reply)[i] >= '0' && (*reply)[i] <= '9'; ++i)
        code = code * 10 + ((*reply)[i] - '0');
    return code;
}

std::optional<std::string_view> ReplyText(std::optional<std::string_view> reply) noexcept {
    if (!reply || reply->size() < kShortestReply) return std::nullopt;
    if (reply->size() == kShortestReply) return std::string_view();
    return reply->substr(4, reply->size() - 6);
}

} // namespace velm
