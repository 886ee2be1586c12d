// The POP3 client against a scripted peer: what no real server does on demand.
#include "client_api.h"
#include "pop3_client.h"

#include "servers/scripted_peer.h"

#include <velm/pop3.h>
#include <velm/query.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace velm {
namespace {

using test::ScriptedPeer;

// Pairs one client with one scripted peer on the loopback address. A test queues the peer's steps,
// starts the peer, drives the client and, where it matters, compares the commands that Sent()
// returns.
class Pop3PeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(EmlPop3Create(&client_, "127.0.0.1", peer_.Port()), EML_SUCCESS);
        EmlClientSetTimeout(client_, 5);
        pop3_ = velm::ClientAs<velm::Pop3Client>(client_);
    }
    // The client goes first, because its closing connection is what lets a ReadToClose() step end;
    // only then is the peer asked whether its script failed.
    void TearDown() override {
        if (client_) EmlPop3Destroy(&client_);
        EXPECT_EQ(peer_.Failure(), "");
    }

    // A peer that greets and takes USER and PASS.
    ScriptedPeer& LoggedIn() {
        // Nothing runs yet. The steps wait for Login() to start the peer, and the returned
        // reference lets a test append what follows the login.
        return peer_.Accept().Send("+OK hi\r\n").Read().Send("+OK\r\n").Read().Send("+OK in\r\n");
    }
    // Call it after the script is complete. A failed ASSERT leaves only this helper, so the test
    // body would still go on.
    void Login() {
        peer_.Start();
        ASSERT_EQ(EmlPop3Connect(client_), EML_SUCCESS);
        ASSERT_EQ(EmlPop3Login(client_, "u", "p"), EML_SUCCESS);
    }
    // Ends the conversation and returns all the client sent. Destroying the client closes the
    // connection that the peer is reading, and it also ends the life of the object behind pop3_,
    // so this belongs at the end of a test.
    std::string Sent() {
        if (client_) EmlPop3Destroy(&client_);
        return peer_.Finish();
    }

    ScriptedPeer peer_;
    EmlClient* client_ = nullptr;
    // A typed view of client_ for the calls the C interface does not offer. It owns nothing.
    Pop3Client* pop3_ = nullptr;
};

TEST_F(Pop3PeerTest, CredentialsWithLineBreaksAreRefusedBeforeAnythingIsSent) {
    // Connecting succeeds although the greeting is negative, so the refusals below come from the
    // argument checks.
    peer_.Accept().Send("-ERR the greeting is not examined\r\n").ReadToClose();
    peer_.Start();
    ASSERT_EQ(EmlPop3Connect(client_), EML_SUCCESS);
    // Sent as it is, this user name would put a second command, DELE 1, on the wire. A lone CR or
    // LF is refused as well, and a bad password stops the USER command too.
    EXPECT_EQ(EmlPop3Login(client_, "u\r\nDELE 1", "p"), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlPop3Login(client_, "u", "p\nQUIT"), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlPop3Login(client_, "u", "p\r"), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlPop3Login(client_, nullptr, "p"), EML_ERROR_FAILED);
    EXPECT_EQ(Sent(), "");
}

TEST_F(Pop3PeerTest, RefusedUserAndPassword) {
    // Scripts two logins on one connection. The first fails at USER, so no PASS follows it; the
    // second gets past USER and fails at PASS, which alone counts as failed authentication. That
    // is why USER appears twice and PASS once in the bytes sent.
    peer_.Accept().Send("+OK\r\n").Read().Send("-ERR who\r\n").Read().Send("+OK\r\n");
    peer_.Read().Send("-ERR [AUTH] no\r\n").ReadToClose();
    peer_.Start();
    ASSERT_EQ(EmlPop3Connect(client_), EML_SUCCESS);
    EXPECT_EQ(EmlPop3Login(client_, "u", "p"), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    EXPECT_EQ(EmlPop3Login(client_, "u", "p"), EML_ERROR_AUTHENTICATION_FAILED);
    EXPECT_FALSE(pop3_->StageFlag());
    EXPECT_EQ(Sent(), "USER u\r\nUSER u\r\nPASS p\r\n");
}

TEST_F(Pop3PeerTest, NegativeStatusEndsTheRetrievalAtOnce) {
    LoggedIn().Read().Send("-ERR no such message\r\n").ReadToClose();
    Login();
    // A client that waited for an end-of-message line after -ERR would now run far past the
    // two-second limit checked below.
    EmlClientSetTimeout(client_, 30);
    const auto start = std::chrono::steady_clock::now();
    std::string text;
    // Asking for headers only turns into TOP with 0 body lines instead of RETR.
    EXPECT_EQ(pop3_->Retrieve(7, true, false, text), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(Sent(), "USER u\r\nPASS p\r\nTOP 7 0\r\n");
}

TEST_F(Pop3PeerTest, BytesBeyondTheEndOfTheMessageNeverJoinIt) {
    // One send carries the message, its end line and a stray reply, so the client can receive them
    // together. The stuffed line "..x" must come out as ".x", and "+OK stray" must not be taken as
    // the answer to the next command.
    LoggedIn()
        .Read()
        .Send("+OK\r\nA: b\r\n\r\n..x\r\n.\r\n+OK stray\r\n")
        .Read()
        .Send("+OK 1 5\r\n")
        .ReadToClose();
    Login();
    std::string text;
    ASSERT_EQ(pop3_->Retrieve(1, false, false, text), EML_SUCCESS);
    EXPECT_EQ(text, "A: b\r\n\r\n.x\r\n");
    EXPECT_FALSE(pop3_->Reply().has_value());
    int32_t size = 0;
    ASSERT_EQ(EmlPop3List(client_, 1, &size), EML_SUCCESS); // the stray line was discarded
    EXPECT_EQ(size, 5);
}

TEST_F(Pop3PeerTest, AnnouncedSizeIsOnlyAHint) {
    const std::string body(100000, 'x');
    // The first size is above the int32_t range and far too large for the text; the second, 3, is
    // far too small for 100000 bytes. Both messages must still end at their dot line. The pauses
    // let the status line arrive ahead of the text.
    LoggedIn()
        .Read()
        .Send("+OK 4000000000 octets\r\n")
        .Pause(20)
        .Send("A: b\r\n\r\nshort\r\n.\r\n")
        .Read()
        .Send("+OK 3 octets\r\n")
        .Pause(20)
        .Send(body + "\r\n.\r\n")
        .ReadToClose();
    Login();
    std::string text;
    ASSERT_EQ(pop3_->Retrieve(1, false, false, text), EML_SUCCESS);
    EXPECT_EQ(text, "A: b\r\n\r\nshort\r\n");
    ASSERT_EQ(pop3_->Retrieve(2, false, false, text), EML_SUCCESS);
    // Compared inside EXPECT_TRUE so that a failure does not print the whole body.
    EXPECT_TRUE(text == body + "\r\n");
}

// Context of the callback below. A filled list also marks that the nested calls have been made.
struct NestedCalls {
    std::vector<int32_t> results;
};

// Tries fourteen calls on the busy client during its first progress report and keeps their
// results. Returning 1 lets the retrieval go on.
int32_t CallBackIntoTheClient(EmlClient* client, int32_t, void* context) {
    auto* nested = static_cast<NestedCalls*>(context);
    if (!nested->results.empty()) return 1;
    // Destroying takes the address of a handle and clears it on success, so a copy is offered and
    // compared afterwards.
    EmlClient* copy = client;
    int32_t count = 0;
    int32_t size = 0;
    EmlUniqueIdRecord record{1, {}};
    EmlHandle* message = nullptr;
    nested->results = {
        EmlPop3Connect(client),
        EmlPop3Login(client, "other", "secret"),
        EmlPop3Noop(client),
        EmlPop3Stat(client, &count, &size),
        EmlPop3List(client, 1, &size),
        EmlPop3Uidl(client, &record),
        EmlPop3GetMessage(client, &message, 2, RETRMSG_DEFAULT, &CallBackIntoTheClient, context),
        EmlPop3GetMessage(client, &message, 2, RETRMSG_DEFAULT, nullptr, nullptr),
        EmlPop3Dele(client, 1),
        EmlPop3Rset(client),
        EmlClientSetTimeout(client, 99),
        EmlClientSetInterruptCheck(client, nullptr, nullptr),
        EmlClientDisconnect(client),
        EmlPop3Destroy(&copy),
    };
    // An extra entry makes the list longer than the fourteen results the test expects, so a
    // changed handle or a handed-out message fails there.
    if (copy != client || message != nullptr) nested->results.push_back(0);
    return 1;
}

// A retrieval in progress owns its client: calls on it from its own progress callback are
// refused with -5 and change nothing, and the retrieval goes on to its end.
TEST_F(Pop3PeerTest, CallsFromTheProgressCallbackOnItsOwnClientAreRefused) {
    // The pause splits the message in the middle of its header, so progress can be reported while
    // the retrieval is still unfinished.
    LoggedIn()
        .Read()
        .Send("+OK\r\nSubject: a\r\n")
        .Pause(50)
        .Send("\r\nbody\r\n.\r\n")
        .ReadToClose();
    Login();
    // Taken before the retrieval, to show that the refused calls do not overwrite it.
    const int32_t lastError = pop3_->LastError();
    NestedCalls nested;
    EmlHandle* message = nullptr;
    ASSERT_EQ(
        EmlPop3GetMessage(client_, &message, 1, RETRMSG_DEFAULT, &CallBackIntoTheClient, &nested),
        EML_SUCCESS);
    EXPECT_EQ(nested.results, std::vector<int32_t>(14, EML_ERROR_FAILED));
    char body[16] = {};
    int32_t size = sizeof body;
    EXPECT_EQ(EmlMsgGetTextualBody(message, body, &size, FORMAT_PLAIN, nullptr), EML_SUCCESS);
    EXPECT_STREQ(body, "body\r\n");
    EmlHandleDestroy(&message);
    // Still the value from SetUp, not the 99 that the callback tried to set.
    EXPECT_EQ(pop3_->Timeout(), 5);
    EXPECT_EQ(pop3_->LastError(), lastError);
    EXPECT_TRUE(pop3_->StageFlag());
    EXPECT_TRUE(pop3_->IsConnected());
    // None of the nested commands reached the peer.
    EXPECT_EQ(Sent(), "USER u\r\nPASS p\r\nRETR 1\r\n");
}

TEST_F(Pop3PeerTest, UnreadableStatAndUniqueId) {
    // Each reply is positive but lacks its second part: the total size for STAT, the id for UIDL.
    // STAT fails even though the caller asks for the count alone.
    LoggedIn().Read().Send("+OK 2\r\n").Read().Send("+OK 1\r\n").ReadToClose();
    Login();
    int32_t count = 0;
    EmlUniqueIdRecord record{1, {}};
    EXPECT_EQ(EmlPop3Stat(client_, &count, nullptr), EML_ERROR_FAILED);
    EXPECT_EQ(EmlPop3Uidl(client_, &record), EML_ERROR_FAILED);
}

TEST_F(Pop3PeerTest, QuitRefusedKeepsTheSession) {
    // Only an accepted QUIT ends the session. After the refusal the client stays connected and
    // logged in, so the same call can be made again and then succeeds.
    LoggedIn().Read().Send("-ERR later\r\n").Read().Send("+OK bye\r\n").ReadToClose();
    Login();
    EXPECT_EQ(EmlClientDisconnect(client_), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    EXPECT_TRUE(pop3_->IsConnected());
    EXPECT_TRUE(pop3_->StageFlag());
    EXPECT_EQ(EmlClientDisconnect(client_), EML_SUCCESS);
    EXPECT_FALSE(pop3_->IsConnected());
    EXPECT_FALSE(pop3_->StageFlag());
}

} // namespace
} // namespace velm
