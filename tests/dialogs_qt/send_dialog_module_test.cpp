// EmlShowSendDialog as a host calls it: the window module loaded from the build, the compose
// window driven as a user would, the message sent to a real SMTP server, the progress heard.
#include "../servers/smtp_server.h"
#include "window_module.h"

#include <velm/dialogs.h>
#include <velm/message.h>
#include <velm/message_file.h>
#include <velm/smtp.h>

#include "modal.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace velm::dialogs::qt {
namespace {

using velm::test::SmtpServer;

// What the progress callback saw. window_visible starts as true, so it can be false only after a
// call has found no visible modal window.
struct Heard {
    int calls = 0;
    bool window_visible = true;
};

int32_t CountProgress(EmlClient*, int32_t, int32_t, void* context) {
    auto* heard = static_cast<Heard*>(context);
    ++heard->calls;
    // Each call overwrites the value, so the test judges the last one.
    heard->window_visible = QApplication::activeModalWidget() != nullptr &&
                            QApplication::activeModalWidget()->isVisible();
    return 1;
}

// Gives each test a message that has an author but no recipient. The client is left to the tests
// because each picks its own port. TearDown runs even when an assertion in SetUp or in the test
// has failed, so it destroys the client only if one was made.
class SendDialogModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(LoadWindowModuleFrom(VELM_WINDOW_MODULE), nullptr);
        ASSERT_EQ(EmlMsgCreate(&message_), EML_SUCCESS);
        const EmlMailboxItem author{"me@example.org", "Me"};
        ASSERT_EQ(EmlMsgAddAuthor(message_, &author), EML_SUCCESS);
    }
    void TearDown() override {
        EmlHandleDestroy(&message_);
        if (client_ != nullptr) EmlSmtpDestroy(&client_);
    }

    EmlHandle* message_ = nullptr;
    EmlClient* client_ = nullptr;
};

TEST_F(SendDialogModule, SendInTheWindowReachesTheServer) {
    SmtpServer server;
    ASSERT_EQ(server.Error(), "");
    ASSERT_EQ(EmlSmtpCreate(&client_, "127.0.0.1", server.Port()), EML_SUCCESS);
    // Registered before the call because EmlShowSendDialog does not return until the window has
    // ended. The widgets are found by their object names, which are numbers written as text.
    test::WhenModal([](QWidget& window) {
        // One line of text with two addresses has to reach the server as two separate recipients,
        // in the same order.
        window.findChild<QLineEdit*>("1000")->setText("ann@example.org; bob@example.org");
        window.findChild<QLineEdit*>("1003")->setText("Through the module");
        window.findChild<QPlainTextEdit*>("1004")->setPlainText("Sent from the window.");
        window.findChild<QAction*>("1010")->trigger();
    });
    // The callback gets this by address through the context argument, so it must live until the
    // call returns.
    Heard heard;
    EXPECT_EQ(EmlShowSendDialog(client_, message_, 0, "New Message", CDLG_ENABLE_UPDATE,
                                &CountProgress, &heard),
              EML_COMPDLG_MESSAGE_SENT);
    EXPECT_GT(heard.calls, 0);
    // The compose window is out of sight while the message is being sent, although the call has
    // not returned yet.
    EXPECT_FALSE(heard.window_visible);
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rcptTo, (std::vector<std::string>{"ann@example.org", "bob@example.org"}));
    EXPECT_NE(messages[0].data.find("Subject: Through the module\r\n"), std::string::npos);
    // The test never chooses a priority, so this is what a message gets when the window is left as
    // it opened.
    EXPECT_NE(messages[0].data.find("X-Priority: 3\r\n"), std::string::npos);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                QApplication::activeModalWidget() == nullptr);
}

TEST_F(SendDialogModule, ATransferThatFailsEndsWithTheClientsError) {
    // Creating the client does not connect, so it succeeds even for a port where no server is
    // expected. The failure comes later, from the transfer that the window starts.
    ASSERT_EQ(EmlSmtpCreate(&client_, "127.0.0.1", 1), EML_SUCCESS);
    test::WhenModal([](QWidget& window) {
        window.findChild<QLineEdit*>("1000")->setText("ann@example.org");
        window.findChild<QAction*>("40002")->trigger();
    });
    // The title, the callback and its context may be null.
    EXPECT_EQ(EmlShowSendDialog(client_, message_, 0, nullptr, 0, nullptr, nullptr),
              EML_ERROR_SOCKET_ERROR);
}

TEST_F(SendDialogModule, TheCloseBoxWithoutChangesEndsAsCancelled) {
    // No server is started, since closing the window ends the call before anything is sent.
    ASSERT_EQ(EmlSmtpCreate(&client_, "127.0.0.1", 25), EML_SUCCESS);
    test::WhenModal([](QWidget& window) { window.close(); });
    EXPECT_EQ(
        EmlShowSendDialog(client_, message_, 0, nullptr, CDLG_ENABLE_UPDATE, nullptr, nullptr),
        EML_COMPDLG_CANCELED);
}

TEST_F(SendDialogModule, AnEncapsulatedMessageOpensInANestedViewWindow) {
    const std::string path = ::testing::TempDir() + "velm-nested-compose.eml";
    velm::test::WriteFile(path, "From: ann@example.org\r\nSubject: Inside\r\n\r\nInner text.\r\n");
    EmlHandle* inner = nullptr;
    ASSERT_EQ(EmlMsgLoad(&inner, path.c_str()), EML_SUCCESS);
    // The file is gone before the window opens, so the loaded message must not depend on it any
    // more.
    std::remove(path.c_str());
    ASSERT_EQ(EmlMsgAddEncapsulatedMessage(message_, inner), EML_SUCCESS);
    // The outer message must keep what it needs by itself: the inner handle is destroyed here, yet
    // the window still lists and opens the message.
    EmlHandleDestroy(&inner);
    ASSERT_EQ(EmlSmtpCreate(&client_, "127.0.0.1", 25), EML_SUCCESS);

    QString nested_title;
    test::WhenModal([&](QWidget& compose) {
        auto* list = compose.findChild<QListWidget*>("1017");
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), "Inside");
        list->setFocus();
        list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        // Registered before the key press, which blocks while the nested window is open. WhenModal
        // would not do here, as it would pick the compose window at once.
        test::WhenShown(
            [&compose]() -> QWidget* {
                // Until the nested window opens, the active modal widget is the compose window
                // itself; returning null for it keeps the polling going.
                QWidget* modal = QApplication::activeModalWidget();
                return modal != &compose ? modal : nullptr;
            },
            [&](QWidget& view) {
                nested_title = view.windowTitle();
                view.close();
            });
        QTest::keyClick(list, Qt::Key_Return); // returns once the nested window has ended
        // The compose window is closed only after the nested one, and this is what ends the outer
        // call as cancelled.
        compose.close();
    });
    EXPECT_EQ(EmlShowSendDialog(client_, message_, 0, nullptr, 0, nullptr, nullptr),
              EML_COMPDLG_CANCELED);
    EXPECT_EQ(nested_title, "Inside");
}

TEST_F(SendDialogModule, AnOwnerThatIsNoWindowIsRefused) {
    ASSERT_EQ(EmlSmtpCreate(&client_, "127.0.0.1", 25), EML_SUCCESS);
    // No answer is registered because the refusal must come before a window opens; an opened
    // window would wait here with nobody to close it.
    EXPECT_EQ(EmlShowSendDialog(client_, message_, 0x7654321, nullptr, 0, nullptr, nullptr),
              EML_ERROR_INVALID_WND_HANDLE);
}

} // namespace
} // namespace velm::dialogs::qt
