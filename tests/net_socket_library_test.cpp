/*
 * Holds each SMTP or POP3 client to one use of the socket library, taken at creation and given
 * back at destruction. The tests read the user count before and after, and make the library fail
 * on demand through a settable fault that the fixture clears after each test. Argument checks are
 * covered last.
 */
#include "socket_library.h"

#include <velm/pop3.h>
#include <velm/smtp.h>

#include <gtest/gtest.h>

namespace velm {
namespace {

using platform::SocketLibraryFault;

class SocketLibraryTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test early. A fault left set would make client
    // creation fail in later tests.
    void TearDown() override { platform::SetSocketLibraryFault(SocketLibraryFault::kNone); }
};

TEST_F(SocketLibraryTest, EachClientStartsTheLibraryAndStopsItWhenDestroyed) {
    // Compared as a difference, so uses held from elsewhere do not matter.
    const int before = platform::SocketLibraryUsers();
    EmlClient* smtp = nullptr;
    EmlClient* pop3 = nullptr;
    ASSERT_EQ(EmlSmtpCreate(&smtp, "127.0.0.1", 25), EML_SUCCESS);
    ASSERT_EQ(EmlPop3Create(&pop3, "127.0.0.1", 110), EML_SUCCESS);
    EXPECT_EQ(platform::SocketLibraryUsers(), before + 2);
    EXPECT_EQ(EmlSmtpDestroy(&smtp), EML_SUCCESS);
    EXPECT_EQ(EmlPop3Destroy(&pop3), EML_SUCCESS);
    EXPECT_EQ(platform::SocketLibraryUsers(), before);
}

TEST_F(SocketLibraryTest, FailedOrWrongVersionStartGivesSocketInitFailure) {
    const int before = platform::SocketLibraryUsers();
    for (SocketLibraryFault fault :
         {SocketLibraryFault::kStartFails, SocketLibraryFault::kOtherVersion}) {
        SCOPED_TRACE(static_cast<int>(fault));
        platform::SetSocketLibraryFault(fault);
        EmlClient* client = nullptr;
        EXPECT_EQ(EmlSmtpCreate(&client, "127.0.0.1", 25), EML_ERROR_SOCK_INIT_FAILED);
        EXPECT_EQ(EmlPop3Create(&client, "127.0.0.1", 110), EML_ERROR_SOCK_INIT_FAILED);
        // Neither call may hand out a handle or leave a use counted.
        EXPECT_EQ(client, nullptr);
        EXPECT_EQ(platform::SocketLibraryUsers(), before);
    }
}

TEST_F(SocketLibraryTest, CreateAndDestroyCheckTheirArguments) {
    EmlClient* client = nullptr;
    EXPECT_EQ(EmlSmtpCreate(nullptr, "127.0.0.1", 25), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlSmtpCreate(&client, nullptr, 25), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlPop3Create(&client, nullptr, 110), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlSmtpDestroy(nullptr), EML_ERROR_INVALID_PARAMETER);
    // client is still null because both creations that named it failed. A null handle gives a
    // different error from a null pointer to one.
    EXPECT_EQ(EmlSmtpDestroy(&client), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlPop3Destroy(&client), EML_ERROR_INVALID_HANDLE);
}

} // namespace
} // namespace velm
