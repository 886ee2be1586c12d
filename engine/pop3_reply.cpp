#include "pop3_reply.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace velm {

namespace {

bool IsUniqueIdChar(char c) noexcept {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 33 && byte <= 126;
}

bool IsSpace(char c) noexcept {
    return c == ' ';
}

std::size_t SkipSpaces(std::string_view text, std::size_t p) noexcept {
    while (p < text.size() && IsSpace(text[p]))
        ++p;
    return p;
}

// The value of the digits at the start of text, saturated at the 32-bit maximum.
int32_t LeadingNumber(std::string_view text) noexcept {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = std::min<int64_t>(value * 10 + (c - '0'), kMax);
    }
    return static_cast<int32_t>(value);
}

// Where the values behind the status indicator begin: 3 characters behind the first
// non-space one, then spaces skipped. None when the reply ends before.
std::optional<std::size_t> ValuesStart(std::string_view reply) noexcept {
    const std::size_t status = SkipSpaces(reply, 0);
    if (reply.size() - status < 3) return std::nullopt;
    return SkipSpaces(reply, status + 3);
}

// Behind the first value (a run up to the next space, which must exist) and its spaces: where
// the second value begins; none when nothing follows.
std::optional<std::size_t> SecondValue(std::string_view reply, std::size_t first) noexcept {
    const std::size_t space = reply.find(' ', first);
    if (space == std::string_view::npos) return std::nullopt;
    const std::size_t second = SkipSpaces(reply, space);
    if (second >= reply.size()) return std::nullopt;
    return second;
}

// Moves [from, end) of text to its start, dropping the first dot of every line that starts
// with two dots, and returns the length moved. from begins a line (0, or behind a CR LF). The
// stuffed lines are found by a search for CR LF "..", so the text moves in long runs.
std::size_t ShiftUnstuffed(std::string& text, std::size_t from, std::size_t end) noexcept {
    char* const base = text.data();
    const std::string_view view(base, end);
    std::size_t written = 0;
    std::size_t line = from; // a line start
    for (;;) {
        if (end - line >= 2 && base[line] == '.' && base[line + 1] == '.') ++line;
        const std::size_t stuffed = view.find("\r\n..", line);
        const std::size_t runEnd = stuffed == view.npos ? end : stuffed + 2;
        if (written != line) std::memmove(base + written, base + line, runEnd - line);
        written += runEnd - line;
        if (stuffed == view.npos) return written;
        line = runEnd;
    }
}

} // namespace

bool IsPositive(std::optional<std::string_view> reply) noexcept {
    if (!reply) return false;
    const std::size_t p = SkipSpaces(*reply, 0);
    if (reply->size() - p < 3) return false;
    const char o = (*reply)[p + 1];
    const char k = (*reply)[p + 2];
    return (*reply)[p] == '+' && (o == 'O' || o == 'o') && (k == 'K' || k == 'k');
}

std::optional<std::pair<int32_t, int32_t>> ParseNumberPair(std::string_view reply) noexcept {
    const auto first = ValuesStart(reply);
    if (!first) return std::nullopt;
    const auto second = SecondValue(reply, *first);
    if (!second) return std::nullopt;
    return std::pair{LeadingNumber(reply.substr(*first)), LeadingNumber(reply.substr(*second))};
}

std::optional<std::string_view> ParseUniqueId(std::string_view reply) noexcept {
    const auto number = ValuesStart(reply);
    if (!number) return std::nullopt;
    const auto id = SecondValue(reply, *number);
    if (!id) return std::nullopt;
    std::size_t end = *id;
    while (end < reply.size() && end - *id < kUniqueIdMax && IsUniqueIdChar(reply[end]))
        ++end;
    return reply.substr(*id, end - *id);
}

std::optional<std::size_t> AnnouncedSize(std::string_view statusLine) noexcept {
    if (!IsPositive(statusLine)) return std::nullopt;
    const auto start = ValuesStart(statusLine);
    if (!start || *start >= statusLine.size()) return std::nullopt;
    const char first = statusLine[*start];
    if (first < '0' || first > '9') return std::nullopt;
    return static_cast<std::size_t>(LeadingNumber(statusLine.substr(*start)));
}

std::string_view DropFirstLine(std::string_view text) noexcept {
    const std::size_t end = text.find("\r\n");
    return end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
}

void UnstuffDots(std::string& text) noexcept {
    text.resize(ShiftUnstuffed(text, 0, text.size()));
}

bool ExtractRetrievedMessage(std::string& text) noexcept {
    const std::size_t end = text.find(kEndOfMessage);
    if (end == std::string::npos) return false;
    ExtractRetrievedMessageAt(text, end);
    return true;
}

void ExtractRetrievedMessageAt(std::string& text, std::size_t end) noexcept {
    const std::size_t cut = end + 2;
    const std::size_t statusLength =
        cut - DropFirstLine(std::string_view(text).substr(0, cut)).size();
    text.resize(ShiftUnstuffed(text, statusLength, cut));
    // Only now: a NUL dropped before the lines were read could make "\0." an end line.
    const auto nul = std::find(text.begin(), text.end(), '\0');
    text.erase(std::remove(nul, text.end(), '\0'), text.end());
}

} // namespace velm
