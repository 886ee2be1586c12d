// The velm command over TLS, against aiosmtpd and Dovecot on 127.0.0.1 with certificates the
// test makes, and its refusal to send a password in clear text to another machine.
#include "command_runner.h"
#include "servers/pop3_server.h"
#include "servers/smtp_server.h"
#include "servers/test_certificates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using command_test::RunVelm;
using velm::test::Pop3Server;
using velm::test::SmtpServer;
using velm::test::TestCertificates;

// Runs the velm command against local mail servers and compares its exit status, error text and
// output with fixed expectations, and what the SMTP servers received too. The certificates are
// built on the first call here and then shared for the life of the process, so tests that use them
// first assert that Error() is empty. A TLS test starts a server with one of these pairs, passes
// its port to the command and then reads the server's records. The last two tests start no server,
// since the command is expected to refuse the options or fail to connect. Status 1 marks an
// attempt that failed, 2 a command line that was refused.
const TestCertificates& Certificates() {
    static const TestCertificates certificates;
    return certificates;
}

// The base is a complete send command, so each test adds just the options it is about. They go in
// after the last value, where they cannot split an option from its argument.
std::vector<std::string> SendArguments(uint16_t port, std::vector<std::string> more) {
    std::vector<std::string> arguments = {
        "send",     "--server", "127.0.0.1",       "--port", std::to_string(port), "--timeout",
        "10",       "--from",   "joe@example.com", "--to",   "ann@example.com",    "--subject",
        "Over TLS", "--body",   "Hello\r\n"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// An environment entry in NAME=value form, passed as the third argument of RunVelm, so the
// password stays off the command line.
const std::string kPassword = std::string("VELM_PASSWORD=") + SmtpServer::kPassword;

TEST(VelmSendTls, DeliversOverStartTlsAndTlsWithTheChosenLogin) {
    ASSERT_EQ(Certificates().Error(), "");
    const TestCertificates::Pair& good = Certificates().Good();
    // Each row pairs the server's TLS mode with the option that matches it and the login the
    // server should log. Without --auth the expected method is PLAIN; the third row asks for
    // LOGIN, so a command that ignored --auth would fail there.
    const struct {
        SmtpServer::Tls tls;
        std::vector<std::string> options;
        const char* logged;
    } rows[] = {
        {SmtpServer::Tls::StartTls, {"--starttls"}, "PLAIN velm ok\n"},
        {SmtpServer::Tls::Implicit, {"--tls"}, "PLAIN velm ok\n"},
        {SmtpServer::Tls::Implicit, {"--tls", "--auth", "login"}, "LOGIN velm ok\n"},
    };
    for (const auto& row : rows) {
        // The last option tells the rows apart: --starttls, --tls and login.
        SCOPED_TRACE(row.options.back());
        // A new server for each row starts with no messages and an empty login log, which the
        // exact comparisons below depend on.
        SmtpServer server(row.tls, good.certificate, good.key);
        ASSERT_EQ(server.Error(), "");
        // The rows are const, so the shared options are added to a copy. Trust comes from
        // --ca-file, because the server's certificate was made by the test.
        std::vector<std::string> options = row.options;
        options.insert(options.end(), {"--ca-file", Certificates().CaFile().string(), "--user",
                                       SmtpServer::kUser});
        const auto outcome = RunVelm(SendArguments(server.Port(), options), "", {kPassword});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        ASSERT_EQ(server.Messages().size(), 1u);
        // The empty line in front of Hello shows that the text arrived as the start of a body and
        // not inside a header.
        EXPECT_NE(server.Messages()[0].data.find("\r\n\r\nHello\r\n"), std::string::npos);
        EXPECT_EQ(server.AuthLog(), row.logged);
    }
}

TEST(VelmSendTls, CertificateFailureSaysWhyOnASecondLine) {
    ASSERT_EQ(Certificates().Error(), "");
    const TestCertificates::Pair& expired = Certificates().Expired();
    SmtpServer server(SmtpServer::Tls::Implicit, expired.certificate, expired.key);
    ASSERT_EQ(server.Error(), "");
    // The CA file is passed here so that the expiry is what verification reports, not an unknown
    // issuer.
    const auto outcome = RunVelm(
        SendArguments(server.Port(), {"--tls", "--ca-file", Certificates().CaFile().string()}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "velm: The server's certificate could not be verified (20023)\n"
                           "velm: the server's certificate was not accepted: certificate has "
                           "expired\n");
    EXPECT_TRUE(server.Messages().empty());

    // The same server and expired certificate, now without a CA file: with verification skipped
    // the send succeeds, and the message count goes from 0 to 1.
    const auto insecure =
        RunVelm(SendArguments(server.Port(), {"--tls", "--insecure-skip-verify"}));
    EXPECT_EQ(insecure.status, 0) << insecure.err;
    EXPECT_EQ(server.Messages().size(), 1u);
}

TEST(VelmSendTls, ServerWithoutStartTlsIsAFailureNotClearText) {
    SmtpServer server;
    ASSERT_EQ(server.Error(), "");
    const auto outcome = RunVelm(SendArguments(server.Port(), {"--starttls"}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "velm: The secure connection could not be established (20022)\n"
                           "velm: the server does not offer STARTTLS\n");
    // An empty list shows that the command gave up instead of sending the message without TLS.
    EXPECT_TRUE(server.Messages().empty());
}

TEST(VelmPop3Tls, ReadsTheDropOverStlsAndTls) {
    ASSERT_EQ(Certificates().Error(), "");
    const std::string message = "From: a@example.org\r\nSubject: s\r\n\r\nbody\r\n";
    const TestCertificates::Pair& good = Certificates().Good();
    const struct {
        Pop3Server::Tls tls;
        const char* option;
    } rows[] = {{Pop3Server::Tls::Stls, "--starttls"}, {Pop3Server::Tls::Implicit, "--tls"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.option);
        Pop3Server server({message}, {row.tls, good.certificate, good.key});
        ASSERT_EQ(server.Error(), "");
        const auto outcome = RunVelm(
            {"pop3", "--server", "127.0.0.1", "--port", std::to_string(server.Port()), "--user",
             Pop3Server::kUser, row.option, "--ca-file", Certificates().CaFile().string(), "stat"},
            "", {std::string("VELM_PASSWORD=") + Pop3Server::kPassword});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        // The output of stat is the number of messages and their total size in bytes. The message
        // has 21 + 12 + 2 + 6 = 41 bytes, so the line is "1 41".
        EXPECT_EQ(outcome.out, "1 " + std::to_string(message.size()) + "\n");
    }
}

TEST(VelmTls, PasswordNeverGoesInClearTextToAnotherMachineUnlessAllowed) {
    // 127.0.0.2 is this machine too, but not by a name the command trusts; nothing listens
    // there, so a connection that is tried fails at once.
    const std::vector<std::vector<std::string>> commands = {
        {"send", "--server", "127.0.0.2", "--port", "9", "--user", "joe", "--from",
         "joe@example.com", "--to", "ann@example.com", "--body", "x"},
        {"pop3", "--server", "127.0.0.2", "--port", "9", "--user", "joe", "stat"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        // Refused before any connection, and before the password is even asked for.
        const auto refused = RunVelm(command);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, "velm: refusing to send the password in clear text to 127.0.0.2: "
                               "use --tls or --starttls, or --allow-plaintext-login to send it "
                               "anyway\n");
        std::vector<std::string> allowed = command;
        // The option goes in right after the subcommand name, giving "send --allow-plaintext-login
        // --server ...", because the pop3 row ends with its own action, stat.
        allowed.insert(allowed.begin() + 1, "--allow-plaintext-login");
        const auto tried = RunVelm(allowed, "", {"VELM_PASSWORD=secret"});
        EXPECT_EQ(tried.status, 1);
        // A match at position 0 makes this a prefix test: the first line is fixed, and the detail
        // that follows it is left open.
        EXPECT_EQ(tried.err.rfind("velm: A socket error has occurred (20002)\n", 0), 0u)
            << tried.err;
    }
}

TEST(VelmTls, CertificateOptionsNeedTls) {
    // The file name is joined to its option with an equals sign so that both cases fit in one
    // argument.
    for (const char* option : {"--insecure-skip-verify", "--ca-file=ca.pem"}) {
        SCOPED_TRACE(option);
        const auto outcome =
            RunVelm({"pop3", "--server", "127.0.0.1", "--user", "joe", option, "stat"});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err,
                  "velm: --ca-file and --insecure-skip-verify need --tls or --starttls\n");
    }
    // The two ways to start TLS exclude each other, so giving both is refused as a usage error.
    EXPECT_EQ(
        RunVelm({"pop3", "--server", "127.0.0.1", "--user", "joe", "--tls", "--starttls", "stat"})
            .status,
        2);
}

} // namespace
