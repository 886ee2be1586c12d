// The compose dialog's Send through a real SMTP server (aiosmtpd on 127.0.0.1), and Sends
// whose transfer fails.
#include "compose_presenter.h"

#include "../servers/smtp_server.h"
#include "scripted_services.h"

#include "composition.h"

#include <velm/result.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace velm::dialogs {
namespace {

using velm::test::SmtpServer;

// A loopback port that nothing listens on (taken from the system, then let go).
uint16_t ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 from the braces, so bind lets the system choose a free one, and getsockname
    // writes that choice back into address in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Reaches CountProgress through the context pointer, so a log has to live until the send is over.
// An answer of 1 lets the send go on, and 0 stops it.
struct ProgressLog {
    int calls = 0;
    int32_t answer = 1;
};

int32_t CountProgress(EmlClient*, int32_t, int32_t, void* context) {
    auto* log = static_cast<ProgressLog*>(context);
    ++log->calls;
    return log->answer;
}

class ComposeSendTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(AddAuthor(message_, {"me@example.org", "Me"}), 1);
        // This recipient is there to be replaced: the helper types another address, and the tests
        // check that the old one is gone from both the message and the mail.
        ASSERT_EQ(AddRecipient(message_, {"old@example.org", "Old"}, kRecipientTo), 1);
        client_.SetServerAddress("127.0.0.1");
        client_.SetTimeout(10);
    }

    // Opens the dialog, types the boxes and presses Send: the result the dialog ends with.
    int32_t SendThroughDialog(bool progress) {
        ComposePresenter dialog(client_, message_, std::nullopt, 0, progress);
        EXPECT_EQ(dialog.Open(), EML_SUCCESS);
        dialog.UseServices(services_);
        // Starting from the opening boxes keeps whatever the dialog took from the message in the
        // boxes not typed into. The To text ends in a separator, as a filled box does, and the Bcc
        // text does not; both forms are accepted.
        ComposeBoxes boxes = dialog.OpeningBoxes();
        boxes.to = "to@example.org; ";
        boxes.bcc = "hidden@example.org";
        boxes.subject = "From the dialog";
        boxes.body = "Typed\nin the box.\n";
        // The message has no priority field, so the dialog starts at Normal and one step gives
        // High, seen on the server as "X-Priority: 1".
        dialog.CycleImportance();
        const ComposeOutcome outcome = dialog.Send(boxes);
        EXPECT_EQ(outcome.next, ComposeOutcome::Next::Transfer);
        // ASSERT_EQ returns without a value and cannot be used in a function that returns a
        // number. The expectation above records the failure, and this line leaves before a
        // transfer that Send did not ask for.
        if (outcome.next != ComposeOutcome::Next::Transfer) return 0;
        return dialog.Transfer();
    }

    // Used after successful and failed sends alike, since the message has to hold the typed text
    // whatever the server says. The LF line ends of the box are CR LF in the message by then.
    void ExpectRewritten() {
        // Asserted first because the next line reads element 0.
        ASSERT_EQ(message_.to.size(), 1u);
        EXPECT_EQ(message_.to[0].address, "to@example.org");
        EXPECT_EQ(message_.subject, "From the dialog");
        EXPECT_EQ(message_.textualBody, "Typed\r\nin the box.\r\n");
    }

    SmtpClient client_;
    ComposedMessage message_;
    test::ScriptedServices services_;
};

TEST_F(ComposeSendTest, SendReachesTheServerWithWhatTheDialogShowed) {
    SmtpServer server(SmtpServer::Login::kRequired);
    ASSERT_EQ(server.Error(), "");
    client_.SetServerPort(server.Port());
    client_.SetUserName(SmtpServer::kUser);
    client_.SetPassword(SmtpServer::kPassword);
    ProgressLog log;
    client_.SetSendProgress(&CountProgress, &log);

    EXPECT_EQ(SendThroughDialog(true), EML_COMPDLG_MESSAGE_SENT);
    EXPECT_GT(log.calls, 0);
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].mailFrom, "me@example.org");
    // The Bcc address has to be in the envelope, or it would get no mail, but must not appear in
    // the data, where other recipients could read it.
    EXPECT_EQ(messages[0].rcptTo,
              (std::vector<std::string>{"to@example.org", "hidden@example.org"}));
    EXPECT_NE(messages[0].data.find("Subject: From the dialog\r\n"), std::string::npos);
    EXPECT_NE(messages[0].data.find("X-Priority: 1\r\n"), std::string::npos);
    // The empty line ends the header, so this match also shows that the body starts directly with
    // the typed text.
    EXPECT_NE(messages[0].data.find("\r\n\r\nTyped\r\nin the box.\r\n"), std::string::npos);
    EXPECT_EQ(messages[0].data.find("hidden@example.org"), std::string::npos);
    EXPECT_EQ(messages[0].data.find("old@example.org"), std::string::npos);
    EXPECT_NE(server.AuthLog().find("velm ok"), std::string::npos);
    ExpectRewritten();
}

TEST_F(ComposeSendTest, WithoutAUserNameTheDialogDoesNotLogIn) {
    SmtpServer server;
    ASSERT_EQ(server.Error(), "");
    client_.SetServerPort(server.Port());
    EXPECT_EQ(SendThroughDialog(false), EML_COMPDLG_MESSAGE_SENT);
    EXPECT_EQ(server.Messages().size(), 1u);
    // The empty log shows that no login was tried, not merely that none was needed.
    EXPECT_EQ(server.AuthLog(), "");
}

TEST_F(ComposeSendTest, AFailedTransferGivesTheClientsErrorAndTheMessageIsRewritten) {
    client_.SetServerPort(ClosedPort());
    const int32_t result = SendThroughDialog(false);
    EXPECT_EQ(result, EML_ERROR_SOCKET_ERROR);
    // The dialog passes on the client's own error code, so a caller gets the same answer from
    // either place.
    EXPECT_EQ(result, client_.LastError());
    ExpectRewritten();
}

TEST_F(ComposeSendTest, ARefusedLoginEndsTheDialogWithTheLoginFailure) {
    SmtpServer server(SmtpServer::Login::kRequired);
    ASSERT_EQ(server.Error(), "");
    client_.SetServerPort(server.Port());
    client_.SetUserName(SmtpServer::kUser);
    client_.SetPassword("wrong");
    EXPECT_EQ(SendThroughDialog(false), EML_ERROR_AUTHENTICATION_FAILED);
    EXPECT_TRUE(server.Messages().empty());
    ExpectRewritten();
}

TEST_F(ComposeSendTest, AProgressCallbackThatSaysStopAbortsTheSend) {
    SmtpServer server;
    ASSERT_EQ(server.Error(), "");
    client_.SetServerPort(server.Port());
    ProgressLog log;
    log.answer = 0;
    client_.SetSendProgress(&CountProgress, &log);
    EXPECT_EQ(SendThroughDialog(true), EML_ERROR_OPERATION_CANCELLED);
    // One call means that the first 0 is obeyed at once and the callback is not asked again.
    EXPECT_EQ(log.calls, 1);
    EXPECT_TRUE(server.Messages().empty());
}

} // namespace
} // namespace velm::dialogs
