/*
 * Splits a command-line mailbox into an address and an optional display name, checking neither.
 */
#include "mailbox_argument.h"

namespace velm::cli {
namespace {

std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace

MailboxArgument ParseMailboxArgument(std::string_view text) {
    const size_t open = text.rfind(" <");
    if (text.empty() || text.back() != '>' || open == std::string_view::npos)
        return {std::string(text), std::nullopt};
    // "Joe Public <jp@x>" has 17 characters and open 10: the address starts at 12 and has 17 - 10
    // - 3 = 4.
    const std::string_view address = text.substr(open + 2, text.size() - open - 3);
    return {std::string(address), std::string(TrimSpaces(text.substr(0, open)))};
}

} // namespace velm::cli
