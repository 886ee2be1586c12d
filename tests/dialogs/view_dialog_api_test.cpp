/*
 * Calls the exported view-dialog function with several kinds of handle and checks the result code
 * it gives back. The fixture writes a two-part message to a file, loads it and takes the handle of
 * its one attachment; the tests pass those two handles, a null one and a freshly created message.
 * The only calls with usable handles are made while NoDisplay is in scope, so no window is
 * expected.
 */
#include "no_display.h"

#include <velm/dialogs.h>
#include <velm/message.h>
#include <velm/message_file.h>
#include <velm/query.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

class ViewDialogCall : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests run in parallel processes: each writes a file of its own.
        path_ = ::testing::TempDir() + "view-dialog-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".eml";
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before the load below reads it.
        std::ofstream(path_, std::ios::binary)
            << "Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
               "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
               "--b\r\nContent-Type: image/png\r\n"
               "Content-Disposition: attachment; filename=dot.png\r\n\r\nPNG\r\n--b--\r\n";
        ASSERT_EQ(EmlMsgLoad(&message_, path_.c_str()), EML_SUCCESS);
        ASSERT_EQ(EmlMsgGetAttachment(message_, &entity_, 0), EML_SUCCESS);
    }
    void TearDown() override {
        // The entity goes before the message it came from. TearDown also runs after a failed
        // ASSERT in SetUp, hence the null checks.
        if (entity_) EmlHandleDestroy(&entity_);
        if (message_) EmlHandleDestroy(&message_);
        std::remove(path_.c_str());
    }

    std::string path_;
    EmlHandle* message_ = nullptr;
    EmlHandle* entity_ = nullptr;
};

TEST_F(ViewDialogCall, OnlyParsedMessagesAndEntitiesCanBeShown) {
    EXPECT_EQ(EmlShowViewDialog(nullptr, 0, nullptr, VDLG_ENABLE_REPLY), EML_ERROR_INVALID_HANDLE);
    EmlHandle* composed = nullptr;
    ASSERT_EQ(EmlMsgCreate(&composed), EML_SUCCESS);
    EXPECT_EQ(EmlShowViewDialog(composed, 0, "c", 0), EML_ERROR_INVALID_HANDLE);
    EmlHandleDestroy(&composed);
}

TEST_F(ViewDialogCall, WithoutADisplayTheDialogCannotBeCreatedAndTheCallerGoesOn) {
    velm::dialogs::NoDisplay noDisplay;
    for (EmlHandle* handle : {message_, entity_}) {
        EXPECT_EQ(EmlShowViewDialog(handle, 0, "Caption", 15), EML_ERROR_CREATE_DLG_FAILED);
        EXPECT_EQ(EmlShowViewDialog(handle, 12345, nullptr, 0), EML_ERROR_CREATE_DLG_FAILED);
    }
    int32_t count = 0;
    EXPECT_EQ(EmlMsgGetAttachmentCount(message_, &count), EML_SUCCESS);
    EXPECT_EQ(count, 1) << "the message is left as it was";
}

} // namespace
