// The real-mail readers fail with -1 when memory runs out, record it where they record
// failures, hand out nothing and leak nothing (the sanitizer build checks the last).
#include "entity_queries.h"
#include "parsed_message.h"
#include "torture.h"

#include <velm/mail_reading.h>
#include <velm/message_file.h>
#include <velm/query.h>

#include <gtest/gtest.h>

#include <string>

namespace velm::alloc_failure {
namespace {

const std::string kFixture = std::string(VELM_TEST_DATA) + "/reading/mixed_alternative.eml";

// The load happens before CallFailing, since the failure under test belongs in the query and not
// in the setup. The caller owns the handle and must destroy it.
EmlHandle* LoadFixture() {
    EmlHandle* handle = nullptr;
    EXPECT_EQ(EmlMsgLoad(&handle, kFixture.c_str()), EML_SUCCESS);
    return handle;
}

// A message handle keeps its last result behind lastResult(), while any other handle is read as a
// MimeNode, so pass only a message or an entity handle.
int32_t LastResultOf(EmlHandle* handle) {
    if (auto* message = HandleAs<ParsedMessage>(handle)) return message->lastResult();
    return HandleAs<MimeNode>(handle)->lastResult;
}

// Tortures a text query on a fresh handle that make(message) gives each round: a failed round
// gives -1 and records it, the round without failure succeeds with the size needed.
template <class Make, class Query> void TortureText(Make make, Query query) {
    const int64_t rounds = TortureAllocations([&](int64_t n) {
        // Message and target are built anew each round, so a failure recorded in one round cannot
        // satisfy the check in the next.
        EmlHandle* message = LoadFixture();
        EmlHandle* target = make(message);
        int32_t size = 0;
        const ArmedResult armed = CallFailing(n, [&] { return query(target, &size); });
        if (armed.failed) {
            EXPECT_EQ(armed.result, EML_ERROR_ALLOC_MEMORY_FAILED);
            EXPECT_EQ(LastResultOf(target), EML_ERROR_ALLOC_MEMORY_FAILED);
        } else {
            EXPECT_EQ(armed.result, EML_SUCCESS);
            // The size counts the terminator, so 1 would mean empty text; the fixture has to give
            // real text for each query.
            EXPECT_GT(size, 1);
        }
        // Itself returns the message handle, which must be destroyed only once. A separate target
        // goes before the message it was taken from.
        if (target != message) EmlHandleDestroy(&target);
        EmlHandleDestroy(&message);
        return armed.failed;
    });
    // With three allocations, rounds 1 to 3 fail, round 4 succeeds and the result is 3. A result
    // of 0 would mean that the failure branch never ran and the test proved nothing.
    EXPECT_GT(rounds, 0);
}

EmlHandle* Itself(EmlHandle* message) {
    return message;
}

EmlHandle* Attachment(EmlHandle* message) {
    EmlHandle* attachment = nullptr;
    EXPECT_EQ(EmlMsgGetAttachment(message, &attachment, 1), EML_SUCCESS);
    return attachment;
}

TEST(ReadingTorture, BestText) {
    TortureText(Itself, [](EmlHandle* message, int32_t* size) {
        return EmlMsgGetBestText(message, nullptr, size, FORMAT_PLAIN, nullptr);
    });
}

TEST(ReadingTorture, FileName) {
    TortureText(Attachment, [](EmlHandle* entity, int32_t* size) {
        return EmlEntityGetFileName(entity, nullptr, size);
    });
}

TEST(ReadingTorture, Utf8Text) {
    TortureText(Attachment, [](EmlHandle* entity, int32_t* size) {
        return EmlEntityGetUtf8Text(entity, nullptr, size);
    });
}

TEST(ReadingTorture, DateWithZoneNames) {
    TortureText(Itself, [](EmlHandle* message, int32_t* size) {
        return EmlMsgGetDateWithZoneNames(message, nullptr, size, DATE_INCLUDE_TIMEZONE);
    });
}

TEST(ReadingTorture, BestTextBodyHandsOutNoHandle) {
    const int64_t rounds = TortureAllocations([&](int64_t n) {
        EmlHandle* message = LoadFixture();
        EmlHandle* body = nullptr;
        const ArmedResult armed = CallFailing(
            n, [&] { return EmlMsgGetBestTextBody(message, &body, FORMAT_HTML, nullptr); });
        if (armed.failed) {
            EXPECT_EQ(armed.result, EML_ERROR_ALLOC_MEMORY_FAILED);
            EXPECT_EQ(LastResultOf(message), EML_ERROR_ALLOC_MEMORY_FAILED);
            EXPECT_EQ(body, nullptr);
        } else {
            EXPECT_EQ(armed.result, EML_SUCCESS);
            EXPECT_NE(body, nullptr);
        }
        // The checks above do not stop the round, so a handle handed out against the rule is still
        // destroyed here and does not show up as a leak as well.
        if (body) EmlHandleDestroy(&body);
        EmlHandleDestroy(&message);
        return armed.failed;
    });
    EXPECT_GT(rounds, 0);
}

TEST(ReadingTorture, HeaderDecodeText) {
    const int64_t rounds = TortureAllocations([&](int64_t n) {
        int32_t size = 0;
        const ArmedResult armed = CallFailing(n, [&] {
            // The blank between two adjacent encoded words is dropped. That leaves "a" with one
            // byte and E9, which takes two bytes in UTF-8; with the terminator the size is 4.
            // There is no handle here, so the return code is the only record of a failure.
            return EmlHeaderDecodeText("=?utf-8?q?a?= =?iso-8859-1?q?=E9?=", nullptr, &size);
        });
        EXPECT_EQ(armed.result, armed.failed ? EML_ERROR_ALLOC_MEMORY_FAILED : EML_SUCCESS);
        if (!armed.failed) {
            EXPECT_EQ(size, 4);
        }
        return armed.failed;
    });
    EXPECT_GT(rounds, 0);
}

TEST(ReadingTorture, LoadWithOptionsHandsOutNoHandle) {
    const std::string path = std::string(VELM_TEST_DATA) + "/parser/bare_lf.eml";
    const int64_t rounds = TortureAllocations([&](int64_t n) {
        EmlHandle* message = nullptr;
        // Starts at a value the call never leaves behind here, so the 0 expected after a failure
        // shows that the call wrote it.
        int32_t applied = -1;
        const ArmedResult armed = CallFailing(
            n, [&] { return EmlMsgLoadWithOptions(&message, path.c_str(), 3, &applied); });
        if (armed.failed) {
            EXPECT_EQ(armed.result, EML_ERROR_ALLOC_MEMORY_FAILED);
            EXPECT_EQ(message, nullptr);
            EXPECT_EQ(applied, 0);
        } else {
            EXPECT_EQ(armed.result, EML_SUCCESS);
            EXPECT_EQ(applied, EML_LOAD_LF_TO_CRLF);
        }
        if (message) EmlHandleDestroy(&message);
        return armed.failed;
    });
    EXPECT_GT(rounds, 0);
}

} // namespace
} // namespace velm::alloc_failure
