/*
 * Checks the name that a client gives for itself in the SMTP greeting. One test turns socket
 * addresses into bracketed address literals, the other decides whether a given text may be used as
 * a domain or literal. Both are tables whose row name appears in a failure message.
 */
#include "host_name.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <gtest/gtest.h>

namespace velm {
namespace {

// Builds a socket address with only the family and the IP address filled in; everything else,
// including the port, stays zero. For other families, such as AF_UNIX, the text is ignored.
sockaddr_storage Address(int family, const char* text) {
    sockaddr_storage address{};
    address.ss_family = static_cast<sa_family_t>(family);
    if (family == AF_INET)
        inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in&>(address).sin_addr);
    if (family == AF_INET6)
        inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6&>(address).sin6_addr);
    return address;
}

TEST(HostName, AddressLiteralIsWrittenAsSmtpWritesIt) {
    struct Row {
        const char* name;
        int family;
        const char* address;
        std::optional<std::string> literal;
    };
    // IPv6 addresses get a tag that ends in a colon, so ::1 gives three colons in a row. An IPv4
    // address mapped into IPv6 keeps the IPv6 form, because the family of the socket address
    // decides.
    const Row rows[] = {
        {"loopback", AF_INET, "127.0.0.1", "[127.0.0.1]"},
        {"IPv4", AF_INET, "192.0.2.254", "[192.0.2.254]"},
        {"IPv6 loopback", AF_INET6, "::1", "[IPv6:::1]"},
        {"IPv6", AF_INET6, "2001:db8::17", "[IPv6:2001:db8::17]"},
        {"IPv4 mapped into IPv6", AF_INET6, "::ffff:192.0.2.1", "[IPv6:::ffff:192.0.2.1]"},
        {"a local socket has none", AF_UNIX, "", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AddressLiteral(Address(row.family, row.address)), row.literal);
    }
}

TEST(HostName, HelloDomainIsADomainOrAnAddressLiteral) {
    struct Row {
        const char* name;
        // A std::string keeps its length, which lets the NUL row carry all six bytes; a plain C
        // string would end at "mail" and be accepted.
        std::string text;
        bool accepted;
    };
    // A label may have 63 characters and the whole name 255, dots included: four labels of 63 plus
    // three dots make exactly 255. Control characters and spaces must be refused because the text
    // becomes part of a command line, where a CR LF would begin a second command. In brackets the
    // address itself has to be valid and match its tag.
    const Row rows[] = {
        {"domain", "mail.example.com", true},
        {"one label", "localhost", true},
        {"digits and hyphens", "1st-relay.example", true},
        {"letter case kept", "Mail.Example.COM", true},
        {"label of 63", std::string(63, 'a') + ".example", true},
        {"255 in all",
         std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
             std::string(63, 'd'),
         true},
        {"IPv4 literal", "[192.0.2.1]", true},
        {"IPv6 literal", "[IPv6:2001:db8::1]", true},
        {"IPv6 tag in any case", "[ipv6:::1]", true},
        {"empty", "", false},
        {"space", "mail example.com", false},
        {"trailing space", "mail.example.com ", false},
        {"tab", "mail\texample", false},
        {"line break ends the command", "m\r\nRSET", false},
        {"NUL byte", std::string("mail\0x", 6), false},
        {"DEL", "mail\x7f", false},
        {"eight-bit byte", "m\xc3\xa4il.example", false},
        {"underscore", "mail_relay.example", false},
        {"leading dot", ".example.com", false},
        {"trailing dot", "mail.example.com.", false},
        {"doubled dot", "mail..example", false},
        {"hyphen first", "-mail.example", false},
        {"hyphen last", "mail-.example", false},
        {"label of 64", std::string(64, 'a') + ".example", false},
        {"256 in all",
         std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
             std::string(63, 'd') + "e",
         false},
        {"IPv4 literal too short", "[192.0.2]", false},
        {"IPv4 literal out of range", "[192.0.2.256]", false},
        {"IPv6 without its tag", "[2001:db8::1]", false},
        {"IPv4 after the IPv6 tag", "[IPv6:192.0.2.1]", false},
        {"brackets without an address", "[]", false},
        {"unclosed bracket", "[192.0.2.1", false},
        {"address without brackets", "IPv6:::1", false},
        {"general literal", "[x400:anything]", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsHelloDomain(row.text), row.accepted);
    }
}

} // namespace
} // namespace velm
