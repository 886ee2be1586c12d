/*
 * Pins down the numbers and texts of the result codes, so that renumbering or rewording one makes
 * a test fail. Negative codes are checked row by row from a table, through both the public value
 * and the text lookup. Success and the dialog outcomes are positive and are checked against
 * literal numbers. The last test follows one stored result through a failure, a success and
 * another failure.
 */
#include "result_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
    int32_t code;
    // For the codes written as numbers below this is 20000 minus the code: -24 gives 20024 and
    // -1000 gives 21000.
    int32_t publicValue;
    const char* text; // null: the code has no text
};

// The loop sees just the codes listed here, so a new code stays unchecked until it gets a row.
const Row kRows[] = {
    {EML_ERROR_ALLOC_MEMORY_FAILED, 20001, "Failed to allocate memory"},
    {EML_ERROR_SOCKET_ERROR, 20002, "A socket error has occurred"},
    {EML_ERROR_RESOLVE_HOST_FAILED, 20003, "Unable to resolve host"},
    {EML_ERROR_TIMEOUT, 20004, "The timeout period has expired"},
    {EML_ERROR_FAILED, 20005, "The function failed to continue"},
    {EML_ERROR_CONNECTION_CLOSED, 20006, "The server closed the connection"},
    {EML_ERROR_UNEXPECTED_SERVER_RESPONSE, 20007, "Unexpected server response"},
    {EML_ERROR_AUTHENTICATION_FAILED, 20008, "The server refused the authentication information"},
    {EML_ERROR_NO_AUTHORS_SPECIFIED, 20009, "No message authors were specified"},
    {EML_ERROR_MUST_SPECIFY_SENDER, 20010, "A message sender must be specified"},
    {EML_ERROR_NO_RECIPIENTS_SPECIFIED, 20011, "No message recipients were specified"},
    {EML_ERROR_INVALID_DISPLAY_NAME, 20012, "Invalid display name"},
    {EML_ERROR_INVALID_EMAIL_ADDRESS, 20013, "Invalid email address"},
    {EML_ERROR_INVALID_PARAMETER, 20014, "One or more parameters are invalid"},
    {EML_ERROR_INVALID_HEADER_FIELD_BODY, 20015, "Invalid header field body"},
    {EML_ERROR_INVALID_HEADER_FIELD_NAME, 20016, "Invalid header field name"},
    {EML_ERROR_MUST_ENCODE_BODY, 20017, "Encoding is required"},
    {EML_ERROR_INVALID_FORMAT, 20018, "Invalid format"},
    {EML_ERROR_INVALID_CHARSET, 20019, "Invalid character set"},
    {EML_ERROR_ADDING_ATTACHMENT_FAILED, 20020, "Failed to add the file attachment"},
    {EML_ERROR_OPERATION_CANCELLED, 20021, "The operation was canceled by the user"},
    {EML_ERROR_SECURE_CONNECTION_FAILED, 20022, "The secure connection could not be established"},
    {EML_ERROR_CERTIFICATE_NOT_VERIFIED, 20023, "The server's certificate could not be verified"},
    {EML_ERROR_INVALID_HANDLE, 20100, "The handle passed is invalid"},
    {EML_ERROR_SOCK_INIT_FAILED, 20101,
     "Failed to initialize the Windows Sockets library (Ws2_32.dll)"},
    {EML_ERROR_INVALID_WND_HANDLE, 20102, "Invalid window handle"},
    {EML_ERROR_CREATE_DLG_FAILED, 20103, "Failed to create the dialog box"},
    // Outside the two runs: a public value, but no text of its own.
    {-24, 20024, nullptr},
    {-99, 20099, nullptr},
    {-104, 20104, nullptr},
    {-1000, 21000, nullptr},
};

TEST(ResultCodes, EveryCodeHasItsPublicValueAndText) {
    for (const auto& row : kRows) {
        // Every row runs through the same assertions, so the trace adds the code to a failure
        // message to tell which row broke.
        SCOPED_TRACE(row.code);
        EXPECT_EQ(EmlResultPublicValue(row.code), row.publicValue);
        const char* text = EmlResultText(row.code);
        if (row.text == nullptr) {
            EXPECT_EQ(text, nullptr);
        } else {
            // A missing text ends the whole test here, leaving later rows unchecked, while a
            // failed EXPECT lets the loop go on.
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, row.text);
        }
    }
}

TEST(ResultCodes, SuccessAndDialogOutcomesHaveNoText) {
    // The range takes in 0 as well as success (1) and the dialog outcomes (2 to 8).
    for (int32_t code = 0; code <= 8; ++code)
        EXPECT_EQ(EmlResultText(code), nullptr) << code;
}

TEST(ResultCodes, DialogOutcomesAreTwoToEight) {
    // Success is 1, not 0, so a caller cannot test for it by comparing with zero.
    EXPECT_EQ(EML_SUCCESS, 1);
    EXPECT_EQ(EML_COMPDLG_MESSAGE_SENT, 2);
    EXPECT_EQ(EML_COMPDLG_MESSAGE_UPDATED, 3);
    EXPECT_EQ(EML_COMPDLG_CANCELED, 4);
    EXPECT_EQ(EML_VIEWDLG_REPLY, 5);
    EXPECT_EQ(EML_VIEWDLG_REPLYALL, 6);
    EXPECT_EQ(EML_VIEWDLG_FORWARD, 7);
    EXPECT_EQ(EML_VIEWDLG_CLOSED, 8);
}

TEST(ResultCodes, RecordKeepsTheLastFailureAcrossSuccesses) {
    int32_t lastResult = EML_SUCCESS;
    EXPECT_EQ(velm::Record(lastResult, EML_ERROR_INVALID_EMAIL_ADDRESS), -13);
    EXPECT_EQ(lastResult, -13);
    // The call returns the success it was given, yet the stored -13 stays.
    EXPECT_EQ(velm::Record(lastResult, EML_SUCCESS), 1);
    EXPECT_EQ(lastResult, -13);
    // A newer failure does replace the older one: -13 becomes -14.
    EXPECT_EQ(velm::Record(lastResult, EML_ERROR_INVALID_PARAMETER), -14);
    EXPECT_EQ(lastResult, -14);
}

} // namespace
