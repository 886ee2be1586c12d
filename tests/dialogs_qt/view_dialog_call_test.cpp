// EmlShowViewDialog as a program calls it, with the window module loaded into this test
// program (which has its own Qt application): the dialog comes up, and how it is ended is
// what the call returns.
#include "commands.h"
#include "modal.h"
#include "window_module.h"

#include <velm/dialogs.h>
#include <velm/message.h>
#include <velm/message_file.h>
#include <velm/query.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace velm::dialogs::qt {
namespace {

// Gives each test a mail on disk, the message loaded from it and the handle of its one attachment,
// notes.txt. The tests go through the public calls only, so the message comes from a real file and
// not from a parser object made in memory.
class ViewDialogCall : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(LoadWindowModuleFrom(VELM_WINDOW_MODULE), nullptr);
        // The test's name is part of the path, so two tests of this fixture that run at the same
        // time do not write the same file.
        path_ = testing::TempDir() + "view-dialog-call-" +
                testing::UnitTest::GetInstance()->current_test_info()->name() + ".eml";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before EmlMsgLoad reads it. Binary mode keeps the CRLF line ends as written.
        std::ofstream(path_, std::ios::binary)
            << "From: Ann <ann@example.org>\r\nSubject: Minutes\r\n"
               "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
               "--b\r\nContent-Type: text/plain\r\n\r\nSee the notes.\r\n"
               "--b\r\nContent-Type: text/plain\r\n"
               "Content-Disposition: attachment; filename=notes.txt\r\n\r\nnotes\r\n--b--\r\n";
        ASSERT_EQ(EmlMsgLoad(&message_, path_.c_str()), EML_SUCCESS);
        ASSERT_EQ(EmlMsgGetAttachment(message_, &entity_, 0), EML_SUCCESS);
    }
    void TearDown() override {
        // TearDown also runs after an ASSERT has stopped SetUp early, so either handle may still
        // be null. The attachment was taken out of the message and is released before it.
        if (entity_) EmlHandleDestroy(&entity_);
        if (message_) EmlHandleDestroy(&message_);
        std::remove(path_.c_str());
    }

    std::string path_;
    EmlHandle* message_ = nullptr;
    EmlHandle* entity_ = nullptr;
};

TEST_F(ViewDialogCall, TheDialogComesUpAndItsEndingIsTheResult) {
    // Each row switches on the option its command needs, since triggering a disabled action does
    // nothing. Esc is tried with no options at all.
    const struct {
        const char* name;
        int32_t options;
        int32_t command; // 0: Esc
        int32_t result;
    } cases[] = {
        {"Reply", VDLG_ENABLE_REPLY, 1018, EML_VIEWDLG_REPLY},
        {"Reply to All from the menu", 15, 40023, EML_VIEWDLG_REPLYALL},
        {"Forward", VDLG_ENABLE_FORWARD, 1020, EML_VIEWDLG_FORWARD},
        {"Esc", 0, 0, EML_VIEWDLG_CLOSED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString title, from;
        // The callback has to be registered first: EmlShowViewDialog returns only when the dialog
        // has ended, and it is this callback that ends it.
        test::WhenModal([&](QWidget& dialog) {
            title = dialog.windowTitle();
            // Controls carry their numeric id as object name. If the box is missing, from stays
            // empty and the comparison below fails.
            if (auto* box = dialog.findChild<QLineEdit*>("1013")) from = box->text();
            if (c.command != 0) {
                FindCommand(dialog, c.command)->trigger();
            } else {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            }
        });
        EXPECT_EQ(EmlShowViewDialog(message_, 0, "Minutes", c.options), c.result);
        EXPECT_EQ(title, "Minutes");
        EXPECT_EQ(from, "Ann (ann@example.org)");
    }
}

TEST_F(ViewDialogCall, AnEntityIsShownAsAMessageOfItsOwn) {
    // The attached text part read as a message: its own fields make it an attachment of it.
    QString body = "unread";
    QStringList listed;
    test::WhenModal([&](QWidget& dialog) {
        // body starts as "unread", so the empty text expected below can only come from a box that
        // was found and read.
        if (auto* box = dialog.findChild<QPlainTextEdit*>("1004")) body = box->toPlainText();
        if (auto* list = dialog.findChild<QListWidget*>("1017"))
            for (int i = 0; i < list->count(); ++i)
                listed << list->item(i)->text();
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(EmlShowViewDialog(entity_, 0, nullptr, 0), EML_VIEWDLG_CLOSED);
    EXPECT_EQ(body, "");
    EXPECT_EQ(listed, QStringList{"notes.txt"});
}

TEST_F(ViewDialogCall, AnEncapsulatedMessageOpensInANestedDialogAndTheOuterOneGoesOn) {
    const std::string path = path_ + ".outer";
    std::ofstream(path, std::ios::binary)
        << "Subject: Outer\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nouter\r\n"
           "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: Inner\r\n\r\ninner\r\n"
           "--b--\r\n";
    EmlHandle* outer = nullptr;
    ASSERT_EQ(EmlMsgLoad(&outer, path.c_str()), EML_SUCCESS);
    QString nestedTitle;
    // Starts as true, the opposite of what is expected, so the test fails if the nested dialog
    // never came up.
    bool nestedForward = true;
    test::WhenModal([&](QWidget& dialog) {
        auto* list = dialog.findChild<QListWidget*>("1017");
        // Only the encapsulated message is listed, because the text part is the body. Without that
        // entry the dialog must still be ended here, or the call under test would not return.
        if (list == nullptr || list->count() != 1) {
            ADD_FAILURE() << "no list with the message";
            QTest::keyClick(&dialog, Qt::Key_Escape);
            return;
        }
        list->setFocus();
        list->item(0)->setSelected(true);
        // Set up before the Return key below, which is what opens the nested dialog.
        test::WhenShown(
            [&]() -> QWidget* {
                // The outer dialog is the active modal widget until the nested one opens, so it
                // has to be told apart. Null means that there is nothing to act on yet.
                QWidget* modal = QApplication::activeModalWidget();
                return modal != &dialog ? modal : nullptr;
            },
            [&](QWidget& nested) {
                nestedTitle = nested.windowTitle();
                nestedForward = FindCommand(nested, 1020)->isEnabled();
                QTest::keyClick(&nested, Qt::Key_Escape);
            });
        QTest::keyClick(list, Qt::Key_Return);
        FindCommand(dialog, 1020)->trigger();
    });
    // The Esc went to the nested dialog alone: the outer one was still there to take Forward, and
    // that is its result. Forward was off in the nested dialog although the outer one was opened
    // with 15.
    EXPECT_EQ(EmlShowViewDialog(outer, 0, "Outer", 15), EML_VIEWDLG_FORWARD);
    EXPECT_EQ(nestedTitle, "Inner");
    EXPECT_FALSE(nestedForward);
    EmlHandleDestroy(&outer);
    std::remove(path.c_str());
}

TEST_F(ViewDialogCall, AnOwnerThatIsNoWindowGetsNoDialog) {
    // No callback is registered here, so a dialog that did open would have nobody to end it.
    EXPECT_EQ(EmlShowViewDialog(message_, 0x7ffffff0, nullptr, 15), EML_ERROR_INVALID_WND_HANDLE);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace velm::dialogs::qt
