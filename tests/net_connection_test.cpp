/*
 * Tests NetConnection over real loopback TCP against a ScriptedPeer, which plays the server from a
 * queued list of steps. A test that talks to the peer queues its steps first, then starts it and
 * connects, mostly through Open(), and only then sends or receives. Outcomes are read from the
 * returned code and from state the connection keeps, such as the reply held, the last error and
 * the connected flag. Where packet boundaries or arrival order matter, the script pauses or waits
 * on a condition the client side sets. Progress callbacks record their arguments in a ProgressLog
 * handed over as the context pointer.
 */
#include "net_connection.h"

#include "servers/scripted_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace velm {
namespace {

using std::chrono::milliseconds;
using test::ScriptedPeer;

class NetConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        connection.SetServerAddress("127.0.0.1");
        // The peer has its port as soon as it is constructed, so the client can be pointed at it
        // before Start().
        connection.SetServerPort(peer.Port());
        connection.SetTimeout(5);
    }

    // The tests queue the peer's steps before calling this, since it starts the script and
    // connects at once.
    void Open() {
        peer.Start();
        ASSERT_EQ(connection.OpenSocket(), EML_SUCCESS);
        ASSERT_TRUE(connection.IsConnected());
    }

    // The placeholder keeps an absent reply apart from an empty one, and shows up readably in a
    // failed comparison.
    std::string ReplyText() const { return connection.Reply().value_or("<absent>"); }

    // Declared before the connection and therefore destroyed after it, so the peer outlives the
    // client that talks to it.
    ScriptedPeer peer;
    // Port 0 is only a placeholder; SetUp() puts the peer's port in its place.
    NetConnection connection{0};
};

// Progress calls seen by the callbacks below, as (done, total) pairs.
struct ProgressLog {
    std::vector<std::pair<int32_t, int32_t>> calls;
    // The default is an index no log reaches, so a callback answers 1 every time unless a test
    // sets this.
    std::size_t abortAtCall = SIZE_MAX; // answer 0 on this call (counted from 0)
};

// The call is logged before the answer is chosen, so its own index is size() - 1. With abortAtCall
// = 1 the first call answers 1 and the second 0, which asks the connection to stop.
int32_t LogSend(EmlClient*, int32_t sent, int32_t total, void* context) {
    auto* log = static_cast<ProgressLog*>(context);
    log->calls.emplace_back(sent, total);
    return log->calls.size() - 1 == log->abortAtCall ? 0 : 1;
}

// Receiving has no known total, so the second half of each pair is a fixed 0.
int32_t LogReceive(EmlClient*, int32_t received, void* context) {
    auto* log = static_cast<ProgressLog*>(context);
    log->calls.emplace_back(received, 0);
    return log->calls.size() - 1 == log->abortAtCall ? 0 : 1;
}

// The pause puts "\r" and "\n" in different packets, so a search of each packet alone would miss
// the terminator. Bytes that arrive behind the terminator stay in the reply.
TEST_F(NetConnectionTest, FindsTerminatorSplitAcrossPacketsAndKeepsWhatFollows) {
    peer.Accept().Send("+OK one\r").Pause(50).Send("\nand more").Idle();
    Open();
    ASSERT_EQ(connection.ReceiveUntil({.terminator = "\r\n"}), EML_SUCCESS);
    EXPECT_EQ(ReplyText(), "+OK one\r\nand more");
}

TEST_F(NetConnectionTest, TellsWhereTheTerminatorBegins) {
    peer.Accept().Send("+OK\r\na\r\n.").Pause(50).Send("\r\nmore").Pause(50).Send("x").Idle();
    Open();
    ASSERT_EQ(connection.ReceiveUntil({.terminator = "\r\n.\r\n"}), EML_SUCCESS);
    EXPECT_EQ(ReplyText(), "+OK\r\na\r\n.\r\nmore");
    // "+OK\r\n" fills offsets 0 to 4 and "a" is at 5, so the terminator begins at 6: the line end
    // after "a" is also its first two bytes.
    EXPECT_EQ(connection.TerminatorAt(), 6u);
    // A receive without terminator clears the position. It needs the late "x"; had that come with
    // the earlier packet, nothing would be left to receive here.
    ASSERT_EQ(connection.ReceiveUntil({}), EML_SUCCESS);
    EXPECT_EQ(connection.TerminatorAt(), std::string::npos);
}

TEST_F(NetConnectionTest, WithoutTerminatorEndsAfterOneReceive) {
    peer.Accept().Send("no line end").Idle();
    Open();
    ASSERT_EQ(connection.ReceiveUntil({}), EML_SUCCESS);
    EXPECT_EQ(ReplyText(), "no line end");
}

// Covers a NUL inside a packet and one at its start. The explicit lengths are needed because a
// std::string built from a bare literal would end at the first NUL.
TEST_F(NetConnectionTest, DropsNulBytesAndKeepsTheBytesAfterThem) {
    peer.Accept().Send(std::string("a\0b", 3)).Pause(50).Send(std::string("\0c\r\n", 4)).Idle();
    Open();
    ASSERT_EQ(connection.ReceiveUntil({.terminator = "\r\n"}), EML_SUCCESS);
    EXPECT_EQ(ReplyText(), "abc\r\n");
}

TEST_F(NetConnectionTest, TimesOutWhenTheServerStaysSilent) {
    peer.Accept().Idle();
    Open();
    struct Row {
        const char* name;
        int32_t seconds;
        milliseconds atLeast;
    };
    // Both rows use the same connection, which works because a time-out leaves it open. The
    // accepted waits are 0 to 900 ms for the first row and 950 to 1850 ms for the second, leaving
    // room for timer rounding and a busy machine.
    for (const Row& row : {Row{"time-out 0 polls", 0, milliseconds(0)},
                           Row{"time-out 1 waits a second", 1, milliseconds(950)}}) {
        SCOPED_TRACE(row.name);
        connection.SetTimeout(row.seconds);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(connection.ReceiveUntil({.terminator = "\r\n"}), EML_ERROR_TIMEOUT);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, row.atLeast);
        EXPECT_LT(waited, row.atLeast + milliseconds(900));
        EXPECT_FALSE(connection.Reply().has_value());
        EXPECT_EQ(connection.LastError(), EML_ERROR_TIMEOUT);
        EXPECT_TRUE(connection.IsConnected());
    }
}

TEST_F(NetConnectionTest, NegativeTimeOutKeepsTheOldOne) {
    connection.SetTimeout(7);
    connection.SetTimeout(-3);
    EXPECT_EQ(connection.Timeout(), 7);
}

// The half line is not offered as a reply. IsConnected() stays true because the peer's close does
// not clear the flag, unlike an abort from a progress callback.
TEST_F(NetConnectionTest, CloseInMidReplyIsReportedAndLeavesTheFlagSet) {
    peer.Accept().Send("250-half a repl").Close();
    Open();
    EXPECT_EQ(connection.ReceiveUntil({.terminator = "\r\n"}), EML_ERROR_CONNECTION_CLOSED);
    EXPECT_FALSE(connection.Reply().has_value());
    EXPECT_TRUE(connection.IsConnected());
}

// Open() is not called here. Sending and receiving fail without a socket, while closing one that
// was never opened counts as success.
TEST_F(NetConnectionTest, RefusesToWorkWithoutConnection) {
    EXPECT_EQ(connection.SendText("NOOP\r\n", false), EML_ERROR_FAILED);
    EXPECT_EQ(connection.ReceiveUntil({.terminator = "\r\n"}), EML_ERROR_FAILED);
    EXPECT_EQ(connection.LastError(), EML_ERROR_FAILED);
    EXPECT_EQ(connection.CloseSocket(), EML_SUCCESS);
}

TEST_F(NetConnectionTest, DiscardsUnaskedDataBeforeEachCommand) {
    std::atomic<bool> firstRead{false};
    // Holding "late" back until the first reply has been read keeps the two from arriving
    // together, which would put "late" into the first reply.
    peer.Accept().Send("first\r\n").Until([&] { return firstRead.load(); }).Send("late\r\n");
    peer.Read().Send("answer\r\n").Idle();
    Open();
    ASSERT_EQ(connection.ReceiveUntil({.terminator = "\r\n"}), EML_SUCCESS);
    EXPECT_EQ(ReplyText(), "first\r\n");
    firstRead = true;
    // Four steps are accept, send "first", the wait and send "late". Sending NEXT any sooner could
    // let "late" arrive after the discard and be taken for the answer.
    ASSERT_TRUE(peer.WaitForSteps(4));
    std::this_thread::sleep_for(milliseconds(50)); // "late" is on its way to the client
    ASSERT_EQ(connection.SendText("NEXT\r\n", false), EML_SUCCESS);
    ASSERT_EQ(connection.ReceiveUntil({.terminator = "\r\n"}), EML_SUCCESS);
    EXPECT_EQ(ReplyText(), "answer\r\n");
}

TEST_F(NetConnectionTest, EndlessReplyStopsAtTheLimit) {
    peer.Accept().Flood();
    Open();
    EXPECT_EQ(connection.ReceiveUntil({.terminator = "\r\n"}),
              EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    EXPECT_FALSE(connection.Reply().has_value());
}

TEST_F(NetConnectionTest, DrainDiscardsUpToTheLimitAndRefusesMore) {
    struct Row {
        const char* name;
        std::size_t unasked;
        int32_t result;
    };
    // Each row has its own server and client, so bytes left over from one cannot reach the other.
    for (const Row& row :
         {Row{"just under the limit", kReplyLimit - 100, EML_SUCCESS},
          Row{"more than the limit", kReplyLimit + 100, EML_ERROR_UNEXPECTED_SERVER_RESPONSE}}) {
        SCOPED_TRACE(row.name);
        ScriptedPeer server;
        server.Accept().Send(std::string(row.unasked, 'u')).Read().Send("ok\r\n").Idle();
        server.Start();
        NetConnection client(server.Port());
        client.SetServerAddress("127.0.0.1");
        ASSERT_EQ(client.OpenSocket(), EML_SUCCESS);
        ASSERT_TRUE(server.WaitForSteps(2)); // all of it is on its way to the client
        std::this_thread::sleep_for(milliseconds(50));
        ASSERT_EQ(client.SendText("NOOP\r\n", false), row.result);
        // The refused send leaves no answer to wait for, so the row ends here.
        if (row.result != EML_SUCCESS) continue;
        ASSERT_EQ(client.ReceiveUntil({.terminator = "\r\n"}), EML_SUCCESS);
        EXPECT_EQ(client.Reply(), "ok\r\n");
    }
}

// Text goes out in chunks of 32768 bytes, with a call before each chunk giving the bytes sent so
// far and one more at the end. 70000 bytes make chunks of 32768, 32768 and 4464, hence calls at 0,
// 32768, 65536 and 70000.
TEST_F(NetConnectionTest, SendsInChunksWithProgressBeforeEachAndAtTheEnd) {
    struct Row {
        const char* name;
        std::size_t size;
        std::vector<std::pair<int32_t, int32_t>> calls;
    };
    const Row rows[] = {
        {"exactly one chunk", 32768, {{0, 32768}, {32768, 32768}}},
        {"one byte more", 32769, {{0, 32769}, {32768, 32769}, {32769, 32769}}},
        {"three chunks", 70000, {{0, 70000}, {32768, 70000}, {65536, 70000}, {70000, 70000}}},
    };
    peer.Accept();
    for (const Row& row : rows)
        peer.ReadBytes(row.size);
    peer.Idle();
    Open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProgressLog log;
        connection.SetSendProgress(&LogSend, &log);
        ASSERT_EQ(connection.SendText(std::string(row.size, 'm'), true), EML_SUCCESS);
        EXPECT_EQ(log.calls, row.calls);
    }
    // One step for the accept plus one ReadBytes per row. Received() is checked only after these,
    // and it adds up the bytes of all rows.
    ASSERT_TRUE(peer.WaitForSteps(1 + std::size(rows)));
    EXPECT_EQ(peer.Received().size(), 32768u + 32769u + 70000u);
}

TEST_F(NetConnectionTest, ReportsNoProgressWithoutTheFlagOrForEmptyText) {
    peer.Accept().ReadBytes(3).Idle();
    Open();
    ProgressLog log;
    // The setter returns the callback it replaces: none here, and LogSend when it is cleared at
    // the end.
    EXPECT_EQ(connection.SetSendProgress(&LogSend, &log), nullptr);
    EXPECT_EQ(connection.SendText("", true), EML_SUCCESS);
    EXPECT_EQ(connection.SendText(std::nullopt, true), EML_SUCCESS);
    EXPECT_EQ(connection.SendText("abc", false), EML_SUCCESS);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(connection.SetSendProgress(nullptr, nullptr), &LogSend);
}

// Call 0 lets the first 32768 bytes go; call 1 answers 0 before the remaining 7232, so the peer
// gets exactly one chunk and then sees the close.
TEST_F(NetConnectionTest, AbortBeforeAChunkClosesTheSocket) {
    peer.Accept().ReadToClose();
    Open();
    ProgressLog log;
    log.abortAtCall = 1;
    connection.SetSendProgress(&LogSend, &log);
    EXPECT_EQ(connection.SendText(std::string(40000, 'a'), true), EML_ERROR_OPERATION_CANCELLED);
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ(peer.Finish().size(), 32768u);
    EXPECT_TRUE(peer.ClientClosed());
}

// Ten bytes are one chunk, so call 1 is the closing report. Everything has been sent by then, and
// its 0 neither fails the send nor closes the socket.
TEST_F(NetConnectionTest, AbortAskedAtTheEndOfASendIsIgnored) {
    peer.Accept().ReadBytes(10).Idle();
    Open();
    ProgressLog log;
    log.abortAtCall = 1;
    connection.SetSendProgress(&LogSend, &log);
    EXPECT_EQ(connection.SendText(std::string(10, 'a'), true), EML_SUCCESS);
    EXPECT_TRUE(connection.IsConnected());
}

// Atomic because the peer's script polls it while the client's callback raises it. It outlives a
// single test, so the test that uses it resets it first.
std::atomic<int> receiveCalls{0};

int32_t CountReceive(EmlClient* client, int32_t received, void* context) {
    ++receiveCalls;
    return LogReceive(client, received, context);
}

TEST_F(NetConnectionTest, ReceiveProgressBeforeEachWaitAndAtTheEnd) {
    // Each piece goes out once the client waits for it, so it arrives as a packet of its own.
    receiveCalls = 0;
    peer.Accept().Until([] { return receiveCalls >= 1; }).Send("ab");
    peer.Until([] { return receiveCalls >= 2; }).Send("cd\r\n").Idle();
    Open();
    ProgressLog log;
    connection.SetReceiveProgress(&CountReceive, &log);
    ASSERT_EQ(connection.ReceiveUntil({.terminator = "\r\n", .reportProgress = true}), EML_SUCCESS);
    // The call at 0 releases "ab", the call at 2 releases "cd\r\n", and 2 + 4 gives the closing
    // call at 6. Had both pieces come in one packet, the middle call would be missing.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 0}, {2, 0}, {6, 0}};
    EXPECT_EQ(log.calls, expected);
}

// Call 0 lets the wait begin; call 1, after "ab" has arrived, cancels. The two bytes already
// received are dropped with the socket.
TEST_F(NetConnectionTest, AbortFromReceiveProgressClosesTheSocket) {
    peer.Accept().Send("ab").ReadToClose();
    Open();
    ProgressLog log;
    log.abortAtCall = 1;
    connection.SetReceiveProgress(&LogReceive, &log);
    EXPECT_EQ(connection.ReceiveUntil({.terminator = "\r\n", .reportProgress = true}),
              EML_ERROR_OPERATION_CANCELLED);
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_FALSE(connection.Reply().has_value());
    peer.Finish();
    EXPECT_TRUE(peer.ClientClosed());
}

TEST_F(NetConnectionTest, AppendingGoesOnWithTheReplyHeld) {
    std::atomic<bool> firstRead{false};
    // The second line waits until the first has been read, so that it can only come in through the
    // appending call. Without append, a receive starts a new reply in place of the old one.
    peer.Accept().Send("250-a\r\n").Until([&] { return firstRead.load(); }).Send("250 b\r\n");
    peer.Idle();
    Open();
    ASSERT_EQ(connection.ReceiveUntil({.terminator = "\r\n"}), EML_SUCCESS);
    firstRead = true;
    ASSERT_EQ(connection.ReceiveUntil({.terminator = "\r\n", .append = true}), EML_SUCCESS);
    EXPECT_EQ(ReplyText(), "250-a\r\n250 b\r\n");
}

TEST_F(NetConnectionTest, FirstLineCanEndTheReplyEarly) {
    peer.Accept().Send("-ERR no such message\r\n").Idle();
    Open();
    // The full terminator never comes, so without the first-line check this receive would run into
    // the five-second time-out.
    const ReceiveRule rule{.terminator = "\r\n.\r\n",
                           .endsAtFirstLine = [](std::string_view line) { return line[0] == '-'; }};
    ASSERT_EQ(connection.ReceiveUntil(rule), EML_SUCCESS);
    EXPECT_EQ(ReplyText(), "-ERR no such message\r\n");
}

TEST_F(NetConnectionTest, PortKeepsItsLowSixteenBits) {
    peer.Accept().Send("hi\r\n").Idle();
    // Adding 65536 changes only bits above the low sixteen: for port 5000, 70536 is cut back to
    // 5000.
    connection.SetServerPort(65536u + peer.Port());
    EXPECT_EQ(connection.ServerPort(), peer.Port());
    Open();
    EXPECT_EQ(connection.ReceiveUntil({.terminator = "\r\n"}), EML_SUCCESS);
}

TEST_F(NetConnectionTest, ResolvesHostNamesAndReportsFailures) {
    peer.Accept().Idle();
    peer.Start();
    connection.SetServerAddress("localhost");
    EXPECT_EQ(connection.OpenSocket(), EML_SUCCESS);

    // The connection to "localhost" is still open at this point. A failed OpenSocket() does not
    // leave it in use, as the flag is false afterwards.
    connection.SetServerAddress("");
    EXPECT_EQ(connection.OpenSocket(), EML_ERROR_RESOLVE_HOST_FAILED);
    EXPECT_FALSE(connection.IsConnected());
    connection.SetServerAddress(std::nullopt);
    EXPECT_EQ(connection.OpenSocket(), EML_ERROR_RESOLVE_HOST_FAILED);
}

TEST_F(NetConnectionTest, RefusedConnectionIsASocketError) {
    uint16_t closedPort = 0;
    {
        ScriptedPeer gone; // its port is free again once it is destroyed
        closedPort = gone.Port();
    }
    connection.SetServerPort(closedPort);
    EXPECT_EQ(connection.OpenSocket(), EML_ERROR_SOCKET_ERROR);
    EXPECT_FALSE(connection.IsConnected());
}

TEST_F(NetConnectionTest, UnaskedFloodLeavesNoOldReplyBehind) {
    // The reply held answered an earlier command; after the flood it explains nothing.
    peer.Accept().Send("250 ok\r\n").Pause(50).Send(std::string(kReplyLimit + 100, 'u')).Idle();
    Open();
    ASSERT_EQ(connection.ReceiveUntil({.terminator = "\r\n"}), EML_SUCCESS);
    // Confirms that a reply was held, so its absence at the end must come from the failed send.
    ASSERT_EQ(ReplyText(), "250 ok\r\n");
    ASSERT_TRUE(peer.WaitForSteps(3));
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(connection.SendText("NOOP\r\n", false), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    EXPECT_EQ(ReplyText(), "<absent>");
}

TEST_F(NetConnectionTest, RefusedConnectionKeepsTheSystemsAccountOfIt) {
    uint16_t closedPort = 0;
    {
        ScriptedPeer gone;
        closedPort = gone.Port();
    }
    connection.SetServerPort(closedPort);
    EXPECT_EQ(connection.SystemError(), std::nullopt);
    ASSERT_EQ(connection.OpenSocket(), EML_ERROR_SOCKET_ERROR);
    // The text names the operation, the address and the port, followed by the system's own wording
    // for the error.
    EXPECT_EQ(connection.SystemError(),
              "connect to 127.0.0.1 port " + std::to_string(closedPort) + ": Connection refused");
}

TEST_F(NetConnectionTest, FailedLookupKeepsTheResolversAccountOfIt) {
    connection.SetServerAddress(""); // refused by the resolver without asking anyone
    ASSERT_EQ(connection.OpenSocket(), EML_ERROR_RESOLVE_HOST_FAILED);
    const std::optional<std::string> why = connection.SystemError();
    ASSERT_TRUE(why.has_value());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The address is empty, hence the space before the colon. The resolver's wording varies
    // between systems, so the next check asks only that some text follows.
    EXPECT_EQ(why->rfind("look up : ", 0), 0u) << *why;
    EXPECT_GT(why->size(), std::string("look up : ").size());
}

TEST_F(NetConnectionTest, ResetConnectionKeepsTheSystemsAccountOfIt) {
    // The peer resets only once the client has spoken, so the reset never races the connect.
    peer.Accept().Read().Reset();
    Open();
    ASSERT_EQ(connection.SendText("NOOP\r\n", false), EML_SUCCESS);
    peer.Finish();
    // A reset is a socket error with a system text, whereas an orderly close in mid-reply gives
    // EML_ERROR_CONNECTION_CLOSED.
    EXPECT_EQ(connection.ReceiveUntil({.terminator = "\r\n"}), EML_ERROR_SOCKET_ERROR);
    EXPECT_EQ(connection.SystemError(), "receive from 127.0.0.1 port " +
                                            std::to_string(peer.Port()) +
                                            ": Connection reset by peer");
}

// The text survives successful calls and goes with the next failure. Sending without a connection
// fails before any system call could be blamed, so nothing takes its place.
TEST_F(NetConnectionTest, SystemErrorBelongsToTheLastFailureOnly) {
    uint16_t closedPort = 0;
    {
        ScriptedPeer gone;
        closedPort = gone.Port();
    }
    connection.SetServerPort(closedPort);
    ASSERT_EQ(connection.OpenSocket(), EML_ERROR_SOCKET_ERROR);
    connection.SetTimeout(3); // a success leaves it
    EXPECT_TRUE(connection.SystemError().has_value());
    // A failure of another cause replaces it.
    EXPECT_EQ(connection.SendText("NOOP\r\n", false), EML_ERROR_FAILED);
    EXPECT_EQ(connection.SystemError(), std::nullopt);
}

TEST_F(NetConnectionTest, LocalAddressLiteralNamesThisEnd) {
    std::string literal;
    EXPECT_EQ(connection.LocalAddressLiteral(literal), EML_ERROR_FAILED); // not connected
    peer.Accept().Idle();
    Open();
    ASSERT_EQ(connection.LocalAddressLiteral(literal), EML_SUCCESS);
    EXPECT_EQ(literal, "[127.0.0.1]");
}

TEST_F(NetConnectionTest, ServerThatStopsReadingTimesTheSendOut) {
    peer.Accept().Idle();
    Open();
    connection.SetTimeout(1);
    // 64 << 20 is 67108864 bytes, far more than the socket buffers on both ends take while the
    // peer reads nothing, so the send has to stall.
    const std::string huge(64 << 20, 'z');
    EXPECT_EQ(connection.SendText(huge, false), EML_ERROR_TIMEOUT);
}

TEST_F(NetConnectionTest, ConnectThatIsNeverAnsweredTimesOut) {
    // A listener whose queue is full drops further connection requests unanswered.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    // With a backlog of 0, Linux still queues one finished connection. Nothing here accepts it, so
    // the filler keeps the queue full for as long as it lives.
    ASSERT_EQ(::listen(listener, 0), 0);
    // The bind left the port at 0 for the system to choose; this reads back the one it picked.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    NetConnection filler(ntohs(address.sin_port));
    filler.SetServerAddress("127.0.0.1");
    ASSERT_EQ(filler.OpenSocket(), EML_SUCCESS);

    connection.SetServerPort(ntohs(address.sin_port));
    connection.SetTimeout(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connection.OpenSocket(), EML_ERROR_TIMEOUT);
    // The bound stays below two seconds, so a connect that waited out the one-second time-out
    // twice would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1900));
    EXPECT_FALSE(connection.IsConnected());
    ::close(listener);
}

} // namespace
} // namespace velm
