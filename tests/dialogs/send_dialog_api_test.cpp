// EmlShowSendDialog's checks and what it leaves behind when no dialog can be shown.
#include "client_api.h"
#include "composed_message.h"
#include "handle.h"
#include "no_display.h"
#include "smtp_client.h"

#include <velm/dialogs.h>
#include <velm/message.h>
#include <velm/message_file.h>
#include <velm/pop3.h>
#include <velm/smtp.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velm {
namespace {

// Only the address of this function matters here, since no test in this file gets as far as a
// transfer.
int32_t Progress(EmlClient*, int32_t, int32_t, void*) {
    return 1;
}

using velm::dialogs::NoDisplay;

class SendDialogApiTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(EmlSmtpCreate(&client_, "127.0.0.1", 25), EML_SUCCESS);
        ASSERT_EQ(EmlMsgCreate(&message_), EML_SUCCESS);
        const EmlMailboxItem to{"to@example.org", "To"};
        ASSERT_EQ(EmlMsgAddRecipient(message_, &to, RCPT_TO), EML_SUCCESS);
    }
    void TearDown() override {
        EmlHandleDestroy(&message_);
        EmlSmtpDestroy(&client_);
    }

    EmlClient* client_ = nullptr;
    EmlHandle* message_ = nullptr;
};

// Each row has one wrong argument beside a valid one, so the refusal can have only one cause. No
// display variable is removed here, because the handles have to be checked before a dialog is
// tried. The last row casts a message to a client, so the check must recognise what the pointer
// really leads to.
TEST_F(SendDialogApiTest, AnAbsentOrWrongClientOrHandleIsRefusedFirst) {
    EmlHandle* parsed = nullptr;
    ASSERT_EQ(EmlMsgLoad(&parsed, VELM_TEST_DATA "/reading/lf_line_ends.eml"), EML_SUCCESS);
    EmlClient* pop3 = nullptr;
    ASSERT_EQ(EmlPop3Create(&pop3, "127.0.0.1", 110), EML_SUCCESS);
    struct Case {
        const char* name;
        EmlClient* client;
        EmlHandle* message;
    };
    const Case cases[] = {
        {"no client", nullptr, message_},
        {"no message", client_, nullptr},
        {"a POP3 client", pop3, message_},
        {"a parsed message", client_, parsed},
        {"a message passed as the client", reinterpret_cast<EmlClient*>(message_), message_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EmlShowSendDialog(c.client, c.message, 0, "Caption", 0, &Progress, nullptr),
                  EML_ERROR_INVALID_HANDLE);
    }
    // These two belong to this test alone; TearDown destroys only the fixture's own client and
    // message.
    EmlPop3Destroy(&pop3);
    EmlHandleDestroy(&parsed);
}

TEST_F(SendDialogApiTest, WithoutADisplayTheDialogCannotBeCreatedAndTheMessageStaysAsItWas) {
    const NoDisplay none;
    // The two calls differ in caption, callback and both numbers, and none of these changes the
    // result.
    EXPECT_EQ(EmlShowSendDialog(client_, message_, 0, nullptr, 3, &Progress, nullptr),
              EML_ERROR_CREATE_DLG_FAILED);
    EXPECT_EQ(EmlShowSendDialog(client_, message_, 12345, "Caption", 0, nullptr, nullptr),
              EML_ERROR_CREATE_DLG_FAILED);
    // Looks behind the handle at the stored message: the recipient and its display name must still
    // be there, as the dialog may not clear or rewrite anything before it is shown.
    auto& message = *HandleAs<ComposedMessage>(message_);
    ASSERT_EQ(message.to.size(), 1u);
    EXPECT_EQ(message.to[0].displayName, "To");
}

TEST_F(SendDialogApiTest, TheProgressCallbackIsRemovedWhateverTheOutcome) {
    const NoDisplay none;
    auto* smtp = ClientAs<SmtpClient>(client_);
    EXPECT_EQ(EmlShowSendDialog(client_, message_, 0, nullptr, 0, &Progress, nullptr),
              EML_ERROR_CREATE_DLG_FAILED);
    // The setter hands back the callback that was set before, so null shows that the failed call
    // left none behind. A callback that stayed would be used by the client's next send.
    EXPECT_EQ(smtp->SetSendProgress(nullptr, nullptr), nullptr);
    // A client left busy would be refused by its next call, as the test below shows.
    EXPECT_FALSE(smtp->Busy());
}

TEST_F(SendDialogApiTest, AClientInTheMiddleOfAnotherCallIsRefused) {
    auto* smtp = ClientAs<SmtpClient>(client_);
    // Set by hand to stand for a call in progress. The result is the general failure and not the
    // one for a missing display, and the flag is cleared again so that TearDown destroys an idle
    // client.
    smtp->SetBusy(true);
    EXPECT_EQ(EmlShowSendDialog(client_, message_, 0, nullptr, 0, nullptr, nullptr),
              EML_ERROR_FAILED);
    smtp->SetBusy(false);
}

} // namespace
} // namespace velm
