// Sending composed messages: against a real aiosmtpd, and against a scripted peer for what
// must never reach a server.
#include "client_api.h"
#include "composed_message.h"
#include "handle.h"
#include "host_name.h"
#include "message_writer.h"
#include "smtp_client.h"
#include "smtp_data.h"
#include "smtp_reply.h"

#include "servers/scripted_peer.h"
#include "servers/smtp_server.h"

#include <velm/message.h>
#include <velm/smtp.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velm {
namespace {

using test::ScriptedPeer;
using test::SmtpServer;

// A composed message with every kind of envelope recipient, dot lines and an attachment.
class ComposedMessageFixture {
public:
    ComposedMessageFixture() : folder_("velm-attach") {
        // EXPECT is used throughout because GoogleTest's ASSERT macros return from the function,
        // which a constructor does not allow.
        EXPECT_EQ(EmlMsgCreate(&handle_), EML_SUCCESS);
        const EmlMailboxItem author{"from@example.org", "Sender Name"};
        EXPECT_EQ(EmlMsgAddAuthor(handle_, &author), EML_SUCCESS);
        const EmlMailboxItem to{"to@example.org", "To"};
        const EmlMailboxItem cc{"cc@example.org", nullptr};
        const EmlMailboxItem bcc{"bcc@example.org", nullptr};
        EXPECT_EQ(EmlMsgAddRecipient(handle_, &to, RCPT_TO), EML_SUCCESS);
        EXPECT_EQ(EmlMsgAddRecipient(handle_, &cc, RCPT_CC), EML_SUCCESS);
        EXPECT_EQ(EmlMsgAddRecipient(handle_, &bcc, RCPT_BCC), EML_SUCCESS);
        const EmlMailboxItem team[] = {{"d@example.org", "Dee"}, {"e@example.org", nullptr}};
        EXPECT_EQ(EmlMsgAddRecipientsGroup(handle_, "Team", team, 2, RCPT_TO, 1), EML_SUCCESS);
        const EmlMailboxItem hidden[] = {{"f@example.org", nullptr}};
        EXPECT_EQ(EmlMsgAddRecipientsGroup(handle_, "Hidden", hidden, 1, RCPT_BCC, 0), EML_SUCCESS);
        EXPECT_EQ(EmlMsgSetSubject(handle_, "Dots and a file"), EML_SUCCESS);
        // Three body lines start with a dot, so each must be stuffed for the transfer and arrive
        // as written here.
        EXPECT_EQ(EmlMsgSetTextualBody(handle_, "Hello.\r\n.\r\n..\r\n.leading dot\r\nBye.\r\n",
                                       FORMAT_PLAIN, nullptr, nullptr, BODY_ENC_7BIT),
                  EML_SUCCESS);
        std::string bytes;
        // 7 and 256 share no factor, so every 256 bytes run through all byte values, NUL, CR and
        // LF among them. In base64 the 100000 bytes take 133336 characters, which makes the
        // message longer than four pieces of 32768.
        for (int i = 0; i < 100000; ++i)
            bytes += static_cast<char>(i * 7 % 256);
        const auto path = folder_.Path() / "data.bin";
        test::WriteFile(path, bytes);
        EXPECT_EQ(EmlMsgAddAttachment(handle_, path.c_str(), ATTACH_ENC_BASE64, nullptr, nullptr),
                  EML_SUCCESS);
    }
    ~ComposedMessageFixture() { EmlHandleDestroy(&handle_); }

    EmlHandle* Handle() { return handle_; }
    // The same message as Handle(), seen as the internal class, so tests can alter its fields
    // directly.
    ComposedMessage& Message() { return *HandleAs<ComposedMessage>(handle_); }

    // The order counts, since it is compared as a list: single To, Cc and Bcc recipients first,
    // then the members of the To group and of the Bcc group.
    static inline const std::vector<std::string> kEnvelope = {"to@example.org",  "cc@example.org",
                                                              "bcc@example.org", "d@example.org",
                                                              "e@example.org",   "f@example.org"};

private:
    // The destructor's body releases the message before the members go, so the attached file
    // exists for as long as the message does.
    test::TemporaryFolder folder_;
    EmlHandle* handle_ = nullptr;
};

// What a server keeps of a text sent as DATA.
std::string Received(std::string_view text) {
    std::string received(text);
    // The size test comes first because size() - 2 would wrap around for a shorter text. An empty
    // text becomes "\r\n". Bare line ends are not converted here, so the text must already use CR
    // LF.
    if (received.size() < 2 || received.compare(received.size() - 2, 2, "\r\n") != 0)
        received += "\r\n";
    return received;
}

// Like the client fixture above, each test has a fresh server and an unconnected client, here with
// a full message as well. The message is a member, so it is built before SetUp and outlives the
// client.
class SmtpSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.emplace();
        ASSERT_EQ(server_->Error(), "");
        ASSERT_EQ(EmlSmtpCreate(&client_, "127.0.0.1", server_->Port()), EML_SUCCESS);
        EmlClientSetTimeout(client_, 10);
        smtp_ = velm::ClientAs<velm::SmtpClient>(client_);
    }
    void TearDown() override { EmlSmtpDestroy(&client_); }

    std::optional<SmtpServer> server_;
    EmlClient* client_ = nullptr;
    SmtpClient* smtp_ = nullptr;
    ComposedMessageFixture message_;
};

TEST_F(SmtpSendTest, ServerReceivesTheRenderedBytesForEveryEnvelopeRecipient) {
    ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    ASSERT_EQ(EmlSmtpSetCredentials(client_, SmtpServer::kUser, SmtpServer::kPassword),
              EML_SUCCESS);
    ASSERT_EQ(EmlSmtpLogin(client_), EML_SUCCESS);
    ASSERT_EQ(smtp_->SendComposed(message_.Message(), false, false), EML_SUCCESS);
    // After this call the message still holds its rendering, which can be compared with what the
    // server got. EmlSmtpSendMessage and ConnectAndSend leave none behind.
    const std::optional<std::string_view> rendered = RenderedText(message_.Message());
    ASSERT_TRUE(rendered.has_value());
    ASSERT_NE(rendered->find("\r\n..\r\n"), std::string_view::npos); // a dot line, as written

    const auto messages = server_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].mailFrom, "from@example.org");
    EXPECT_EQ(messages[0].rcptTo, ComposedMessageFixture::kEnvelope);
    // A plain comparison keeps a failure from printing two texts of more than 130000 characters.
    EXPECT_TRUE(messages[0].data == Received(*rendered)) << "the bytes differ";
    // The Bcc address was given to the server as a recipient but must not show up in the message
    // that the others read.
    EXPECT_EQ(messages[0].data.find("bcc@example.org"), std::string::npos);
}

struct SendLog {
    // One pair for each progress call: bytes sent so far, then the total.
    std::vector<std::pair<int32_t, int32_t>> calls;
};

// The context must point to a SendLog that lives until the send returns.
int32_t LogSend(EmlClient*, int32_t sent, int32_t total, void* context) {
    static_cast<SendLog*>(context)->calls.emplace_back(sent, total);
    return 1;
}

TEST_F(SmtpSendTest, SendMessageReportsProgressAndClearsTheRendering) {
    ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    SendLog log;
    ASSERT_EQ(EmlSmtpSendMessage(client_, message_.Handle(), &LogSend, &log), EML_SUCCESS);
    EXPECT_FALSE(RenderedText(message_.Message()).has_value());
    const auto messages = server_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The server stores the text without stuffing. Running it through DataText again gives the
    // size on the wire, with doubled dots and the closing dot line, and that is the total reported
    // as progress.
    const std::size_t total = DataText(messages[0].data).size();
    ASSERT_GE(log.calls.size(), 3u);
    // The first call comes before any byte is sent, the last one when all are.
    EXPECT_EQ(log.calls.front(), std::make_pair(0, static_cast<int32_t>(total)));
    EXPECT_EQ(log.calls.back(),
              std::make_pair(static_cast<int32_t>(total), static_cast<int32_t>(total)));
    EXPECT_EQ(EmlSmtpSendMessage(client_, nullptr, nullptr, nullptr), EML_ERROR_INVALID_HANDLE);

    // A second message on the same connection, without progress.
    ASSERT_EQ(EmlSmtpSendMessage(client_, message_.Handle(), nullptr, nullptr), EML_SUCCESS);
    // One call at zero, one for each full 32768 bytes and one for the rest: a total of 140000
    // would give 4 + 2 = 6. The second send had no callback, so the log has not grown.
    EXPECT_EQ(log.calls.size(), static_cast<std::size_t>(total / 32768 + 2));
    EXPECT_EQ(server_->Messages().size(), 2u);
}

// No EmlSmtpConnect here: the one call connects, logs in, sends and disconnects, and it drops the
// rendering.
TEST_F(SmtpSendTest, ConnectAndSendRunsTheWholeDialogue) {
    ASSERT_EQ(EmlSmtpSetCredentials(client_, SmtpServer::kUser, SmtpServer::kPassword),
              EML_SUCCESS);
    ASSERT_EQ(smtp_->ConnectAndSend(message_.Message(), true, true, false), EML_SUCCESS);
    EXPECT_FALSE(smtp_->IsConnected());
    EXPECT_FALSE(RenderedText(message_.Message()).has_value());
    const auto messages = server_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rcptTo, ComposedMessageFixture::kEnvelope);
    EXPECT_EQ(server_->AuthLog(), "LOGIN velm ok\n");
}

TEST_F(SmtpSendTest, ConnectAndSendReportsTheFailedStep) {
    ASSERT_EQ(EmlSmtpSetCredentials(client_, SmtpServer::kUser, "wrong"), EML_SUCCESS);
    EXPECT_EQ(smtp_->ConnectAndSend(message_.Message(), true, true, false),
              EML_ERROR_AUTHENTICATION_FAILED);
    // The login error outlasts the QUIT that follows it, so the caller learns which step failed.
    EXPECT_EQ(smtp_->LastError(), EML_ERROR_AUTHENTICATION_FAILED);
    EXPECT_FALSE(smtp_->IsConnected()); // QUIT ran
    EXPECT_FALSE(RenderedText(message_.Message()).has_value());
    EXPECT_TRUE(server_->Messages().empty());
}

TEST_F(SmtpSendTest, RenderFailureSendsNothing) {
    EmlHandle* empty = nullptr;
    // A new message has no author, which makes rendering fail although the connection is up.
    ASSERT_EQ(EmlMsgCreate(&empty), EML_SUCCESS);
    ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    EXPECT_EQ(EmlSmtpSendMessage(client_, empty, nullptr, nullptr), EML_ERROR_NO_AUTHORS_SPECIFIED);
    EXPECT_EQ(ReplyCode(smtp_->Reply()), 250); // still the EHLO reply: nothing was sent
    EmlHandleDestroy(&empty);
}

// Against a peer that accepts EHLO and then only listens: what the client sends after EHLO.
std::string SendToListeningPeer(ScriptedPeer& peer, ComposedMessage& message, int32_t expected) {
    // The single Read takes the EHLO. After its reply the peer only collects, so any later command
    // would be recorded but never answered.
    peer.Accept().Send("220 x\r\n").Read().Send("250 x\r\n").ReadToClose();
    peer.Start();
    EmlClient* client = nullptr;
    EXPECT_EQ(EmlSmtpCreate(&client, "127.0.0.1", peer.Port()), EML_SUCCESS);
    EXPECT_EQ(EmlSmtpConnect(client), EML_SUCCESS);
    auto* smtp = velm::ClientAs<velm::SmtpClient>(client);
    EXPECT_EQ(smtp->SendComposed(message, false, false), expected);
    EXPECT_EQ(smtp->LastError(), expected);
    EXPECT_FALSE(RenderedText(message).has_value()); // cleared after the failure
    // The client has to go before Finish, because the peer reads until the connection closes. The
    // collected text therefore also covers whatever the client sends while it is destroyed.
    EmlSmtpDestroy(&client);
    const std::string sent = peer.Finish();
    // Cuts off the EHLO line, so an empty result means that nothing followed it.
    return sent.substr(sent.find("\r\n") + 2);
}

class SmtpSendPeerTest : public ::testing::Test {
protected:
    std::string SendAndCollect(ComposedMessage& message, int32_t expected) {
        return SendToListeningPeer(peer_, message, expected);
    }

    ScriptedPeer peer_;
    ComposedMessageFixture message_;
};

TEST_F(SmtpSendPeerTest, LineBreakInAnEnvelopeAddressSendsNothing) {
    // Placed unchanged between the angle brackets of RCPT TO, this address would end its own
    // command and add a second one for another recipient. It is the last single recipient, yet not
    // even MAIL FROM goes out: all addresses are checked before the first command.
    message_.Message().bcc.push_back({"x@example.org>\r\nRCPT TO:<evil@example.org", {}});
    EXPECT_EQ(SendAndCollect(message_.Message(), EML_ERROR_INVALID_EMAIL_ADDRESS), "");
}

TEST_F(SmtpSendPeerTest, LineBreakInTheAuthorSendsNothing) {
    // A CR alone is refused too, not just a full CR LF.
    message_.Message().authors[0].address = "from@example.org\rX";
    EXPECT_EQ(SendAndCollect(message_.Message(), EML_ERROR_INVALID_EMAIL_ADDRESS), "");
}

// None of these addresses has a line break. A ">" or a blank is enough, since it would close the
// address early and let the rest be read as command parameters. The cases spoil the author, To, Cc
// and the members of both groups; the Bcc list has its own test above.
TEST(SmtpSendPeer, EnvelopeAddressesThatWouldChangeTheCommandsSendNothing) {
    struct Case {
        const char* name;
        void (*spoil)(ComposedMessage&);
    };
    const Case cases[] = {
        {"parameters after the author",
         [](ComposedMessage& m) { m.authors[0].address = "a@example.com> BODY=8BITMIME AUTH=<>"; }},
        {"recipient in angle brackets", [](ComposedMessage& m) { m.to[0].address = "<x@y>"; }},
        {"space in a copy recipient", [](ComposedMessage& m) { m.cc[0].address = "a b@x"; }},
        {"tab in a group member",
         [](ComposedMessage& m) { m.toGroups[0].mailboxes[1].address = "e@x\tNOTIFY=NEVER"; }},
        {"undisclosed member",
         [](ComposedMessage& m) { m.bccGroups[0].mailboxes[0].address = "f@x> ORCPT=x"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message and the peer are new for each case, because spoil changes the message and a
        // peer plays its script for one connection.
        ComposedMessageFixture fixture;
        c.spoil(fixture.Message());
        ScriptedPeer peer;
        EXPECT_EQ(SendToListeningPeer(peer, fixture.Message(), EML_ERROR_INVALID_EMAIL_ADDRESS),
                  "");
    }
}

TEST(SmtpConnectAndSend, UnsafeEnvelopeAddressFailsBeforeConnecting) {
    ComposedMessageFixture fixture;
    fixture.Message().to[0].address = "to@example.org> NOTIFY=NEVER";
    EmlClient* client = nullptr;
    // With no listener, an attempt to connect would end in a different error. The address error
    // therefore shows that the envelope is checked first.
    ASSERT_EQ(EmlSmtpCreate(&client, "127.0.0.1", 1), EML_SUCCESS); // nothing listens there
    auto* smtp = velm::ClientAs<velm::SmtpClient>(client);
    EXPECT_EQ(smtp->ConnectAndSend(fixture.Message(), false, true, false),
              EML_ERROR_INVALID_EMAIL_ADDRESS);
    EXPECT_EQ(smtp->LastError(), EML_ERROR_INVALID_EMAIL_ADDRESS);
    EXPECT_FALSE(RenderedText(fixture.Message()).has_value());
    EmlSmtpDestroy(&client);
}

TEST_F(SmtpSendPeerTest, GroupsWithoutMembersLeaveNoRecipient) {
    ComposedMessage& message = message_.Message();
    message.to.clear();
    message.cc.clear();
    message.bcc.clear();
    // The groups themselves stay in the message, only their members go. Recipients are counted by
    // mailbox, so two empty groups amount to none.
    for (auto* groups : {&message.toGroups, &message.bccGroups})
        for (MailboxGroup& group : *groups)
            group.mailboxes.clear();
    EXPECT_EQ(SendAndCollect(message, EML_ERROR_NO_RECIPIENTS_SPECIFIED), "");
}

} // namespace
} // namespace velm
