// The velm command against real servers on 127.0.0.1.
#include "command_runner.h"
#include "servers/pop3_server.h"
#include "servers/scripted_peer.h"
#include "servers/smtp_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using command_test::RunVelm;
using command_test::TempDir;
using command_test::VelmProcess;
using velm::test::Pop3Server;
using velm::test::ScriptedPeer;
using velm::test::SmtpServer;

std::string PasswordFile(const TempDir& dir, const std::string& password) {
    const std::string path = dir / "password";
    std::ofstream(path) << password << "\n";
    return path;
}

TEST(VelmSend, LogsInAndDeliversToEveryRecipient) {
    SmtpServer server;
    ASSERT_TRUE(server.Error().empty()) << server.Error();
    TempDir dir;
    const auto outcome = RunVelm({"send",
                                  "--server",
                                  "127.0.0.1",
                                  "--port",
                                  std::to_string(server.Port()),
                                  "--timeout",
                                  "10",
                                  "--user",
                                  SmtpServer::kUser,
                                  "--password-file",
                                  PasswordFile(dir, SmtpServer::kPassword),
                                  "--from",
                                  "Joe <joe@example.com>",
                                  "--to",
                                  "ann@example.com",
                                  "--bcc",
                                  "hidden@example.com",
                                  "--subject",
                                  "Sent by velm",
                                  "--body",
                                  "Hello\r\n.a line with a dot\r\n"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rcptTo,
              (std::vector<std::string>{"ann@example.com", "hidden@example.com"}));
    EXPECT_NE(messages[0].data.find("Subject: Sent by velm\r\n"), std::string::npos);
    EXPECT_NE(messages[0].data.find("\r\n.a line with a dot\r\n"), std::string::npos);
    EXPECT_EQ(messages[0].data.find("hidden@example.com"), std::string::npos); // Bcc stays out
}

TEST(VelmSend, WrongPasswordFromTheEnvironmentIsRefused) {
    SmtpServer server;
    ASSERT_TRUE(server.Error().empty()) << server.Error();
    const auto outcome = RunVelm(
        {"send", "--server", "127.0.0.1", "--port", std::to_string(server.Port()), "--user",
         SmtpServer::kUser, "--from", "joe@example.com", "--to", "ann@example.com", "--body", "x"},
        "", {"VELM_PASSWORD=wrong"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "velm: The server refused the authentication information (20008)\n");
    EXPECT_TRUE(server.Messages().empty());
}

TEST(VelmSend, NeverTakesThePasswordFromAnArgument) {
    // There is no such option, and without a terminal the command will not ask.
    EXPECT_EQ(RunVelm({"send", "--server", "127.0.0.1", "--user", "u", "--password", "secret",
                       "--to", "a@example.com"})
                  .status,
              2);
    const auto noPassword = RunVelm({"send", "--server", "127.0.0.1", "--port", "9", "--user", "u",
                                     "--to", "a@example.com", "--from", "b@example.com"});
    EXPECT_EQ(noPassword.status, 2);
    EXPECT_NE(noPassword.err.find("no password"), std::string::npos) << noPassword.err;
}

// A server that takes the message slowly, so the transfer is still running when the user
// presses Ctrl-C: the command stops sending, says why and exits with 130.
TEST(VelmSend, InterruptStopsTheTransfer) {
    TempDir dir;
    const std::string attachment = dir / "big.bin";
    std::ofstream(attachment, std::ios::binary) << std::string(16u << 20, 'x');
    ScriptedPeer peer;
    peer.Accept()
        .Send("220 slow\r\n")
        .Read()
        .Send("250 slow\r\n")
        .Read()
        .Send("250 ok\r\n")
        .Read()
        .Send("250 ok\r\n")
        .Read()
        .Send("354 go on\r\n");
    constexpr int kScriptedSteps = 10; // up to the 354 reply
    for (int i = 0; i < 400; ++i)
        peer.ReadBytes(16384).Pause(25);
    peer.Start();
    VelmProcess velm({"send", "--server", "127.0.0.1", "--port", std::to_string(peer.Port()),
                      "--timeout", "10", "--from", "joe@example.com", "--to", "ann@example.com",
                      "--attach", attachment});
    ASSERT_TRUE(peer.WaitForSteps(kScriptedSteps + 8)) << peer.Failure(); // data is flowing
    velm.Interrupt();
    const auto outcome = velm.Wait();
    EXPECT_EQ(outcome.status, 130) << outcome.err;
    EXPECT_NE(outcome.err.find("(20021)"), std::string::npos) << outcome.err;
    EXPECT_LT(peer.Received().size(), std::size_t{16} << 20); // not sent to its end
}

TEST(VelmPop3, StatListUidlGetAndDelete) {
    const std::string first = "Subject: First\r\nFrom: a@example.com\r\n\r\nBody one\r\n";
    const std::string second = "Subject: Second\r\n\r\n.dotted\r\n";
    Pop3Server server({first, second});
    ASSERT_TRUE(server.Error().empty()) << server.Error();
    const std::vector<std::string> login = {
        "pop3",      "--server", "127.0.0.1", "--port",         std::to_string(server.Port()),
        "--timeout", "10",       "--user",    Pop3Server::kUser};
    const std::vector<std::string> env = {std::string("VELM_PASSWORD=") + Pop3Server::kPassword};
    auto pop3 = [&](std::vector<std::string> args) {
        std::vector<std::string> all = login;
        all.insert(all.end(), args.begin(), args.end());
        return RunVelm(all, "", env);
    };

    const auto stat = pop3({"stat"});
    ASSERT_EQ(stat.status, 0) << stat.err;
    EXPECT_EQ(stat.out, "2 " + std::to_string(first.size() + second.size()) + "\n");
    EXPECT_EQ(pop3({"list", "1"}).out, std::to_string(first.size()) + "\n");
    EXPECT_FALSE(pop3({"uidl", "2"}).out.empty());

    const auto got = pop3({"get", "2", "--json"});
    ASSERT_EQ(got.status, 0) << got.err;
    const auto json = nlohmann::json::parse(got.out);
    EXPECT_EQ(json["subject"], "Second");
    EXPECT_EQ(json["textual_body"]["text"], ".dotted\r\n");

    TempDir dir;
    ASSERT_EQ(pop3({"get", "1", "--header-only", "-o", dir / "one.eml"}).status, 0);
    EXPECT_EQ(command_test::ReadWhole(dir / "one.eml").find("Body one"), std::string::npos);

    ASSERT_EQ(pop3({"delete", "1"}).status, 0);
    EXPECT_EQ(pop3({"stat"}).out, "1 " + std::to_string(second.size()) + "\n");
}

TEST(VelmPop3, BadPasswordIsRefused) {
    Pop3Server server({"Subject: x\r\n\r\nx\r\n"});
    ASSERT_TRUE(server.Error().empty()) << server.Error();
    const auto outcome =
        RunVelm({"pop3", "--server", "127.0.0.1", "--port", std::to_string(server.Port()), "--user",
                 Pop3Server::kUser, "stat"},
                "", {"VELM_PASSWORD=wrong"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "velm: The server refused the authentication information (20008)\n");
}

} // namespace
