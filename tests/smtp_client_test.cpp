// The SMTP client against a real aiosmtpd on 127.0.0.1.
#include "client_api.h"
#include "smtp_client.h"
#include "smtp_reply.h"

#include "servers/smtp_server.h"

#include <velm/smtp.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velm {
namespace {

using test::SmtpServer;

// Each test gets its own server and a client that is created but not yet connected, so a test
// connects first. client_ and smtp_ are one object: the first is the handle for the C functions,
// the second gives access to single steps such as MailFrom and Data.
class SmtpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.emplace();
        ASSERT_EQ(server_->Error(), "");
        ASSERT_EQ(EmlSmtpCreate(&client_, "127.0.0.1", server_->Port()), EML_SUCCESS);
        ASSERT_EQ(EmlClientSetTimeout(client_, 10), EML_SUCCESS);
        smtp_ = velm::ClientAs<velm::SmtpClient>(client_);
    }

    // GoogleTest runs this even after a failed assertion in SetUp, when client_ may still be null.
    void TearDown() override {
        if (client_) EmlSmtpDestroy(&client_);
    }

    // count goes in as the buffer's capacity and comes back as the length of the text, which sizes
    // the returned string.
    std::string LastResponse() {
        char buffer[4096];
        int32_t count = sizeof buffer;
        EXPECT_EQ(EmlSmtpGetLastResponse(client_, buffer, &count), EML_SUCCESS);
        return std::string(buffer, count);
    }

    std::optional<SmtpServer> server_;
    EmlClient* client_ = nullptr;
    SmtpClient* smtp_ = nullptr;
};

TEST_F(SmtpClientTest, ConnectsWithEhlo) {
    ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    EXPECT_TRUE(smtp_->StageFlag());
    const std::string reply = LastResponse();
    // The expected line is 15 characters long: 4 for "250-", 9 for the name and 2 for the line
    // end.
    EXPECT_EQ(reply.substr(0, 15), "250-velm.test\r\n");
    EXPECT_NE(reply.find("250-AUTH LOGIN"), std::string::npos);
    EXPECT_EQ(ScanReply(reply), ReplyScan::kComplete);
    EXPECT_EQ(EmlClientDisconnect(client_), EML_SUCCESS);
    EXPECT_FALSE(smtp_->IsConnected());
}

TEST_F(SmtpClientTest, LogsInWithGoodCredentialsOnly) {
    ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    ASSERT_EQ(EmlSmtpSetCredentials(client_, SmtpServer::kUser, "wrong"), EML_SUCCESS);
    // A refused login leaves the connection usable: the second attempt below runs on it without a
    // new connect.
    EXPECT_EQ(EmlSmtpLogin(client_), EML_ERROR_AUTHENTICATION_FAILED);
    ASSERT_EQ(EmlSmtpSetCredentials(client_, SmtpServer::kUser, SmtpServer::kPassword),
              EML_SUCCESS);
    EXPECT_EQ(EmlSmtpLogin(client_), EML_SUCCESS);
    EXPECT_EQ(ReplyCode(smtp_->Reply()), 235);
    // The server's prompts are "User Name" and "Password" with a NUL: the user name must go
    // first all the same.
    EXPECT_EQ(server_->AuthLog(), "LOGIN velm refused\nLOGIN velm ok\n");
}

TEST_F(SmtpClientTest, TransactionDeliversTheTextExactly) {
    ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    // At 5000 characters the line is far longer than SMTP's usual limit of 1000, so it shows that
    // the client neither folds nor cuts lines.
    const std::string longLine(5000, 'L');
    const std::string text = "Subject: dots\r\n\r\n.\r\n..\r\n.leading\r\n" + longLine + "\r\nend";
    ASSERT_EQ(smtp_->MailFrom("from@example.org"), EML_SUCCESS);
    ASSERT_EQ(smtp_->RcptTo("one@example.org"), EML_SUCCESS);
    ASSERT_EQ(smtp_->RcptTo("two@example.org"), EML_SUCCESS);
    ASSERT_EQ(smtp_->Data(text, false), EML_SUCCESS);

    // No address means the null sender. The second transaction follows the first on the same
    // connection with no reset in between.
    ASSERT_EQ(smtp_->MailFrom(std::nullopt), EML_SUCCESS);
    ASSERT_EQ(smtp_->RcptTo("three@example.org"), EML_SUCCESS);
    ASSERT_EQ(smtp_->Data("bare\nline ends\rhere\n.\nnot the end\n", false), EML_SUCCESS);

    const auto messages = server_->Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].mailFrom, "from@example.org");
    EXPECT_EQ(messages[0].rcptTo, (std::vector<std::string>{"one@example.org", "two@example.org"}));
    // The text has no final line end, so one is added. The dots doubled for the transfer are
    // single again on the server's side.
    EXPECT_EQ(messages[0].data, text + "\r\n");
    EXPECT_EQ(messages[1].mailFrom, "<>"); // the server records the null sender so
    // Each bare LF or CR arrives as CR LF. The line with a single dot is stuffed on the way, so it
    // does not end the message early.
    EXPECT_EQ(messages[1].data, "bare\r\nline ends\r\nhere\r\n.\r\nnot the end\r\n");
}

TEST_F(SmtpClientTest, RefusedStepsGiveUnexpectedResponse) {
    ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    // The server refuses a recipient before MAIL FROM. A missing address gives a different error,
    // EML_ERROR_FAILED.
    EXPECT_EQ(smtp_->RcptTo("early@example.org"), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    EXPECT_EQ(smtp_->RcptTo(std::nullopt), EML_ERROR_FAILED);
    EXPECT_EQ(smtp_->Data("text", false), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    EXPECT_EQ(smtp_->LastError(), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
}

TEST_F(SmtpClientTest, RawCommandsReadTheFirstLineOfTheReply) {
    ASSERT_EQ(EmlSmtpConnect(client_), EML_SUCCESS);
    ASSERT_EQ(EmlSmtpSendCommand(client_, "NOOP"), EML_SUCCESS);
    EXPECT_EQ(LastResponse().substr(0, 4), "250 ");
    // A command may bring its own line end, as here, or come without one, as NOOP does.
    ASSERT_EQ(EmlSmtpSendCommand(client_, "HELP\r\n"), EML_SUCCESS);
    EXPECT_EQ(ReplyCode(smtp_->Reply()), 250);
    ASSERT_EQ(EmlSmtpSendCommand(client_, "BOGUS"), EML_SUCCESS); // the code is not examined
    EXPECT_EQ(ReplyCode(smtp_->Reply()), 500);
    EXPECT_EQ(EmlSmtpSendCommand(client_, nullptr), EML_ERROR_INVALID_PARAMETER);
}

} // namespace
} // namespace velm
