/*
 * Checks two readers of server replies against tables of literal texts: one looks up extensions
 * and login mechanisms in an EHLO reply, the other finds where the first complete reply in a
 * buffer stops. Neither needs a connection, so a new case is just another row.
 */
#include "smtp_extensions.h"

#include <gtest/gtest.h>

#include <string_view>

namespace velm {
namespace {

// A keyword counts only as a whole word: STARTTLSX does not offer STARTTLS, nor PLAINX the
// mechanism PLAIN. AUTH may be followed by a space or by "=".
TEST(SmtpExtensions, EhloKeywordsAreWholeWordsOfAnyCase) {
    const struct {
        std::string_view reply;
        bool startTls, plain;
    } rows[] = {
        {"250-velm.test\r\n250-STARTTLS\r\n250 AUTH LOGIN PLAIN\r\n", true, true},
        {"250-velm.test\r\n250 starttls\r\n", true, false},
        {"250-velm.test\r\n250 STARTTLSX\r\n", false, false},
        {"250-velm.test\r\n250 AUTH=PLAIN\r\n", false, true},
        {"250-velm.test\r\n250 AUTH LOGIN PLAINX CRAM-MD5\r\n", false, false},
        {"250-velm.test\r\n250 AUTHX PLAIN\r\n", false, false},
        // The greeting line names the server, not an extension.
        {"250 STARTTLS PLAIN\r\n", false, false},
        {"250 velm.test\r\n", false, false},
        {"", false, false},
        {"250-", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        EXPECT_EQ(EhloOffers(row.reply, "STARTTLS"), row.startTls);
        EXPECT_EQ(EhloOffersAuth(row.reply, "PLAIN"), row.plain);
    }
}

TEST(SmtpExtensions, ReplyEndsBehindItsLastLine) {
    const struct {
        std::string_view reply;
        // The offset just behind the last line's CR LF: "220-go" and "220 ahead" with their line
        // ends take 8 + 11 = 19 bytes. It is npos while that line is not whole.
        std::size_t end;
    } rows[] = {
        {"220 go ahead\r\n", 14},
        {"220 go ahead\r\n250 injected\r\n", 14},
        {"220-go\r\n220 ahead\r\nxyz", 19},
        {"220\r\n", 5},
        {"220-go\r\n", std::string_view::npos},
        {"220 go", std::string_view::npos},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        EXPECT_EQ(ReplyEnd(row.reply), row.end);
    }
}

} // namespace
} // namespace velm
