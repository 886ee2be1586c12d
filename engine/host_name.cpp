/*
 * Finds the name this host goes by, writes socket addresses as bracketed literals, and checks text
 * meant for the SMTP greeting. The name comes through a replaceable function pointer, the only
 * state kept between calls, with the system resolver as the fallback. The checks work on the text
 * alone and make no network lookups.
 */
#include "host_name.h"

#include "ascii_text.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace velm {

namespace {

// Null means no replacement is installed, and CanonicalHostName then falls back to SystemHostName.
std::atomic<HostNameLookup> installedLookup{nullptr};

// Explicit ASCII ranges keep the answer independent of the locale; a byte of a UTF-8 letter is
// refused.
bool IsLetterOrDigit(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsLabel(std::string_view label) noexcept {
    constexpr std::size_t kLongestLabel = 63;
    // The empty case must go first, because front and back below need at least one character.
    if (label.empty() || label.size() > kLongestLabel) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
        if (!IsLetterOrDigit(c) && c != '-') return false;
    return true;
}

bool IsDomain(std::string_view text) noexcept {
    constexpr std::size_t kLongestDomain = 255;
    if (text.empty() || text.size() > kLongestDomain) return false;
    for (;;) {
        const std::size_t dot = text.find('.');
        // Without a further dot, substr takes the whole rest as the last label. "a." leaves an
        // empty rest after its dot, which IsLabel refuses on the next round.
        if (!IsLabel(text.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        text.remove_prefix(dot + 1);
    }
}

// inet_pton wants a NUL-terminated string; an address is short, so a small buffer does.
bool IsAddress(int family, std::string_view text) noexcept {
    char copy[INET6_ADDRSTRLEN + 1];
    if (text.empty() || text.size() >= sizeof copy) return false;
    text.copy(copy, text.size());
    copy[text.size()] = '\0';
    unsigned char parsed[sizeof(in6_addr)];
    return inet_pton(family, copy, parsed) == 1;
}

bool IsAddressLiteral(std::string_view text) noexcept {
    constexpr std::string_view kIpv6Tag = "IPv6:";
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
    // "[]" gives an empty inside, which fails the tag comparison and is then refused by IsAddress.
    const std::string_view inside = text.substr(1, text.size() - 2);
    // The tag is a word of the grammar, so its letter case does not matter.
    if (EqualsIgnoringCase(inside.substr(0, kIpv6Tag.size()), kIpv6Tag))
        return IsAddress(AF_INET6, inside.substr(kIpv6Tag.size()));
    return IsAddress(AF_INET, inside);
}

} // namespace

std::optional<std::string> CanonicalHostName() {
    // Loaded once, so that a concurrent SetHostNameLookup cannot make the pointer null between the
    // test and the call.
    const HostNameLookup lookup = installedLookup.load();
    return lookup ? lookup() : SystemHostName();
}

HostNameLookup SetHostNameLookup(HostNameLookup lookup) noexcept {
    return installedLookup.exchange(lookup);
}

std::optional<std::string> SystemHostName() {
    char name[256] = {};
    // The last byte of the zeroed buffer is never offered to gethostname, so a truncated name
    // still ends in NUL.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
    // Frees the whole result list on every return below; the name is copied into the string before
    // that happens.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, &freeaddrinfo);
    if (found->ai_canonname == nullptr || found->ai_canonname[0] == '\0') return std::nullopt;
    return std::string(found->ai_canonname);
}

std::optional<std::string> AddressLiteral(const sockaddr_storage& address) {
    // The IPv6 size also holds the shorter IPv4 text.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        if (inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) == nullptr) return std::nullopt;
        return "[" + std::string(text) + "]";
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) == nullptr) return std::nullopt;
        return "[IPv6:" + std::string(text) + "]";
    }
    return std::nullopt;
}

bool IsHelloDomain(std::string_view text) noexcept {
    return IsDomain(text) || IsAddressLiteral(text);
}

} // namespace velm
