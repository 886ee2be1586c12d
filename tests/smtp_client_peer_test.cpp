// The SMTP client against a scripted peer: what no real server does on demand. Each test
// states what the peer says and the exact bytes the client must send.
#include "base64.h"
#include "client_api.h"
#include "host_name.h"
#include "smtp_client.h"
#include "smtp_data.h"
#include "smtp_reply.h"

#include "scoped_host_name.h"
#include "servers/scripted_peer.h"

#include <velm/message.h>
#include <velm/pop3.h>
#include <velm/smtp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace velm {
namespace {

using test::ScriptedPeer;

// Runs the client against a peer that plays a fixed script on the loopback interface, then
// compares what the peer received with the expected bytes. A test queues the peer's steps first,
// starts it, drives the client through the C functions or through smtp_, and ends with Sent(),
// which destroys the client so that a script waiting for the close can finish. Tables of cases use
// a peer and client of their own for each row and leave the fixture's pair idle. TearDown checks
// that the fixture's peer reported no failure.
class SmtpPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The peer has its port from construction, so the client can be created before the script
        // is queued or started.
        ASSERT_EQ(EmlSmtpCreate(&client_, "127.0.0.1", peer_.Port()), EML_SUCCESS);
        EmlClientSetTimeout(client_, 5);
        // A view of the same client for checks the C functions do not offer. It owns nothing and
        // must not be used once Sent() has destroyed the client.
        smtp_ = velm::ClientAs<velm::SmtpClient>(client_);
        // Built with the host name lookup in force now. Tests that replace the lookup later spell
        // out the expected line instead.
        ehlo_ = "EHLO " + HelloDomain() + "\r\n";
        helo_ = "HELO " + HelloDomain() + "\r\n";
    }
    // What the client announces: this host's canonical name or, where the name does not
    // resolve, the address literal of its end of the loopback connection.
    static std::string HelloDomain() { return CanonicalHostName().value_or("[127.0.0.1]"); }

    void TearDown() override {
        // Skips a client that Sent() has already destroyed, which relies on EmlSmtpDestroy
        // clearing the variable. The client goes first, so the peer sees its connection close
        // before its failure text is read.
        if (client_) EmlSmtpDestroy(&client_);
        EXPECT_EQ(peer_.Failure(), "");
    }

    // The client, connected and introduced to a peer that accepts EHLO.
    void Introduced() {
        // The steps must be queued by now. A failed ASSERT here leaves this helper but not the
        // test that called it.
        peer_.Start();
        ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    }
    // Queues the greeting and an accepted EHLO without starting the peer, and returns it so that
    // the test can chain its own steps.
    ScriptedPeer& Greeted() {
        return peer_.Accept().Send("220 ready\r\n").Read().Send("250 hi\r\n");
    }

    // What the client sent; the script ends when the client closes.
    std::string Sent() {
        if (client_) EmlSmtpDestroy(&client_);
        return peer_.Finish();
    }

    // The count goes in as the buffer's size and comes back as the text's length without the
    // terminator: a capacity of 4 yields at most three characters.
    std::string LastResponse(int32_t capacity) {
        std::string buffer(capacity, '#');
        int32_t count = capacity;
        EXPECT_EQ(EmlSmtpGetLastResponse(client_, buffer.data(), &count), EML_SUCCESS);
        return buffer.substr(0, count);
    }

    ScriptedPeer peer_;
    EmlClient* client_ = nullptr;
    SmtpClient* smtp_ = nullptr;
    std::string ehlo_, helo_;
};

// A refusal in the greeting is well formed, so the client still takes leave with QUIT and reads
// the answer. EHLO is not sent.
TEST_F(SmtpPeerTest, GreetingOtherThan220EndsWithQuit) {
    peer_.Accept().Send("554 go away\r\n").Read().Send("221 bye\r\n").ReadToClose();
    peer_.Start();
    EXPECT_EQ(EmlSmtpConnect(client_), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    EXPECT_FALSE(smtp_->IsConnected());
    EXPECT_EQ(LastResponse(100), "554 go away\r\n"); // the greeting, not the goodbye
    EXPECT_EQ(Sent(), "QUIT\r\n");
}

// The packets break inside a reply code, inside a keyword and before the final line end, so the
// client must join the pieces before it judges a line. The greeting has two lines as well.
TEST_F(SmtpPeerTest, MultiLineReplySplitAcrossPacketsIsReadWhole) {
    const std::string reply = "250-velm.test\r\n250-AUTH LOGIN\r\n250 SIZE 100\r\n";
    peer_.Accept()
        .Send("220-first\r\n220 second\r\n")
        .Read()
        .Send("250-velm.test\r\n25")
        .Pause(50)
        .Send("0-AUTH LOG")
        .Pause(50)
        .Send("IN\r\n250 SIZE 100")
        .Pause(50)
        .Send("\r\n")
        .ReadToClose();
    peer_.Start();
    ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    // Set after an accepted EHLO; the tests that fall back to HELO find it false.
    EXPECT_TRUE(smtp_->StageFlag());
    EXPECT_EQ(LastResponse(200), reply);
    EXPECT_EQ(Sent(), ehlo_);
}

// A code followed directly by the line end counts as a last line, with an empty text.
TEST_F(SmtpPeerTest, BareCodeRepliesAreComplete) {
    peer_.Accept().Send("220\r\n").Read().Send("250\r\n").ReadToClose();
    peer_.Start();
    ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    EXPECT_EQ(ReplyCode(smtp_->Reply()), 250);
    EXPECT_EQ(ReplyText(smtp_->Reply()), "");
}

// The line is complete but has only two digits, so there is no code to compare with 220.
TEST_F(SmtpPeerTest, ReplyShorterThanACodeIsRefused) {
    peer_.Accept().Send("22\r\n").ReadToClose();
    peer_.Start();
    EXPECT_EQ(EmlSmtpConnect(client_), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
}

// A refused EHLO is followed by HELO on the same connection. Login then fails locally: the bytes
// received end with the HELO line, so no AUTH command went out.
TEST_F(SmtpPeerTest, HeloFallbackLeavesLoginRefusedWithoutTraffic) {
    peer_.Accept()
        .Send("220 old\r\n")
        .Read()
        .Send("500 what\r\n")
        .Read()
        .Send("250 hello\r\n")
        .ReadToClose();
    peer_.Start();
    ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    EXPECT_FALSE(smtp_->StageFlag());
    EXPECT_EQ(EmlSmtpLogin(client_), EML_ERROR_FAILED);
    EXPECT_EQ(Sent(), ehlo_ + helo_);
}

// The reset comes in place of an EHLO reply. The client connects again, reads a second greeting
// and goes on with HELO rather than repeating EHLO; the peer's record spans both connections.
TEST_F(SmtpPeerTest, HeloGoesOnANewConnectionWhenTheOldOneIsGone) {
    peer_.Accept()
        .Send("220 one\r\n")
        .Read()
        .Reset()
        .Accept()
        .Send("220 two\r\n")
        .Read()
        .Send("250 hello\r\n")
        .ReadToClose();
    peer_.Start();
    ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    EXPECT_FALSE(smtp_->StageFlag());
    EXPECT_EQ(Sent(), ehlo_ + helo_);
}

// The replaced lookup finds no name, so the client falls back to the address of its own end of the
// connection, in brackets, for both commands.
TEST_F(SmtpPeerTest, HostWithoutAResolvableNameAnnouncesItsAddress) {
    const test::ScopedHostNameLookup unresolvable(test::NoHostName);
    peer_.Accept()
        .Send("220 x\r\n")
        .Read()
        .Send("500 what\r\n")
        .Read()
        .Send("250 hello\r\n")
        .ReadToClose();
    peer_.Start();
    ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    EXPECT_EQ(Sent(), "EHLO [127.0.0.1]\r\nHELO [127.0.0.1]\r\n");
}

TEST_F(SmtpPeerTest, HelloAnnouncesTheDomainSetElseTheHostsName) {
    struct Row {
        const char* name;
        const char* domain; // set before connecting; null: none
        HostNameLookup lookup;
        std::string announced;
    };
    // The rows with a domain set show that it wins whether or not the host has a name, and that an
    // address literal goes out unchanged.
    const Row rows[] = {
        {"the host's name", nullptr, test::KnownHostName, "host.velm.test"},
        {"the domain set", "client.example", test::KnownHostName, "client.example"},
        {"an address literal set", "[IPv6:2001:db8::1]", test::NoHostName, "[IPv6:2001:db8::1]"},
        {"the domain set on a host without a name", "client.example", test::NoHostName,
         "client.example"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Replaces the lookup for this row only; the object's end restores it before the next row.
        const test::ScopedHostNameLookup lookup(row.lookup);
        ScriptedPeer peer;
        peer.Accept().Send("220 x\r\n").Read().Send("250 x\r\n").ReadToClose();
        peer.Start();
        EmlClient* client = nullptr;
        ASSERT_EQ(EmlSmtpCreate(&client, "127.0.0.1", peer.Port()), EML_SUCCESS);
        // The row without a domain skips the call altogether; passing null to it is tested
        // separately below.
        if (row.domain) {
            ASSERT_EQ(EmlSmtpSetHelloDomain(client, row.domain), EML_SUCCESS);
        }
        EXPECT_EQ(EmlSmtpConnect(client), EML_SUCCESS);
        EmlSmtpDestroy(&client);
        EXPECT_EQ(peer.Finish(), "EHLO " + row.announced + "\r\n");
    }
}

// Null removes the domain set before, so the name comes from the lookup again.
TEST_F(SmtpPeerTest, HelloDomainNoneGoesBackToTheHostsName) {
    const test::ScopedHostNameLookup known(test::KnownHostName);
    Greeted().ReadToClose();
    ASSERT_EQ(EmlSmtpSetHelloDomain(client_, "client.example"), EML_SUCCESS);
    ASSERT_EQ(EmlSmtpSetHelloDomain(client_, nullptr), EML_SUCCESS);
    Introduced();
    EXPECT_EQ(Sent(), "EHLO host.velm.test\r\n");
}

TEST_F(SmtpPeerTest, HelloDomainThatIsNoDomainIsRefusedAndTheOldOneKept) {
    const test::ScopedHostNameLookup known(test::KnownHostName);
    ASSERT_EQ(EmlSmtpSetHelloDomain(client_, "client.example"), EML_SUCCESS);
    // An empty text, a space, a line end that would start a second command, and an address literal
    // with three numbers instead of four.
    for (const char* refused : {"", "client example", "client.example\r\nRSET", "[192.0.2]"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(EmlSmtpSetHelloDomain(client_, refused), EML_ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(EmlSmtpSetHelloDomain(nullptr, "client.example"), EML_ERROR_INVALID_HANDLE);
    // This client never connects; it serves only as a valid handle of the wrong kind.
    EmlClient* pop3 = nullptr;
    ASSERT_EQ(EmlPop3Create(&pop3, "127.0.0.1", 110), EML_SUCCESS);
    EXPECT_EQ(EmlSmtpSetHelloDomain(pop3, "client.example"), EML_ERROR_INVALID_HANDLE);
    EmlPop3Destroy(&pop3);
    Greeted().ReadToClose();
    Introduced();
    // The value set before the refused calls is still the one announced.
    EXPECT_EQ(Sent(), "EHLO client.example\r\n");
}

TEST_F(SmtpPeerTest, SystemErrorOfAFailedConnectIsHandedOutAsText) {
    uint16_t closedPort = 0;
    {
        // The peer is created only to obtain a port from the system. Leaving the block gives the
        // port up, so the connect below finds nobody listening.
        ScriptedPeer gone;
        closedPort = gone.Port();
    }
    EmlClient* client = nullptr;
    ASSERT_EQ(EmlSmtpCreate(&client, "127.0.0.1", closedPort), EML_SUCCESS);
    int32_t size = 0;
    // A null buffer asks for the size needed, terminator included, so an empty text gives 1.
    ASSERT_EQ(EmlClientGetSystemError(client, nullptr, &size), EML_SUCCESS);
    EXPECT_EQ(size, 1); // nothing failed yet
    ASSERT_EQ(EmlSmtpConnect(client), EML_ERROR_SOCKET_ERROR);
    // With a five-digit port this text has 51 characters: the size query then answers 52, and the
    // call that copies the text sets the count to 51.
    const std::string expected =
        "connect to 127.0.0.1 port " + std::to_string(closedPort) + ": Connection refused";
    size = 0;
    ASSERT_EQ(EmlClientGetSystemError(client, nullptr, &size), EML_SUCCESS);
    EXPECT_EQ(size, static_cast<int32_t>(expected.size()) + 1);
    // One place more than the text, for the terminator; comparing through c_str() below checks
    // that it was written.
    std::string buffer(expected.size() + 1, '#');
    ASSERT_EQ(EmlClientGetSystemError(client, buffer.data(), &size), EML_SUCCESS);
    EXPECT_EQ(size, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(buffer.c_str(), expected);
    EXPECT_EQ(EmlClientGetSystemError(client, buffer.data(), nullptr), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlClientGetSystemError(nullptr, buffer.data(), &size), EML_ERROR_INVALID_HANDLE);
    EmlSmtpDestroy(&client);
}

// With both EHLO and HELO refused there is nothing left to try, and the connect fails.
TEST_F(SmtpPeerTest, RefusedHeloFails) {
    peer_.Accept().Send("220 x\r\n").Read().Send("500 no\r\n").Read().Send("501 no\r\n");
    peer_.ReadToClose();
    peer_.Start();
    EXPECT_EQ(EmlSmtpConnect(client_), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
}

// SMTP defines 251 as a positive answer for a recipient who is not local, but this client accepts
// no such reply to RCPT TO and reports an error.
TEST_F(SmtpPeerTest, RecipientAcceptedWith251IsRefused) {
    Greeted().Read().Send("250 sender ok\r\n").Read().Send("251 will forward\r\n").ReadToClose();
    Introduced();
    ASSERT_EQ(smtp_->MailFrom("a@example.org"), EML_SUCCESS);
    EXPECT_EQ(smtp_->RcptTo("b@example.org"), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    EXPECT_EQ(Sent(), ehlo_ + "MAIL FROM:<a@example.org>\r\nRCPT TO:<b@example.org>\r\n");
}

// A reply whose lines break the reply syntax is refused as soon as the bad line is there: the
// client neither waits for more nor reads a code from it. The peer says nothing more, so a
// client that waited would end in a time-out instead.
TEST_F(SmtpPeerTest, RepliesThatBreakTheSyntaxAreRefusedAtOnce) {
    struct Row {
        const char* name;
        std::string greeting;
    };
    // The two partial rows have no line end: "2x" can no longer become a code, and "23" can no
    // longer become the 220 of the first line, so both are refused before the line is complete.
    const Row rows[] = {
        {"empty line inside", "220-a\r\n\r\n220 b\r\n"},
        {"empty line after the first", "220-a\r\n\r\n"},
        {"line without a code", "220-a\r\nhello there\r\n220 b\r\n"},
        {"line shorter than a code", "220-a\r\n22\r\n"},
        {"code cut by a line end", "220-a\r\n2\r\n0 b\r\n"},
        {"partial line without digits", "220-a\r\n2x"},
        {"first line without a code", "ready\r\n"},
        {"last line with another code", "220-a\r\n554 b\r\n"},
        {"middle line with another code", "220-a\r\n221-b\r\n220 c\r\n"},
        {"partial line with another code", "220-a\r\n23"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedPeer peer;
        // Idle keeps the connection open and silent, so the client cannot take a close for the end
        // of the reply.
        peer.Accept().Send(row.greeting).Idle();
        peer.Start();
        EmlClient* client = nullptr;
        ASSERT_EQ(EmlSmtpCreate(&client, "127.0.0.1", peer.Port()), EML_SUCCESS);
        // A short limit, so that a client that wrongly waited would fail the row quickly with a
        // different error.
        EmlClientSetTimeout(client, 2);
        EXPECT_EQ(EmlSmtpConnect(client), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
        EmlSmtpDestroy(&client);
        // No QUIT either, unlike after a well-formed refusal such as 554.
        EXPECT_EQ(peer.Received(), "");
    }
}

// A refusal on the last line of a reply whose first line accepts is no acceptance.
TEST_F(SmtpPeerTest, MultiLineReplyWithMixedCodesStopsTheTransaction) {
    // The first line alone would pass as 250; the 550 on the last line makes the whole reply
    // invalid, and the transaction stops after MAIL FROM.
    Greeted().Read().Send("250-sender ok\r\n550 but no\r\n").ReadToClose();
    Introduced();
    EXPECT_EQ(smtp_->MailFrom("a@example.org"), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    EXPECT_EQ(Sent(), ehlo_ + "MAIL FROM:<a@example.org>\r\n");
}

// A server's AUTH LOGIN question: code 334 and the prompt in Base64.
std::string Challenge(std::string_view prompt) {
    return "334 " + EncodeBase64(prompt) + "\r\n";
}

TEST_F(SmtpPeerTest, LoginAnswersNamedPromptsByNameAndOthersByRound) {
    struct Row {
        const char* name;
        std::string first, second;
        std::string answers; // what the client sends after AUTH LOGIN
    };
    // Credentials travel in Base64, one to a line: "joe" becomes "am9l" and "pw" becomes "cHc=".
    const std::string user = EncodeBase64("joe") + "\r\n";
    const std::string password = EncodeBase64("pw") + "\r\n";
    // A prompt that names what it wants decides the answer, even in reverse order. In the last row
    // neither prompt matches a known name, so the first round gets the user name and the second
    // the password. The length 10 keeps the zero byte in the first prompt.
    const Row rows[] = {
        {"usual prompts", "Username:", "Password:", user + password},
        {"letter case ignored", "USERNAME:", "password:", user + password},
        {"password asked first", "Password:", "Username:", password + user},
        {"unnamed prompts by round", std::string("User Name\0", 10), "Password\0", user + password},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedPeer peer;
        peer.Accept().Send("220 x\r\n").Read().Send("250 x\r\n");
        // The three reads take the AUTH LOGIN command, the first answer and the second.
        peer.Read().Send(Challenge(row.first)).Read().Send(Challenge(row.second));
        peer.Read().Send("235 ok\r\n").ReadToClose();
        peer.Start();
        EmlClient* client = nullptr;
        ASSERT_EQ(EmlSmtpCreate(&client, "127.0.0.1", peer.Port()), EML_SUCCESS);
        ASSERT_EQ(EmlSmtpConnect(client), EML_SUCCESS);
        ASSERT_EQ(EmlSmtpSetCredentials(client, "joe", "pw"), EML_SUCCESS);
        EXPECT_EQ(EmlSmtpLogin(client), EML_SUCCESS);
        EmlSmtpDestroy(&client);
        EXPECT_EQ(peer.Finish(), ehlo_ + "AUTH LOGIN\r\n" + row.answers);
    }
}

// A null user name and an empty password look the same on the wire: each is a bare line end. The
// exchange still runs to its last reply, where 535 is reported as a failed authentication.
TEST_F(SmtpPeerTest, LoginSendsAnAbsentCredentialAsAnEmptyLine) {
    Greeted()
        .Read()
        .Send(Challenge("Username:"))
        .Read()
        .Send(Challenge("Password:"))
        .Read()
        .Send("535 no\r\n")
        .ReadToClose();
    Introduced();
    ASSERT_EQ(EmlSmtpSetCredentials(client_, nullptr, ""), EML_SUCCESS);
    EXPECT_EQ(EmlSmtpLogin(client_), EML_ERROR_AUTHENTICATION_FAILED);
    EXPECT_EQ(Sent(), ehlo_ + "AUTH LOGIN\r\n\r\n\r\n");
}

TEST_F(SmtpPeerTest, LongCredentialsGoOutAsOneLine) {
    const std::string name(100, 'n');
    // Refusing after the user name ends the exchange early. The 501 arrives where a second
    // challenge was due, so the result is an unexpected response, not a failed authentication.
    Greeted().Read().Send(Challenge("Username:")).Read().Send("501 no\r\n").ReadToClose();
    Introduced();
    ASSERT_EQ(EmlSmtpSetCredentials(client_, name.c_str(), "pw"), EML_SUCCESS);
    EXPECT_EQ(EmlSmtpLogin(client_), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    // 100 bytes make 136 Base64 characters. Any line breaks the encoder puts in must be removed,
    // since the server would read each line as a separate answer.
    std::string encoded = EncodeBase64(name);
    std::erase(encoded, '\r');
    std::erase(encoded, '\n');
    EXPECT_EQ(Sent(), ehlo_ + "AUTH LOGIN\r\n" + encoded + "\r\n");
}

// Records each progress call as bytes sent and total. Calls are counted from 0, and the default
// for abortAtCall matches none of them.
struct SendLog {
    std::vector<std::pair<int32_t, int32_t>> calls;
    std::size_t abortAtCall = SIZE_MAX;
};

int32_t LogSend(EmlClient*, int32_t sent, int32_t total, void* context) {
    auto* log = static_cast<SendLog*>(context);
    log->calls.emplace_back(sent, total);
    // Returning 0 cancels the transfer; the call just recorded has the index size() - 1.
    return log->calls.size() - 1 == log->abortAtCall ? 0 : 1;
}

TEST_F(SmtpPeerTest, DataProgressCountsTheStuffedTextWithItsEnd) {
    // The text has 4 + 32759 = 32763 bytes. Doubling the leading dot adds one, and the line end,
    // dot and line end that close it add five.
    const std::string text = ".a\r\n" + std::string(32759, 'b'); // stuffed and ended: 32769
    const std::string sent = DataText(text);
    ASSERT_EQ(sent.size(), 32769u);
    // The read after 354 runs up to the end marker, because the text itself contains line ends.
    Greeted()
        .Read()
        .Send("354 go\r\n")
        .Read(std::string(kEndOfData))
        .Send("250 taken\r\n")
        .ReadToClose();
    Introduced();
    SendLog log;
    smtp_->SetSendProgress(&LogSend, &log);
    ASSERT_EQ(smtp_->Data(text, true), EML_SUCCESS);
    // One call before anything is sent, then one after each block of at most 32768 bytes; the
    // second block here is a single byte.
    const std::vector<std::pair<int32_t, int32_t>> calls = {
        {0, 32769}, {32768, 32769}, {32769, 32769}};
    EXPECT_EQ(log.calls, calls);
    EXPECT_EQ(Sent(), ehlo_ + "DATA\r\n" + sent);
}

// Without the end marker the peer is still waiting for text, so the connection cannot serve
// another command and has to be closed.
TEST_F(SmtpPeerTest, AbortDuringDataClosesTheConnection) {
    Greeted().Read().Send("354 go\r\n").ReadToClose();
    Introduced();
    SendLog log;
    // Call 0 reports nothing sent; call 1 follows the first full block and cancels there.
    log.abortAtCall = 1;
    smtp_->SetSendProgress(&LogSend, &log);
    EXPECT_EQ(smtp_->Data(std::string(70000, 'x'), true), EML_ERROR_OPERATION_CANCELLED);
    EXPECT_FALSE(smtp_->IsConnected());
    // Not Sent(), which would destroy the client: it is still needed for the last check, and its
    // connection is already closed.
    const std::string sent = peer_.Finish();
    // The 6 bytes are the DATA command with its line end, followed by one block and no end marker.
    EXPECT_EQ(sent.size(), ehlo_.size() + 6 + 32768);
    EXPECT_TRUE(peer_.ClientClosed());
    EXPECT_EQ(smtp_->MailFrom("a@example.org"), EML_ERROR_FAILED);
}

// What the send progress callback tried on its own client, and what it was told.
struct NestedCalls {
    EmlClient* client = nullptr;
    EmlHandle* message = nullptr;
    // One result for each call tried, in the order tried.
    std::vector<int32_t> results;
    std::string lastResponse;
};

int32_t CallBackIntoTheClient(EmlClient* client, int32_t, int32_t, void* context) {
    auto* nested = static_cast<NestedCalls*>(context);
    // The attempts are made once; later progress calls find results and just let the transfer
    // continue.
    if (!nested->results.empty()) return 1;
    // The destroy call gets its own variable, so that a wrongly cleared pointer shows without
    // losing the real one.
    EmlClient* copy = client;
    // Elements of a braced list are evaluated from left to right, so the calls run in the order
    // written.
    nested->results = {
        EmlSmtpConnect(client),
        EmlSmtpSetCredentials(client, "other", "secret"),
        EmlSmtpLogin(client),
        EmlSmtpSendCommand(client, "NOOP"),
        EmlSmtpSendMessage(client, nested->message, &CallBackIntoTheClient, context),
        EmlSmtpSendMessage(client, nested->message, nullptr, nullptr),
        EmlClientSetTimeout(client, 99),
        EmlClientSetInterruptCheck(client, nullptr, nullptr),
        EmlClientDisconnect(client),
        EmlSmtpDestroy(&copy),
    };
    // The extra entry makes eleven results, which the test's comparison with ten then rejects.
    if (copy != client) nested->results.push_back(0); // the variable must stay as it was
    char reply[64] = {};
    int32_t count = sizeof reply;
    if (EmlSmtpGetLastResponse(client, reply, &count) == EML_SUCCESS)
        nested->lastResponse.assign(reply, static_cast<std::size_t>(count));
    return 1;
}

// A transfer in progress owns its client: calls on it from its own progress callback that
// would send, receive, change a setting or destroy it are refused with -5 and change nothing,
// while reading the last reply still answers.
TEST_F(SmtpPeerTest, CallsFromTheProgressCallbackOnItsOwnClientAreRefused) {
    EmlHandle* message = nullptr;
    ASSERT_EQ(EmlMsgCreate(&message), EML_SUCCESS);
    // The same address serves as author and recipient, and so appears in both MAIL FROM and RCPT
    // TO.
    const EmlMailboxItem joe = {"joe@example.com", nullptr};
    ASSERT_EQ(EmlMsgAddAuthor(message, &joe), EML_SUCCESS);
    ASSERT_EQ(EmlMsgAddRecipient(message, &joe, RCPT_TO), EML_SUCCESS);
    Greeted()
        .Read()
        .Send("250 sender ok\r\n")
        .Read()
        .Send("250 recipient ok\r\n")
        .Read()
        .Send("354 go on\r\n")
        .Read(std::string(kEndOfData))
        .Send("250 queued\r\n")
        .ReadToClose();
    Introduced();
    // Kept to show that the refused calls do not replace the client's recorded error.
    const int32_t lastError = smtp_->LastError();
    NestedCalls nested{client_, message, {}, {}};
    EXPECT_EQ(EmlSmtpSendMessage(client_, message, &CallBackIntoTheClient, &nested), EML_SUCCESS);
    EXPECT_EQ(nested.results, std::vector<int32_t>(10, EML_ERROR_FAILED));
    // The callback first runs after the go-ahead for DATA, so this is the last reply read; the
    // refused commands put nothing in its place.
    EXPECT_EQ(nested.lastResponse, "354 go on\r\n");
    // Still the value from SetUp, not the 99 the callback tried to set.
    EXPECT_EQ(smtp_->Timeout(), 5);
    EXPECT_FALSE(smtp_->UserName().has_value());
    EXPECT_EQ(smtp_->LastError(), lastError);
    EXPECT_TRUE(smtp_->IsConnected());
    EmlHandleDestroy(&message);
    const std::string sent = Sent();
    const std::string start =
        ehlo_ + "MAIL FROM:<joe@example.com>\r\nRCPT TO:<joe@example.com>\r\nDATA\r\n";
    ASSERT_EQ(sent.substr(0, start.size()), start);
    // The text follows, ended once; nothing else was sent.
    const std::string end = "\r\n.\r\n";
    // The first end marker after the commands must also be the last five bytes received.
    EXPECT_EQ(sent.find(end, start.size()), sent.size() - end.size());
}

// With no text, the line end of the DATA command already stands before the dot, so only the dot
// and its line end follow.
TEST_F(SmtpPeerTest, AbsentDataTextSendsTheEndLineAlone) {
    Greeted().Read().Send("354 go\r\n").Read().Send("250 empty\r\n").ReadToClose();
    Introduced();
    EXPECT_EQ(smtp_->Data(std::nullopt, false), EML_SUCCESS);
    EXPECT_EQ(Sent(), ehlo_ + "DATA\r\n.\r\n");
}

// A raw command returns after one line, even when the hyphen in "250-first" announces more. The
// peer holds the second line back until the test has seen the first, so the two cannot arrive
// together.
TEST_F(SmtpPeerTest, RawCommandReadsOneLineAndTheRestIsDiscarded) {
    std::atomic<bool> firstRead{false};
    Greeted()
        .Read()
        .Send("250-first\r\n")
        .Until([&] { return firstRead.load(); })
        .Send("250 second\r\n")
        .Read()
        .Send("252 third\r\n")
        .ReadToClose();
    Introduced();
    ASSERT_EQ(EmlSmtpSendCommand(client_, "HELP"), EML_SUCCESS);
    EXPECT_EQ(LastResponse(100), "250-first\r\n");
    firstRead = true;
    // Counted call by call, Greeted() queues four steps, and Read, Send and Until make seven; the
    // next one sends the second line.
    ASSERT_TRUE(peer_.WaitForSteps(7));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the second line is on its way
    // The command already ends its line, and the client adds no second line end; "HELP" above gets
    // one.
    ASSERT_EQ(EmlSmtpSendCommand(client_, "VRFY x\r\n"), EML_SUCCESS);
    // The late "250 second" was dropped before the command went out; otherwise it would have been
    // taken for this reply.
    EXPECT_EQ(LastResponse(100), "252 third\r\n");
    EXPECT_EQ(Sent(), ehlo_ + "HELP\r\nVRFY x\r\n");
}

TEST_F(SmtpPeerTest, LastResponseIsCutToTheBuffer) {
    peer_.Accept().Send("220 ready\r\n").Read().Send("250 hello there\r\n").ReadToClose();
    char buffer[16] = "untouched";
    // A buffer with no room even for the terminator is refused.
    int32_t count = 0;
    EXPECT_EQ(EmlSmtpGetLastResponse(client_, buffer, &count), EML_ERROR_INVALID_PARAMETER);
    count = 5;
    EXPECT_EQ(EmlSmtpGetLastResponse(client_, nullptr, &count), EML_SUCCESS);
    EXPECT_EQ(count, 1); // nothing held yet
    EXPECT_EQ(EmlSmtpGetLastResponse(client_, buffer, &count), EML_SUCCESS);
    EXPECT_EQ(count, 0);
    // An empty reply still writes its terminator over the old contents.
    EXPECT_STREQ(buffer, "");

    Introduced();
    // The count passed in does not matter when the buffer is null: 1 goes in, and 18 comes back
    // for 17 characters and the terminator.
    count = 1;
    EXPECT_EQ(EmlSmtpGetLastResponse(client_, nullptr, &count), EML_SUCCESS);
    EXPECT_EQ(count, 18);
    // Capacity 1 has room for the terminator alone; capacity 4 holds the three digits. Cutting the
    // text is no error.
    EXPECT_EQ(LastResponse(1), "");
    EXPECT_EQ(LastResponse(4), "250");
    EXPECT_EQ(LastResponse(100), "250 hello there\r\n");
}

// A refused QUIT reports the error but leaves the client connected, so the caller can try again;
// the 221 to the second one closes it.
TEST_F(SmtpPeerTest, QuitRefusedKeepsTheConnection) {
    Greeted().Read().Send("500 not now\r\n").Read().Send("221 bye\r\n").ReadToClose();
    Introduced();
    EXPECT_EQ(EmlClientDisconnect(client_), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    EXPECT_TRUE(smtp_->IsConnected());
    EXPECT_EQ(EmlClientDisconnect(client_), EML_SUCCESS);
    EXPECT_FALSE(smtp_->IsConnected());
}

// A handle carries its protocol, and functions of the other one refuse it without harm: both
// clients outlive the wrong destroy calls, pop3 to be destroyed properly below and client_ in
// TearDown.
TEST_F(SmtpPeerTest, ClientsOfTheOtherProtocolAreRefused) {
    EmlClient* pop3 = nullptr;
    ASSERT_EQ(EmlPop3Create(&pop3, "127.0.0.1", 110), EML_SUCCESS);
    EXPECT_EQ(EmlSmtpConnect(pop3), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlSmtpDestroy(&pop3), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlPop3Destroy(&client_), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlPop3Destroy(&pop3), EML_SUCCESS);
    EXPECT_EQ(EmlSmtpConnect(nullptr), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlClientSetTimeout(nullptr, 3), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlClientDisconnect(nullptr), EML_ERROR_INVALID_HANDLE);
}

} // namespace
} // namespace velm
