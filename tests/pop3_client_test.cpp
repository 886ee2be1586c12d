// The POP3 client against a real Dovecot on 127.0.0.1.
#include "client_api.h"
#include "entity_index.h"
#include "handle.h"
#include "message_parser.h"
#include "parsed_message.h"
#include "pop3_client.h"

#include "servers/pop3_server.h"

#include <velm/pop3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velm {
namespace {

using test::Pop3Server;

const std::string kFirst = "From: a@example.org\r\nSubject: first\r\n\r\nHello.\r\n";
// Each body line but the last starts with a dot, so the server sends it with one more. The lone
// dot travels as ".." and must neither end the message nor keep the added dot.
const std::string kSecond =
    "From: b@example.org\r\nSubject: dots\r\n\r\n.\r\n..\r\n.leading\r\nlast line\r\n";

// A client logged in to a Dovecot holding the given messages.
class Pop3ClientTest : public ::testing::Test {
protected:
    // Must come before Connect(), which asks the server for its port. A test that passes no list
    // gets the two messages above, numbered 1 and 2.
    void Start(const std::vector<std::string>& messages = {kFirst, kSecond}) {
        server_.emplace(messages);
        ASSERT_EQ(server_->Error(), "");
    }

    // A new connected client; destroyed at the end of the test unless the test does it.
    EmlClient* Connect() {
        EmlClient* client = nullptr;
        EXPECT_EQ(EmlPop3Create(&client, "127.0.0.1", server_->Port()), EML_SUCCESS);
        EXPECT_EQ(EmlClientSetTimeout(client, 10), EML_SUCCESS);
        EXPECT_EQ(EmlPop3Connect(client), EML_SUCCESS);
        // Recorded even if an expectation above failed, so that TearDown still releases the
        // client.
        clients_.push_back(client);
        return client;
    }

    // Uses EXPECT, since a function that returns a value cannot use ASSERT. A failed login is
    // reported, but the client is returned all the same.
    EmlClient* LoggedIn() {
        EmlClient* client = Connect();
        EXPECT_EQ(EmlPop3Login(client, Pop3Server::kUser, Pop3Server::kPassword), EML_SUCCESS);
        return client;
    }

    // The order matters: destroying sets the caller's pointer to null, after which the entry could
    // no longer be found in the list and TearDown would destroy the client a second time.
    void Destroy(EmlClient*& client) {
        std::erase(clients_, client);
        EXPECT_EQ(EmlPop3Destroy(&client), EML_SUCCESS);
        EXPECT_EQ(client, nullptr);
    }

    int32_t Count(EmlClient* client) {
        // Starts at -1 so that a failed STAT cannot pass for an empty drop. Leaving out the size
        // is allowed as long as the count is asked for.
        int32_t count = -1;
        EXPECT_EQ(EmlPop3Stat(client, &count, nullptr), EML_SUCCESS);
        return count;
    }

    // Retrieves without progress reports. Any failure becomes nullopt, so a test that needs the
    // error code has to call the client itself.
    static std::optional<std::string> Retrieve(EmlClient* client, int32_t n, bool headerOnly) {
        std::string text;
        auto* pop3 = velm::ClientAs<velm::Pop3Client>(client);
        if (pop3->Retrieve(n, headerOnly, false, text) != EML_SUCCESS) return std::nullopt;
        return text;
    }

    // Runs before the members are destroyed, so the clients close while the server still exists.
    void TearDown() override {
        for (EmlClient* client : clients_)
            EmlPop3Destroy(&client);
    }

    // Optional because each test picks its messages first and builds the server in Start().
    std::optional<Pop3Server> server_;
    std::vector<EmlClient*> clients_;
};

TEST_F(Pop3ClientTest, LogsInWithGoodCredentialsOnly) {
    Start();
    EmlClient* client = Connect();
    // A refused password leaves the connection open: the client may try again on it, but other
    // commands are refused until a login succeeds. A second login in the same session is refused
    // too.
    EXPECT_EQ(EmlPop3Login(client, Pop3Server::kUser, "wrong"), EML_ERROR_AUTHENTICATION_FAILED);
    EXPECT_EQ(EmlPop3Noop(client), EML_ERROR_FAILED);
    EXPECT_EQ(EmlPop3Login(client, Pop3Server::kUser, Pop3Server::kPassword), EML_SUCCESS);
    EXPECT_EQ(EmlPop3Noop(client), EML_SUCCESS);
    EXPECT_EQ(EmlPop3Login(client, Pop3Server::kUser, Pop3Server::kPassword), EML_ERROR_FAILED);
    EXPECT_EQ(EmlClientDisconnect(client), EML_SUCCESS);
}

TEST_F(Pop3ClientTest, ReportsTheDropAndEachMessage) {
    Start();
    EmlClient* client = LoggedIn();
    int32_t count = 0;
    int32_t size = 0;
    ASSERT_EQ(EmlPop3Stat(client, &count, &size), EML_SUCCESS);
    EXPECT_EQ(count, 2);
    // The server counts the messages as stored, without the dots added for transfer.
    EXPECT_EQ(size, static_cast<int32_t>(kFirst.size() + kSecond.size()));
    // With neither output given, there is nothing to ask for.
    EXPECT_EQ(EmlPop3Stat(client, nullptr, nullptr), EML_ERROR_INVALID_PARAMETER);

    ASSERT_EQ(EmlPop3List(client, 2, &size), EML_SUCCESS);
    EXPECT_EQ(size, static_cast<int32_t>(kSecond.size()));
    // Number 3 is well formed, so it goes to the server, which refuses it.
    EXPECT_EQ(EmlPop3List(client, 3, &size), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);

    // The record works both ways: the caller sets the message number and the call fills in the id.
    EmlUniqueIdRecord first{1, {}};
    EmlUniqueIdRecord second{2, {}};
    ASSERT_EQ(EmlPop3Uidl(client, &first), EML_SUCCESS);
    ASSERT_EQ(EmlPop3Uidl(client, &second), EML_SUCCESS);
    EXPECT_GT(std::string(first.uniqueId).size(), 0u);
    EXPECT_NE(std::string(first.uniqueId), std::string(second.uniqueId));
}

TEST_F(Pop3ClientTest, RetrievesWholeMessagesAndHeadersExactly) {
    Start();
    EmlClient* client = LoggedIn();
    EXPECT_EQ(Retrieve(client, 1, false), kFirst);
    EXPECT_EQ(Retrieve(client, 2, false), kSecond);
    // The empty line that ends the header is part of the result.
    EXPECT_EQ(Retrieve(client, 1, true), "From: a@example.org\r\nSubject: first\r\n\r\n");
    EXPECT_EQ(Retrieve(client, 3, false), std::nullopt);
    EXPECT_EQ(EmlPop3Noop(client), EML_SUCCESS); // the refusal left nothing unread behind
}

TEST_F(Pop3ClientTest, DeletesOnlyWhenTheSessionEndsWithQuit) {
    Start();
    EmlClient* client = LoggedIn();
    ASSERT_EQ(EmlPop3Dele(client, 1), EML_SUCCESS);
    Destroy(client); // no QUIT: the mark is forgotten
    // The new session shows that the message outlived the mark, since the first client was
    // destroyed without a QUIT.
    client = LoggedIn();
    EXPECT_EQ(Count(client), 2);

    ASSERT_EQ(EmlPop3Dele(client, 1), EML_SUCCESS);
    ASSERT_EQ(EmlClientDisconnect(client), EML_SUCCESS);
    EXPECT_EQ(EmlPop3Noop(client), EML_ERROR_FAILED);
    // Only the local pointer is replaced. The disconnected client is still listed and is destroyed
    // in TearDown with the new one.
    client = LoggedIn();
    EXPECT_EQ(Count(client), 1);
    // Numbers belong to a session: with the first message gone, the second one is now number 1.
    EXPECT_EQ(Retrieve(client, 1, false), kSecond);
    EXPECT_EQ(server_->MessagesLeft(), 1u);
}

TEST_F(Pop3ClientTest, ResetUndoesTheMarks) {
    Start();
    EmlClient* client = LoggedIn();
    ASSERT_EQ(EmlPop3Dele(client, 1), EML_SUCCESS);
    ASSERT_EQ(EmlPop3Dele(client, 2), EML_SUCCESS);
    // The server refuses to mark a message that is already marked.
    EXPECT_EQ(EmlPop3Dele(client, 2), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    ASSERT_EQ(EmlPop3Rset(client), EML_SUCCESS);
    // Ends with QUIT on purpose, since marks that had survived the reset would be carried out now.
    ASSERT_EQ(EmlClientDisconnect(client), EML_SUCCESS);
    client = LoggedIn();
    EXPECT_EQ(Count(client), 2);
}

TEST_F(Pop3ClientTest, RefusesCommandsBeforeLoginAndBadNumbers) {
    Start();
    EmlClient* client = Connect();
    int32_t value = 0;
    EmlUniqueIdRecord record{1, {}};
    // The arguments here are valid, so these refusals come from the missing login alone.
    EXPECT_EQ(EmlPop3Stat(client, &value, &value), EML_ERROR_FAILED);
    EXPECT_EQ(EmlPop3List(client, 1, &value), EML_ERROR_FAILED);
    EXPECT_EQ(EmlPop3Uidl(client, &record), EML_ERROR_FAILED);
    EXPECT_EQ(EmlPop3Dele(client, 1), EML_ERROR_FAILED);
    EXPECT_EQ(EmlPop3Rset(client), EML_ERROR_FAILED);
    EXPECT_EQ(EmlPop3Noop(client), EML_ERROR_FAILED);
    EXPECT_EQ(Retrieve(client, 1, false), std::nullopt);
    ASSERT_EQ(EmlPop3Login(client, Pop3Server::kUser, Pop3Server::kPassword), EML_SUCCESS);
    // From here on the session is logged in and the arguments are at fault. Numbers below 1 and
    // null outputs get an error of their own, unlike a number the server does not know.
    record.messageNumber = 0;
    EXPECT_EQ(EmlPop3List(client, 0, &value), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlPop3Uidl(client, &record), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlPop3Dele(client, -1), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Retrieve(client, 0, false), std::nullopt);
    EXPECT_EQ(EmlPop3List(client, 1, nullptr), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlPop3Uidl(client, nullptr), EML_ERROR_INVALID_PARAMETER);
}

// Context for LogReceive. abortAtCall counts from 0, and its default is an index that no test
// reaches.
struct ReceiveLog {
    std::vector<int32_t> calls;
    std::size_t abortAtCall = SIZE_MAX;
};

int32_t LogReceive(EmlClient*, int32_t received, void* context) {
    auto* log = static_cast<ReceiveLog*>(context);
    log->calls.push_back(received);
    // The call was just added, so size() - 1 is its index. With abortAtCall at 3, calls 0 to 2
    // return 1 and the fourth returns 0, which cancels the retrieval.
    return log->calls.size() - 1 == log->abortAtCall ? 0 : 1;
}

// About 20 MB of lines, some of them starting with dots.
std::string LargeMessage() {
    std::string text = "From: big@example.org\r\nSubject: large\r\n\r\n";
    const std::string line(70, 'x');
    // Every thousandth line, from the first on, gets a leading dot. At 72 bytes a line this makes
    // about 278,000 lines, some 278 of them dotted, so stuffing is met throughout the transfer.
    // The text ends with the line that reaches the limit.
    for (int i = 0; text.size() < 20'000'000; ++i)
        text += (i % 1000 == 0 ? "." : "") + line + "\r\n";
    return text;
}

TEST_F(Pop3ClientTest, RetrievesALargeMessageWithProgress) {
    const std::string large = LargeMessage();
    Start({large});
    EmlClient* client = LoggedIn();
    auto* pop3 = velm::ClientAs<velm::Pop3Client>(client);
    ReceiveLog log;
    // The callback is stored in the client; the third argument of Retrieve, true here, asks for it
    // to be used.
    pop3->SetReceiveProgress(&LogReceive, &log);
    std::string text;
    ASSERT_EQ(pop3->Retrieve(1, false, true, text), EML_SUCCESS);
    EXPECT_TRUE(text == large); // not EXPECT_EQ: a difference would print 20 MB

    ASSERT_GE(log.calls.size(), 3u);
    // The first report comes before any bytes are counted. The values are running totals, not
    // increments, so they never go down.
    EXPECT_EQ(log.calls.front(), 0);
    EXPECT_TRUE(std::is_sorted(log.calls.begin(), log.calls.end()));
    // The last call sees all that came: status line, stuffed text and end line.
    std::size_t stuffedDots = 0;
    // Counts the lines that start with a dot, each of which travels with one byte more. The search
    // resumes 3 bytes on, just behind the match, so no line is counted twice.
    for (std::size_t at = 0; (at = large.find("\r\n.", at)) != std::string::npos; at += 3)
        ++stuffedDots;
    // Spelled as the server writes it, because its length is part of the total. With an
    // eight-digit size it adds 21 bytes, and the end line adds 3.
    const std::string status = "+OK " + std::to_string(large.size()) + " octets\r\n";
    EXPECT_EQ(static_cast<std::size_t>(log.calls.back()),
              status.size() + large.size() + stuffedDots + std::string(".\r\n").size());
}

TEST_F(Pop3ClientTest, RetrievesALargeMessageExactlyWithoutProgress) {
    const std::string large = LargeMessage();
    Start({large, kSecond});
    EmlClient* client = LoggedIn();
    const std::optional<std::string> text = Retrieve(client, 1, false);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(*text == large);                    // not EXPECT_EQ: a difference would print 20 MB
    EXPECT_EQ(Retrieve(client, 2, false), kSecond); // nothing of the first is left over
}

TEST_F(Pop3ClientTest, AbortedRetrievalLeavesTheClientDisconnected) {
    Start({LargeMessage()});
    EmlClient* client = LoggedIn();
    auto* pop3 = velm::ClientAs<velm::Pop3Client>(client);
    ReceiveLog log;
    // Lets three reports pass and cancels at the fourth, in the middle of the transfer.
    log.abortAtCall = 3;
    pop3->SetReceiveProgress(&LogReceive, &log);
    std::string text;
    EXPECT_EQ(pop3->Retrieve(1, false, true, text), EML_ERROR_OPERATION_CANCELLED);
    // The rest of the message may still be on its way and would be read as replies to later
    // commands, so the connection is given up. The flag set by the login stays set, yet both a
    // command and a new login are refused.
    EXPECT_FALSE(pop3->IsConnected());
    EXPECT_TRUE(pop3->StageFlag());
    EXPECT_EQ(EmlPop3Noop(client), EML_ERROR_FAILED);
    EXPECT_EQ(EmlPop3Login(client, Pop3Server::kUser, Pop3Server::kPassword), EML_ERROR_FAILED);
}

TEST_F(Pop3ClientTest, GetMessageHandsOutAParsedMessage) {
    Start();
    EmlClient* client = LoggedIn();
    ReceiveLog log;
    EmlHandle* message = nullptr;
    // Here the callback goes in with the call itself and needs no earlier SetReceiveProgress.
    ASSERT_EQ(EmlPop3GetMessage(client, &message, 2, RETRMSG_DEFAULT, &LogReceive, &log),
              EML_SUCCESS);
    ASSERT_EQ(EmlHandleKind(message), EML_HANDLE_PARSED_MESSAGE);
    // Points into the message handle, so it may be used only until that handle is destroyed.
    const auto* parsed = HandleAs<ParsedMessage>(message);
    EXPECT_EQ(FindField(parsed->node, "Subject"), "dots");
    EXPECT_NE(IndexOf(message), nullptr); // header field walks read an index built once
    EXPECT_FALSE(log.calls.empty());
    EXPECT_EQ(EmlHandleDestroy(&message), EML_SUCCESS);

    ASSERT_EQ(EmlPop3GetMessage(client, &message, 1, RETRMSG_HEADER_ONLY, nullptr, nullptr),
              EML_SUCCESS);
    EXPECT_EQ(FindField(HandleAs<ParsedMessage>(message)->node, "Subject"), "first");
    EXPECT_EQ(EmlHandleDestroy(&message), EML_SUCCESS);

    // The server refuses number 9, and no handle is left for the caller to destroy. Number 0 and a
    // missing output are caught as bad arguments instead.
    EXPECT_EQ(EmlPop3GetMessage(client, &message, 9, RETRMSG_DEFAULT, nullptr, nullptr),
              EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(EmlPop3GetMessage(client, nullptr, 1, RETRMSG_DEFAULT, nullptr, nullptr),
              EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlPop3GetMessage(client, &message, 0, RETRMSG_DEFAULT, nullptr, nullptr),
              EML_ERROR_INVALID_PARAMETER);
}

} // namespace
} // namespace velm
