#include "smtp_data.h"

namespace velm {

std::string DataText(std::string_view text) {
    std::string out;
    // Room for some stuffed dots and line ends; growth is geometric beyond it.
    out.reserve(text.size() + text.size() / 64 + 8);
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        if (text[i] == '.') out += '.';
        std::size_t end = i;
        while (end < n && text[end] != '\r' && text[end] != '\n')
            ++end;
        out.append(text, i, end - i);
        if (end == n) break;
        out += "\r\n";
        i = end + (text[end] == '\r' && end + 1 < n && text[end + 1] == '\n' ? 2 : 1);
    }
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    out += kEndOfData;
    return out;
}

} // namespace velm
