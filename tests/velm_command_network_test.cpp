// The velm command against real servers on 127.0.0.1.
#include "command_runner.h"
#include "host_name.h"
#include "servers/pop3_server.h"
#include "servers/scripted_peer.h"
#include "servers/smtp_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace {

using command_test::RunVelm;
using command_test::TempDir;
using command_test::VelmProcess;
using velm::test::Pop3Server;
using velm::test::ScriptedPeer;
using velm::test::SmtpServer;

// The temporary stream is destroyed at the end of its statement, so the file is written and closed
// before the path is returned. The file lives inside `dir`, so the caller must keep `dir` alive
// until the command has run.
std::string PasswordFile(const TempDir& dir, const std::string& password) {
    const std::string path = dir / "password";
    std::ofstream(path) << password << "\n";
    return path;
}

// Covers the whole way from the command line to the stored message: the login with a password read
// from a file, the envelope, and the text that reaches the server.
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
    // The envelope names both kinds of recipient, To before Bcc, although the header may show only
    // the first.
    EXPECT_EQ(messages[0].rcptTo,
              (std::vector<std::string>{"ann@example.com", "hidden@example.com"}));
    EXPECT_NE(messages[0].data.find("Subject: Sent by velm\r\n"), std::string::npos);
    // SMTP has the sender double a dot that starts a line and the receiver take one off again. The
    // body's second line starts with a dot, so a mistake in that step would show here as "\r\n..a
    // line" or "\r\na line", and the search would fail.
    EXPECT_NE(messages[0].data.find("\r\n.a line with a dot\r\n"), std::string::npos);
    EXPECT_EQ(messages[0].data.find("hidden@example.com"), std::string::npos); // Bcc stays out
}

// No password file is given here, so the password can only come from VELM_PASSWORD. Its value
// differs from `SmtpServer::kPassword`, and the message must not be stored after the failed login.
TEST(VelmSend, WrongPasswordFromTheEnvironmentIsRefused) {
    SmtpServer server;
    ASSERT_TRUE(server.Error().empty()) << server.Error();
    const auto outcome = RunVelm(
        {"send", "--server", "127.0.0.1", "--port", std::to_string(server.Port()), "--user",
         SmtpServer::kUser, "--from", "joe@example.com", "--to", "ann@example.com", "--body", "x"},
        "", {"VELM_PASSWORD=wrong"});
    EXPECT_EQ(outcome.status, 1);
    // The whole of the error output is compared: first the command's own text with its code, then
    // the server's reply. An extra line, or a missing one, fails the test.
    EXPECT_EQ(outcome.err, "velm: The server refused the authentication information (20008)\n"
                           "velm: server said: 535 5.7.8 Authentication credentials invalid\n");
    EXPECT_TRUE(server.Messages().empty());
}

// The command gets no --user, so it sends without logging in, and a server that insists on a login
// turns it down. The code differs from that of a wrong password: 20007 here, 20008 there.
TEST(VelmSend, RefusalByTheServerSaysWhatTheServerSaid) {
    SmtpServer server(SmtpServer::Login::kRequired);
    ASSERT_TRUE(server.Error().empty()) << server.Error();
    const auto outcome =
        RunVelm({"send", "--server", "127.0.0.1", "--port", std::to_string(server.Port()), "--from",
                 "joe@example.com", "--to", "ann@example.com", "--body", "x"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "velm: Unexpected server response (20007)\n"
                           "velm: server said: 530 5.7.0 Authentication required\n");
    EXPECT_TRUE(server.Messages().empty());
}

TEST(VelmSend, RefusalOfManyLinesIsShownOnOneLineWithoutControlCharacters) {
    ScriptedPeer peer;
    // The peer answers the first thing the client sends with 250 and the second with the refusal.
    // The refusal thus meets a session that is already under way, unlike the refused greeting in
    // the next test.
    peer.Accept().Send("220 x\r\n").Read().Send("250 x\r\n").Read();
    // Two lines of one reply: the hyphen after 550 says that more follows, the space ends it. The
    // second line holds an escape sequence that would set a terminal's window title if it were
    // printed as it is.
    peer.Send("550-5.1.1 No such\tuser\r\n550 5.1.1 \x1b]0;owned\x07 Try again\r\n");
    peer.ReadToClose();
    peer.Start();
    const auto outcome =
        RunVelm({"send", "--server", "127.0.0.1", "--port", std::to_string(peer.Port()), "--from",
                 "joe@example.com", "--to", "ann@example.com", "--body", "x"});
    EXPECT_EQ(outcome.status, 1);
    // The reply code stays once, at the front, and the second line joins the first with a space.
    // The tab, the escape (0x1b) and the bell (0x07) each become "?", so "No such\tuser" reads "No
    // such?user" and the title sequence reads "?]0;owned?".
    EXPECT_EQ(outcome.err,
              "velm: Unexpected server response (20007)\n"
              "velm: server said: 550 5.1.1 No such?user 5.1.1 ?]0;owned? Try again\n");
}

TEST(VelmSend, RefusedGreetingSaysWhatTheServerSaid) {
    ScriptedPeer peer;
    // After the refusal the peer still reads once and answers 221. The text shown must be that of
    // the greeting, so the later reply must not replace it.
    peer.Accept().Send("554 5.7.1 No mail from your network\r\n").Read().Send("221 bye\r\n");
    peer.ReadToClose();
    peer.Start();
    const auto outcome =
        RunVelm({"send", "--server", "127.0.0.1", "--port", std::to_string(peer.Port()), "--from",
                 "joe@example.com", "--to", "ann@example.com", "--body", "x"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "velm: Unexpected server response (20007)\n"
                           "velm: server said: 554 5.7.1 No mail from your network\n");
}

TEST(VelmSend, RefusedConnectionSaysWhatTheSystemSaid) {
    uint16_t closedPort = 0;
    {
        // The peer is never started; it serves only to obtain a port number that was free a moment
        // ago. The inner block ends its life before the command runs, as otherwise the port would
        // still be taken.
        ScriptedPeer gone; // its port is free again once it is destroyed
        closedPort = gone.Port();
    }
    const std::string port = std::to_string(closedPort);
    const auto outcome = RunVelm({"send", "--server", "127.0.0.1", "--port", port, "--from",
                                  "joe@example.com", "--to", "ann@example.com", "--body", "x"});
    EXPECT_EQ(outcome.status, 1);
    // There was no server to quote, so the second line names the address and port tried and gives
    // the system's reason, in place of "server said:".
    EXPECT_EQ(outcome.err, "velm: A socket error has occurred (20002)\n"
                           "velm: connect to 127.0.0.1 port " +
                               port + ": Connection refused\n");
}

TEST(VelmSend, AnnouncesTheEhloDomainGivenElseTheHostsOwn) {
    SmtpServer server;
    ASSERT_TRUE(server.Error().empty()) << server.Error();
    const std::vector<std::string> send = {
        "send",   "--server",        "127.0.0.1", "--port",          std::to_string(server.Port()),
        "--from", "joe@example.com", "--to",      "ann@example.com", "--body",
        "x"};
    std::vector<std::string> named = send;
    named.insert(named.end(), {"--ehlo", "client.example"});
    std::vector<std::string> literal = send;
    literal.insert(literal.end(), {"--ehlo", "[IPv6:2001:db8::1]"});
    // All three runs go to the same server, one after the other, so the messages are stored in
    // this order: index 0 has no --ehlo, 1 has the domain, 2 the IPv6 literal. The checks below
    // rely on that order.
    for (const auto& args : {send, named, literal}) {
        const auto outcome = RunVelm(args);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
    }
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 3u);
    // The host's canonical name, or its address on the loopback when the name does not resolve.
    EXPECT_EQ(messages[0].hello, velm::CanonicalHostName().value_or("[127.0.0.1]"));
    EXPECT_EQ(messages[1].hello, "client.example");
    EXPECT_EQ(messages[2].hello, "[IPv6:2001:db8::1]");
}

// Makes one word for a POSIX shell, in which nothing between single quotes is special. A quote
// within the word closes the quoting, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. An empty word becomes '' and so still counts as an argument.
std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `velm args...` as on a machine whose own name does not resolve: in private user, mount
// and host-name namespaces, under a name that /etc/hosts lacks, with a resolver that reads
// /etc/hosts only (so no lookup leaves the machine). None where such namespaces cannot be made.
std::optional<command_test::Outcome> RunVelmOnUnnamedHost(const std::vector<std::string>& args,
                                                          const TempDir& dir) {
    std::ofstream(dir / "nsswitch.conf") << "hosts: files\n";
    std::ofstream(dir / "hosts") << "127.0.0.1 localhost\n";
    // The steps are joined with &&, so a failed mount or host-name change stops the script before
    // the command runs. The paths are quoted here because the shell inside the namespaces reads
    // them.
    const std::string setUp = "mount --bind " + Quoted(dir / "nsswitch.conf") +
                              " /etc/nsswitch.conf && mount --bind " + Quoted(dir / "hosts") +
                              " /etc/hosts && hostname velm-unnamed";
    const auto inNamespaces = [](const std::string& script) {
        // Mapping the user to root in a new user namespace is what permits the mounts and the new
        // host name without real privileges. Both stay within the namespaces, so the machine's own
        // files and name are untouched. The script is quoted as a whole, on top of the quotes it
        // already holds, because the outer shell must pass it to sh -c as one word.
        return "unshare --user --map-root-user --mount --uts sh -c " + Quoted(script);
    };
    // A trial run with the same set-up, which also checks that the new name really does not
    // resolve. If any part fails, the caller gets nullopt and can skip, rather than blame the
    // command for what the machine does not allow.
    const std::string probe = setUp + " && ! getent hosts velm-unnamed";
    if (std::system((inNamespaces(probe) + " >/dev/null 2>&1").c_str()) != 0) return std::nullopt;
    // With exec the command takes the place of the inner shell, so the exit status that comes back
    // is its own.
    std::string command = setUp + " && exec " + Quoted(VELM_COMMAND);
    for (const std::string& arg : args)
        command += " " + Quoted(arg);
    // The redirections stand outside the quoted script, so the outer shell opens the files, before
    // the namespaces exist. Standard input is empty, which keeps the command from waiting for a
    // terminal.
    const int status = std::system((inNamespaces(command) + " </dev/null >" + Quoted(dir / "out") +
                                    " 2>" + Quoted(dir / "err"))
                                       .c_str());
    command_test::Outcome outcome;
    // `std::system` returns a wait status, not an exit code, so it has to be unpacked. -1 stands
    // for a shell that did not exit normally, and no expected status equals it.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = command_test::ReadWhole(dir / "out");
    outcome.err = command_test::ReadWhole(dir / "err");
    return outcome;
}

TEST(VelmSend, HostWhoseNameDoesNotResolveAnnouncesItsAddress) {
    SmtpServer server;
    ASSERT_TRUE(server.Error().empty()) << server.Error();
    TempDir dir;
    const auto outcome = RunVelmOnUnnamedHost(
        {"send", "--server", "127.0.0.1", "--port", std::to_string(server.Port()), "--from",
         "joe@example.com", "--to", "ann@example.com", "--body", "x"},
        dir);
    // An empty result means that the surroundings could not be made, which says nothing about the
    // command: the test is skipped, not failed.
    if (!outcome)
        GTEST_SKIP() << "private user, mount and host-name namespaces cannot be made here";
    ASSERT_EQ(outcome->status, 0) << outcome->err;
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].hello, "[127.0.0.1]");
    // The Message-ID keeps its own fallback: the tick count, not the address.
    EXPECT_EQ(messages[0].data.find("@[127.0.0.1]"), std::string::npos) << messages[0].data;
}

TEST(VelmSend, EhloThatIsNoDomainIsRefusedBeforeAnyConnection) {
    // In order: a domain with a space, a line break that would smuggle in a second SMTP command,
    // an empty value, and an address literal with three numbers in place of four.
    for (const char* ehlo : {"client example", "client.example\r\nRSET", "", "[192.0.2]"}) {
        SCOPED_TRACE(ehlo);
        // Port 9 (discard) has no listener here; nothing may try it.
        const auto outcome =
            RunVelm({"send", "--server", "127.0.0.1", "--port", "9", "--ehlo", ehlo, "--from",
                     "joe@example.com", "--to", "ann@example.com", "--body", "x"});
        // Status 2 marks a usage error. An attempt to connect to a closed port would end with
        // status 1 and a socket error, as in RefusedConnectionSaysWhatTheSystemSaid, so this
        // status and text show that the value was refused first.
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err,
                  "velm: --ehlo takes a domain or an address literal such as [192.0.2.1]\n");
    }
}

TEST(VelmSend, NeverTakesThePasswordFromAnArgument) {
    // There is no such option, and without a terminal the command will not ask.
    EXPECT_EQ(RunVelm({"send", "--server", "127.0.0.1", "--user", "u", "--password", "secret",
                       "--to", "a@example.com"})
                  .status,
              2);
    const auto noPassword = RunVelm({"send", "--server", "127.0.0.1", "--port", "9", "--user", "u",
                                     "--to", "a@example.com", "--from", "b@example.com"});
    // Here the options are valid but no password is supplied, so the text is checked as well:
    // status 2 alone could come from some other usage error.
    EXPECT_EQ(noPassword.status, 2);
    EXPECT_NE(noPassword.err.find("no password"), std::string::npos) << noPassword.err;
}

// A server that takes the message slowly, so the transfer is still running when the user
// presses Ctrl-C: the command stops sending, says why and exits with 130.
TEST(VelmSend, InterruptStopsTheTransfer) {
    TempDir dir;
    const std::string attachment = dir / "big.bin";
    // 16 MiB, that is 16,777,216 bytes, far more than the peer below will read in all its rounds.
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
    // Counts each call in the chain above, Accept included: one Accept, five Sends and four Reads.
    // It must change along with the chain, or the wait below ends at the wrong point.
    constexpr int kScriptedSteps = 10; // up to the 354 reply
    // 400 rounds of 16384 bytes make 6,553,600 bytes, well short of the attachment, so the
    // transfer cannot finish however slowly the test itself runs.
    for (int i = 0; i < 400; ++i)
        peer.ReadBytes(16384).Pause(25);
    peer.Start();
    VelmProcess velm({"send", "--server", "127.0.0.1", "--port", std::to_string(peer.Port()),
                      "--timeout", "10", "--from", "joe@example.com", "--to", "ann@example.com",
                      "--attach", attachment});
    // Eight steps past the 354 reply are four rounds of reading and pausing, about 64 KiB. Without
    // this wait the interrupt could arrive before the message data is being sent, and another path
    // would be tested.
    ASSERT_TRUE(peer.WaitForSteps(kScriptedSteps + 8)) << peer.Failure(); // data is flowing
    velm.Interrupt();
    const auto outcome = velm.Wait();
    // 130 is 128 plus 2, the number of SIGINT, as shells report a program stopped by Ctrl-C.
    EXPECT_EQ(outcome.status, 130) << outcome.err;
    EXPECT_NE(outcome.err.find("(20021)"), std::string::npos) << outcome.err;
    EXPECT_LT(peer.Received().size(), std::size_t{16} << 20); // not sent to its end
}

TEST(VelmPop3, StatListUidlGetAndDelete) {
    // The sizes are what stat and list must report: 49 bytes for the first message and 28 for the
    // second, so stat prints "2 77" at the start and "1 28" after the deletion.
    const std::string first = "Subject: First\r\nFrom: a@example.com\r\n\r\nBody one\r\n";
    const std::string second = "Subject: Second\r\n\r\n.dotted\r\n";
    Pop3Server server({first, second});
    ASSERT_TRUE(server.Error().empty()) << server.Error();
    const std::vector<std::string> login = {
        "pop3",      "--server", "127.0.0.1", "--port",         std::to_string(server.Port()),
        "--timeout", "10",       "--user",    Pop3Server::kUser};
    const std::vector<std::string> env = {std::string("VELM_PASSWORD=") + Pop3Server::kPassword};
    // Each call runs the command anew with the same login options, followed by the action. Only
    // the server's mailbox carries over from one call to the next, so the order of the calls below
    // matters: the deletion comes last.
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
    // A line that starts with a dot is sent with a second dot in POP3. The text must come back
    // with just the one it had.
    EXPECT_EQ(json["textual_body"]["text"], ".dotted\r\n");

    TempDir dir;
    ASSERT_EQ(pop3({"get", "1", "--header-only", "-o", dir / "one.eml"}).status, 0);
    EXPECT_EQ(command_test::ReadWhole(dir / "one.eml").find("Body one"), std::string::npos);

    ASSERT_EQ(pop3({"delete", "1"}).status, 0);
    // Read in a new session. POP3 removes marked messages only when the session ends with QUIT, so
    // marking the message is not enough to pass.
    EXPECT_EQ(pop3({"stat"}).out, "1 " + std::to_string(second.size()) + "\n");
}

// What saving a parsed message again would change: a header line without a colon, the space
// before a colon, the preamble and the epilogue.
TEST(VelmPop3, GetSavesTheMessageAsReceived) {
    const std::string message = "From: a@example.com\r\nSubject : signed\r\nno colon here\r\n"
                                "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                                "The preamble.\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                                "one\r\n--b\r\nContent-Type: text/plain\r\n\r\ntwo\r\n"
                                "--b--\r\nThe epilogue.\r\n";
    Pop3Server server({message});
    ASSERT_TRUE(server.Error().empty()) << server.Error();
    const std::vector<std::string> env = {std::string("VELM_PASSWORD=") + Pop3Server::kPassword};
    auto get = [&](std::vector<std::string> args) {
        std::vector<std::string> all = {
            "pop3",      "--server", "127.0.0.1", "--port",          std::to_string(server.Port()),
            "--timeout", "10",       "--user",    Pop3Server::kUser, "get",
            "1"};
        all.insert(all.end(), args.begin(), args.end());
        return RunVelm(all, "", env);
    };
    TempDir dir;
    const auto saved = get({"-o", dir / "m.eml"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    // Compared byte for byte, so any rewriting of the header or the multipart structure on the way
    // to the file would show.
    EXPECT_EQ(command_test::ReadWhole(dir / "m.eml"), message);
    const auto retrieved = get({"--json"});
    ASSERT_EQ(retrieved.status, 0) << retrieved.err;
    const auto dumped = RunVelm({"dump", "--json", dir / "m.eml"});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    // The same message by two routes, straight from the server and from the saved file, has to
    // give identical JSON text.
    EXPECT_EQ(dumped.out, retrieved.out);
}

TEST(VelmPop3, GetDecodesAsDumpDoes) {
    const std::string message = "From: =?utf-8?Q?Jos=C3=A9?= <jose@example.com>\r\n"
                                "Subject: =?utf-8?Q?caf=C3=A9?=\r\n\r\nbody\r\n";
    Pop3Server server({message});
    ASSERT_TRUE(server.Error().empty()) << server.Error();
    const std::vector<std::string> env = {std::string("VELM_PASSWORD=") + Pop3Server::kPassword};
    auto get = [&](std::vector<std::string> args) {
        std::vector<std::string> all = {
            "pop3",      "--server", "127.0.0.1", "--port",          std::to_string(server.Port()),
            "--timeout", "10",       "--user",    Pop3Server::kUser, "get",
            "1"};
        all.insert(all.end(), args.begin(), args.end());
        return RunVelm(all, "", env);
    };
    const auto text = get({});
    ASSERT_EQ(text.status, 0) << text.err;
    // The encoded word's =C3=A9 stands for the two UTF-8 bytes of é, and plain text output shows
    // them decoded. With --exact, below, the encoded word stays as it was sent.
    EXPECT_NE(text.out.find("From:      Jos\xC3\xA9 <jose@example.com>\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Subject:   caf\xC3\xA9\n"), std::string::npos) << text.out;
    const auto exact = get({"--exact"});
    ASSERT_EQ(exact.status, 0) << exact.err;
    EXPECT_NE(exact.out.find("Subject:   =?utf-8?Q?caf=C3=A9?=\n"), std::string::npos) << exact.out;

    const auto plain = get({"--json"});
    const auto decoded = get({"--json", "--decode"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    auto json = nlohmann::json::parse(decoded.out);
    // Each byte of the decoded text becomes one code point in the JSON string: C3 turns into
    // U+00C3, written C3 83, and A9 into U+00A9, written C2 A9. The four bytes here are thus the
    // two bytes of é.
    EXPECT_EQ(json["decoded"]["subject"], "caf\xC3\x83\xC2\xA9"); // its bytes, as every string
    EXPECT_EQ(json["decoded"]["line_ends_converted"], false);
    // --decode may only add. Once the added keys are taken out, of the message and of its one
    // entity, the rest must equal the output without the option.
    json.erase("decoded");
    json["mime_entities"][0].erase("decoded");
    EXPECT_EQ(json, nlohmann::json::parse(plain.out));
}

TEST(VelmPop3, BadPasswordIsRefused) {
    Pop3Server server({"Subject: x\r\n\r\nx\r\n"});
    ASSERT_TRUE(server.Error().empty()) << server.Error();
    const auto outcome =
        RunVelm({"pop3", "--server", "127.0.0.1", "--port", std::to_string(server.Port()), "--user",
                 Pop3Server::kUser, "stat"},
                "", {"VELM_PASSWORD=wrong"});
    EXPECT_EQ(outcome.status, 1);
    // Only the command's own line is expected here; unlike the SMTP login failure, no "server
    // said:" line follows.
    EXPECT_EQ(outcome.err, "velm: The server refused the authentication information (20008)\n");
}

} // namespace
