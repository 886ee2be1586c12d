// The SMTP and POP3 clients against hostile servers: a reply that never ends, a multi-line
// reply that never ends, NUL bytes, a reset in the middle of the message, a server that
// dribbles one byte a second, a greeting that never comes, unasked data without end. Each
// ends with its stated result, without a crash and without the client's memory growing with
// what the server sends.
#include "client_api.h"
#include "net_connection.h"
#include "pop3_client.h"

#include "servers/scripted_peer.h"

#include <velm/velm.h>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace velm {
namespace {

using namespace std::string_literals;

using test::ScriptedPeer;

// Far more than any bounded reply may take, far less than an unbounded one would.
constexpr long kMemoryGrowthLimitKiB = 64 * 1024;

// On Linux ru_maxrss is in KiB. It is the highest value since the process began and does not fall
// when memory is freed, so the difference of two readings shows a buffer that grew and was
// released in between.
long PeakMemoryKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A multi-line reply of code that goes on past the reply limit without a last line.
std::string EndlessMultiLine(const char* code) {
    // A hyphen after the code says that more lines follow. Each line has 76 bytes (3 + 1 + 70 +
    // 2), and the loop runs until the reply is more than one whole line beyond kReplyLimit, so the
    // client meets the limit before it runs out of data.
    std::string reply;
    const std::string line = std::string(code) + "-" + std::string(70, 'm') + "\r\n";
    while (reply.size() <= kReplyLimit + line.size())
        reply += line;
    return reply;
}

class HostileSmtpServer : public testing::Test {
protected:
    // The peer's port is known before its script is started, so the client can be created first.
    // The memory reading comes last, so that only what the test itself causes is measured.
    void SetUp() override {
        ASSERT_EQ(EmlSmtpCreate(&client_, "127.0.0.1", peer_.Port()), EML_SUCCESS);
        EmlClientSetTimeout(client_, 2);
        memoryBefore_ = PeakMemoryKiB();
    }
    // The client is destroyed here, before the fixture's destructor reaches peer_. The memory
    // check runs after every test of the fixture, so none of them has to repeat it.
    void TearDown() override {
        EmlSmtpDestroy(&client_);
        EXPECT_LT(PeakMemoryKiB() - memoryBefore_, kMemoryGrowthLimitKiB);
    }

    // The length of the reply the client holds, 0 when it holds none.
    int32_t HeldReplyLength() {
        // Without a buffer the call reports the room needed, including the terminating NUL, which
        // is why one is subtracted.
        int32_t count = 1;
        EXPECT_EQ(EmlSmtpGetLastResponse(client_, nullptr, &count), EML_SUCCESS);
        return count - 1;
    }

    // The script for a successful connect: the greeting, then one command from the client and its
    // answer. Tests append their own steps to the returned peer and must do so before Start.
    ScriptedPeer& Greeted() {
        return peer_.Accept().Send("220 ready\r\n").Read().Send("250 hi\r\n");
    }

    ScriptedPeer peer_;
    EmlClient* client_ = nullptr;
    long memoryBefore_ = 0;
};

TEST_F(HostileSmtpServer, EndlessReplyLineFailsAtTheReplyLimit) {
    // The flood does not stop, so waiting would not end in a timeout; only the reply limit can end
    // the connect. Nothing of the oversized reply may be kept, hence the length of 0.
    peer_.Accept().Flood();
    peer_.Start();
    EXPECT_EQ(EmlSmtpConnect(client_), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    EXPECT_EQ(HeldReplyLength(), 0);
}

TEST_F(HostileSmtpServer, EndlessMultiLineReplyFailsAtTheReplyLimit) {
    // The peer stays connected and silent after its last line, so the error has to come from the
    // limit and not from a closed connection.
    peer_.Accept().Send(EndlessMultiLine("220")).Idle();
    peer_.Start();
    EXPECT_EQ(EmlSmtpConnect(client_), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    EXPECT_EQ(HeldReplyLength(), 0);
}

TEST_F(HostileSmtpServer, EndlessMultiLineReplyToACommandFailsTheSend) {
    EmlHandle* message = nullptr;
    ASSERT_EQ(EmlMsgCreate(&message), EML_SUCCESS);
    const EmlMailboxItem joe = {"joe@example.com", nullptr};
    ASSERT_EQ(EmlMsgAddAuthor(message, &joe), EML_SUCCESS);
    ASSERT_EQ(EmlMsgAddRecipient(message, &joe, RCPT_TO), EML_SUCCESS);
    // The additional Read takes the first command of the send, and its answer is the endless one.
    // The failure must reach the caller of EmlSmtpSendMessage as its result.
    Greeted().Read().Send(EndlessMultiLine("250")).Idle();
    peer_.Start();
    ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    EXPECT_EQ(EmlSmtpSendMessage(client_, message, nullptr, nullptr),
              EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    EmlHandleDestroy(&message);
}

TEST_F(HostileSmtpServer, UnaskedDataWithoutEndFailsTheNextCommand) {
    // The flood starts directly behind the answer to the client's first command. Connect has to
    // succeed on the complete reply it already has, and the surplus counts against the next
    // command.
    Greeted().Flood();
    peer_.Start();
    ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    EXPECT_EQ(EmlSmtpSendCommand(client_, "NOOP"), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
}

TEST_F(HostileSmtpServer, NulBytesInRepliesAreDropped) {
    // The lengths are given because the strings contain NUL bytes. The second reply even has one
    // after its last line; it belongs to no reply and must not spoil the answer to NOOP that
    // follows.
    peer_.Accept()
        .Send(std::string("220 re\0ady\r\n", 12))
        .Read()
        .Send(std::string("250-a\0\r\n250 \0b\r\n\0", 17))
        .Read()
        .Send(std::string("250 \0\0\0noop\r\n", 13))
        .ReadToClose();
    peer_.Start();
    ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    ASSERT_EQ(EmlSmtpSendCommand(client_, "NOOP"), EML_SUCCESS);
    // With a buffer, count comes back as the length without the terminating NUL, so it can be used
    // for substr directly. The 13 bytes sent contain three NULs, which leaves the 10 of the
    // expected reply.
    std::string held(64, '#');
    int32_t count = static_cast<int32_t>(held.size());
    ASSERT_EQ(EmlSmtpGetLastResponse(client_, held.data(), &count), EML_SUCCESS);
    EXPECT_EQ(held.substr(0, static_cast<size_t>(count)), "250 noop\r\n");
}

TEST_F(HostileSmtpServer, ResetAfterDataEndsTheSendWithASocketFailure) {
    const std::string attachment =
        testing::TempDir() + "velm_hostile_" + std::to_string(getpid()) + ".bin";
    // 4 MiB become more than 5 MiB in base64, while the peer reads only 64 KiB of the message
    // before the reset. Most of the data is therefore still unsent or unread when the connection
    // breaks.
    std::ofstream(attachment, std::ios::binary) << std::string(4 << 20, 'a');
    EmlHandle* message = nullptr;
    ASSERT_EQ(EmlMsgCreate(&message), EML_SUCCESS);
    const EmlMailboxItem joe = {"joe@example.com", nullptr};
    ASSERT_EQ(EmlMsgAddAuthor(message, &joe), EML_SUCCESS);
    ASSERT_EQ(EmlMsgAddRecipient(message, &joe, RCPT_TO), EML_SUCCESS);
    ASSERT_EQ(EmlMsgAddAttachment(message, attachment.c_str(), ATTACH_ENC_BASE64, nullptr, nullptr),
              EML_SUCCESS);
    std::remove(attachment.c_str());
    // The peer accepts sender, recipient and the start of the data, so the reset falls into the
    // message itself and not into the commands before it.
    Greeted()
        .Read()
        .Send("250 sender ok\r\n")
        .Read()
        .Send("250 recipient ok\r\n")
        .Read()
        .Send("354 go on\r\n")
        .ReadBytes(65536)
        .Reset();
    peer_.Start();
    ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    const int32_t result = EmlSmtpSendMessage(client_, message, nullptr, nullptr);
    // The reset meets the client while it sends (-2) or, at worst, while it waits (-6).
    EXPECT_TRUE(result == EML_ERROR_SOCKET_ERROR || result == EML_ERROR_CONNECTION_CLOSED)
        << result;
    EmlHandleDestroy(&message);
}

TEST_F(HostileSmtpServer, OneByteASecondIsReadWithinThePerWaitTimeout) {
    // The greeting has five bytes with a second after each, so its last byte arrives after about 4
    // seconds, twice the timeout of 2. It succeeds only because the timeout applies to each wait
    // and begins again with every byte.
    peer_.Accept();
    for (const char c : std::string("220\r\n"))
        peer_.Send(std::string(1, c)).Pause(1000);
    peer_.Read().Send("250 hi\r\n").ReadToClose();
    peer_.Start();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    // The lower bound shows that the client really waited for the final line feed and did not
    // accept the greeting early.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

TEST_F(HostileSmtpServer, BytesSlowerThanTheTimeoutEndInATimeout) {
    EmlClientSetTimeout(client_, 1);
    // The first byte arrives in time, but the next wait lasts 2.5 seconds against a timeout of 1.
    // The lone byte is not a reply, so nothing is held afterwards.
    peer_.Accept().Send("2").Pause(2500).Send("20 late\r\n").Idle();
    peer_.Start();
    EXPECT_EQ(EmlSmtpConnect(client_), EML_ERROR_TIMEOUT);
    EXPECT_EQ(HeldReplyLength(), 0);
}

TEST_F(HostileSmtpServer, GreetingThatNeverComesEndsInATimeout) {
    EmlClientSetTimeout(client_, 1);
    peer_.Accept().Idle();
    peer_.Start();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(EmlSmtpConnect(client_), EML_ERROR_TIMEOUT);
    // The bound is well above the timeout of 1 second to allow for a slow machine, yet low enough
    // to notice a client that ignores the setting.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

class HostilePop3Server : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(EmlPop3Create(&client_, "127.0.0.1", peer_.Port()), EML_SUCCESS);
        EmlClientSetTimeout(client_, 2);
        memoryBefore_ = PeakMemoryKiB();
    }
    void TearDown() override {
        EmlPop3Destroy(&client_);
        EXPECT_LT(PeakMemoryKiB() - memoryBefore_, kMemoryGrowthLimitKiB);
    }

    // The script up to a completed login: greeting, then an answer each for the user name and the
    // password. Further steps are added to the returned peer before LogIn starts it.
    ScriptedPeer& LoggedIn() {
        return peer_.Accept().Send("+OK hi\r\n").Read().Send("+OK\r\n").Read().Send("+OK in\r\n");
    }
    // Starts the peer and does the client's side of the LoggedIn script. It has to come after the
    // whole script is written, since Start is called here.
    void LogIn() {
        peer_.Start();
        ASSERT_EQ(EmlPop3Connect(client_), EML_SUCCESS);
        ASSERT_EQ(EmlPop3Login(client_, "user", "secret"), EML_SUCCESS);
    }

    ScriptedPeer peer_;
    EmlClient* client_ = nullptr;
    long memoryBefore_ = 0;
};

TEST_F(HostilePop3Server, EndlessGreetingFailsAtTheReplyLimit) {
    peer_.Accept().Flood();
    peer_.Start();
    EXPECT_EQ(EmlPop3Connect(client_), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
}

TEST_F(HostilePop3Server, EndlessStatusLineFailsAtTheReplyLimit) {
    // The status line begins like a valid answer but has no end, so the client must refuse it
    // without taking the number already visible as a result.
    LoggedIn().Read().Send("+OK 1 ").Flood();
    LogIn();
    int32_t count = 0;
    EXPECT_EQ(EmlPop3Stat(client_, &count, nullptr), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
}

TEST_F(HostilePop3Server, UnaskedDataWithoutEndFailsTheNextCommand) {
    LoggedIn().Flood();
    LogIn();
    EXPECT_EQ(EmlPop3Noop(client_), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
}

TEST_F(HostilePop3Server, NulBytesInARetrievedMessageAreDropped) {
    // The 31 bytes include a NUL in the subject and another in the body. Both values must come out
    // joined, as "ab" and "body", without being cut at the NUL.
    LoggedIn()
        .Read()
        .Send(std::string("+OK\r\nSubject: a\0b\r\n\r\nbo\0dy\r\n.\r\n", 31))
        .ReadToClose();
    LogIn();
    EmlHandle* message = nullptr;
    ASSERT_EQ(EmlPop3GetMessage(client_, &message, 1, RETRMSG_DEFAULT, nullptr, nullptr),
              EML_SUCCESS);
    char subject[16] = {};
    int32_t size = sizeof subject;
    EXPECT_EQ(EmlMsgGetSubject(message, subject, &size), EML_SUCCESS);
    EXPECT_STREQ(subject, "ab");
    char body[16] = {};
    // The size was overwritten by the previous call, so it is set again before it describes the
    // second buffer.
    size = sizeof body;
    EXPECT_EQ(EmlMsgGetTextualBody(message, body, &size, FORMAT_PLAIN, nullptr), EML_SUCCESS);
    EXPECT_STREQ(body, "body\r\n");
    EmlHandleDestroy(&message);
}

// A body line of a NUL and a dot is no end of the message: the message comes whole, and what
// follows it is the reply to the next command.
TEST_F(HostilePop3Server, NulBeforeADotDoesNotEndTheMessage) {
    // The s suffix makes a std::string that keeps the NUL. The end of the message has to be
    // recognised in the bytes as received; if the NUL were dropped first, the line would look like
    // the end line and the message would stop after "head".
    LoggedIn()
        .Read()
        .Send("+OK\r\nSubject: a\r\n\r\nhead\r\n\0.\r\ntail\r\n.\r\n"s)
        .Read()
        .Send("+OK 1 120\r\n")
        .ReadToClose();
    LogIn();
    EmlHandle* message = nullptr;
    ASSERT_EQ(EmlPop3GetMessage(client_, &message, 1, RETRMSG_DEFAULT, nullptr, nullptr),
              EML_SUCCESS);
    char body[32] = {};
    int32_t size = sizeof body;
    EXPECT_EQ(EmlMsgGetTextualBody(message, body, &size, FORMAT_PLAIN, nullptr), EML_SUCCESS);
    EXPECT_STREQ(body, "head\r\n.\r\ntail\r\n");
    EmlHandleDestroy(&message);
    // If the message had ended too early, the rest of it would be taken as the answer to LIST. The
    // value 120 shows that the connection is still in step.
    int32_t listed = 0;
    EXPECT_EQ(EmlPop3List(client_, 1, &listed), EML_SUCCESS);
    EXPECT_EQ(listed, 120);
}

// The bound is the largest message the engine holds; the tests lower it so that they need
// no stream of 2 GiB.
TEST_F(HostilePop3Server, RetrievalIsBoundedAtTheLargestMessage) {
    // The value is 2^31 - 2, so the length plus one for a terminating NUL still fits in an
    // int32_t.
    EXPECT_EQ(kRetrievalLimit, std::size_t{2147483646});
    EXPECT_EQ(velm::ClientAs<velm::Pop3Client>(client_)->RetrievalLimit(), kRetrievalLimit);
}

TEST_F(HostilePop3Server, EndlessRetrievalFailsAtTheBound) {
    LoggedIn().Read().Send("+OK\r\n").Flood();
    LogIn();
    // The limit of 4 MiB is set on this client only. It is far below the 64 MiB of growth that
    // TearDown allows, so a retrieval that ran past it for long would be noticed there as well.
    velm::ClientAs<velm::Pop3Client>(client_)->SetRetrievalLimit(std::size_t{4} << 20);
    EmlHandle* message = nullptr;
    EXPECT_EQ(EmlPop3GetMessage(client_, &message, 1, RETRMSG_DEFAULT, nullptr, nullptr),
              EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    EXPECT_EQ(message, nullptr);
}

// The bound counts the bytes received up to the end line: a reply of exactly that many
// bytes is whole, whatever came behind it in the same packet; one byte more is refused.
TEST_F(HostilePop3Server, RetrievalOfExactlyTheBoundIsWhole) {
    // The size is 5 + 1000 + 2 + 3 = 1010 bytes: status line, text, line break and end line. The
    // limit is set to exactly that, and the second reply has 1011.
    const std::string reply = "+OK\r\n" + std::string(1000, 'x') + "\r\n.\r\n";
    LoggedIn()
        .Read()
        .Send(reply + "+OK stray\r\n")
        .Read()
        .Send("+OK\r\n" + std::string(1001, 'x') + "\r\n.\r\n")
        .ReadToClose();
    LogIn();
    auto* pop3 = velm::ClientAs<velm::Pop3Client>(client_);
    pop3->SetRetrievalLimit(reply.size());
    std::string text;
    EXPECT_EQ(pop3->Retrieve(1, false, false, text), EML_SUCCESS);
    // The status line and the end line count towards the limit but are not part of the text, which
    // has 1002 bytes.
    EXPECT_EQ(text, std::string(1000, 'x') + "\r\n");
    EXPECT_EQ(pop3->Retrieve(2, false, false, text), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
}

TEST_F(HostilePop3Server, AnnouncedSizeTakesNoMemoryBeforeTheBytesCome) {
    // The announced size is above kRetrievalLimit and does not fit in an int32_t, yet the small
    // message is accepted: only the bytes that arrive count, not the number in the status line.
    LoggedIn()
        .Read()
        .Send("+OK 4000000000 octets\r\nSubject: small\r\n\r\nbody\r\n.\r\n")
        .ReadToClose();
    LogIn();
    EmlHandle* message = nullptr;
    ASSERT_EQ(EmlPop3GetMessage(client_, &message, 1, RETRMSG_DEFAULT, nullptr, nullptr),
              EML_SUCCESS);
    char body[16] = {};
    int32_t size = sizeof body;
    EXPECT_EQ(EmlMsgGetTextualBody(message, body, &size, FORMAT_PLAIN, nullptr), EML_SUCCESS);
    EXPECT_STREQ(body, "body\r\n");
    EmlHandleDestroy(&message);
}

TEST_F(HostilePop3Server, ResetDuringARetrievalEndsItWithoutAMessage) {
    // The reset comes in the middle of a line, before any end line. The half that did arrive must
    // not be handed out as a message, so the pointer stays null.
    LoggedIn().Read().Send("+OK\r\nSubject: cut\r\n\r\nthe first half").Reset();
    LogIn();
    EmlHandle* message = nullptr;
    const int32_t result =
        EmlPop3GetMessage(client_, &message, 1, RETRMSG_DEFAULT, nullptr, nullptr);
    EXPECT_TRUE(result == EML_ERROR_SOCKET_ERROR || result == EML_ERROR_CONNECTION_CLOSED)
        << result;
    EXPECT_EQ(message, nullptr);
}

TEST_F(HostilePop3Server, GreetingThatNeverComesEndsInATimeout) {
    // This replaces the 2 seconds from SetUp and keeps the test short.
    EmlClientSetTimeout(client_, 1);
    peer_.Accept().Idle();
    peer_.Start();
    EXPECT_EQ(EmlPop3Connect(client_), EML_ERROR_TIMEOUT);
}

} // namespace
} // namespace velm
