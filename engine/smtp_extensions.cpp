#include "smtp_extensions.h"

#include "ascii_text.h"

namespace velm {

namespace {

// Calls visit with the text of every line but the first (which names the server) behind its
// code and separator, without CR LF, until visit returns true; whether it did.
template <class Visit> bool AnyLine(std::string_view reply, Visit visit) {
    const std::size_t first = reply.find("\r\n");
    if (first == std::string_view::npos) return false;
    for (std::size_t at = first + 2; at < reply.size();) {
        std::size_t end = reply.find("\r\n", at);
        if (end == std::string_view::npos) end = reply.size();
        const std::string_view line = reply.substr(at, end - at);
        if (line.size() > 4 && visit(line.substr(4))) return true;
        at = end + 2;
    }
    return false;
}

// The words of text separated by spaces, handed to visit until it returns true.
template <class Visit> bool AnyWord(std::string_view text, Visit visit) {
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        if (!word.empty() && visit(word)) return true;
        if (space == std::string_view::npos) break;
        text.remove_prefix(space + 1);
    }
    return false;
}

} // namespace

bool EhloOffers(std::string_view reply, std::string_view keyword) noexcept {
    return AnyLine(reply, [&](std::string_view text) {
        return EqualsIgnoringCase(text.substr(0, text.find(' ')), keyword);
    });
}

bool EhloOffersAuth(std::string_view reply, std::string_view mechanism) noexcept {
    return AnyLine(reply, [&](std::string_view text) {
        if (text.size() < 5 || !EqualsIgnoringCase(text.substr(0, 4), "AUTH") ||
            (text[4] != ' ' && text[4] != '='))
            return false;
        return AnyWord(text.substr(5),
                       [&](std::string_view word) { return EqualsIgnoringCase(word, mechanism); });
    });
}

std::size_t ReplyEnd(std::string_view reply) noexcept {
    for (std::size_t at = 0;;) {
        const std::size_t end = reply.find("\r\n", at);
        if (end == std::string_view::npos) return end;
        // A line of the code alone, or with a space behind it, is the last one.
        if (end <= at + 3 || reply[at + 3] == ' ') return end + 2;
        at = end + 2;
    }
}

} // namespace velm
