// The text queries and the saving of parsed messages and entities under allocation failure:
// each call, run with its 1st, 2nd, 3rd... allocation failing, returns -1, records it, and
// leaves the message answering as before.
#include "handle.h"
#include "parsed_message.h"
#include "torture.h"

#include <velm/velm.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace velm::alloc_failure {
namespace {

// One message that gives each query below something to work on: a quoted name and a group in the
// addresses, a folded subject, a date with a comment, encoded bodies, an attachment with
// parameters and a content id, an inner message and a nested multipart. Many of the texts are long
// on purpose, because a short std::string is stored without allocating and would leave no failure
// to meet.
constexpr const char* kMessage =
    "From: \"Joe Q. Public, Esquire\" <joe.public@mail.example.com>\r\n"
    "To: first.recipient@mail.example.com, The Whole Team: a.member@mail.example.com,\r\n"
    " \"Bee, Sting\" <b.member@mail.example.com>;\r\n"
    "Subject: A subject long enough to need its own allocation\r\n"
    " folded onto a second line\r\n"
    "Date: Mon, 5 Jan 2004 09:07:03 +0200 (CET)\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"==outer-boundary==\"\r\n"
    "\r\n"
    "preamble\r\n"
    "--==outer-boundary==\r\n"
    "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Caf=E9 au lait, and a line long enough that it will not fit a short string=\r\n"
    " buffer.\r\n"
    "--==outer-boundary==\r\n"
    "Content-Type: application/octet-stream; name=\"bytes.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"some:bytes?.bin\"\r\n"
    "Content-ID: <part.two@mail.example.com> (a comment)\r\n"
    "\r\n"
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v\r\n"
    "--==outer-boundary==\r\n"
    "Content-Type: message/rfc822\r\n"
    "\r\n"
    "From: inner.author@mail.example.com\r\n"
    "Subject: The inner message has a long subject too\r\n"
    "\r\n"
    "Inner body, long enough to be a text of its own.\r\n"
    "--==outer-boundary==\r\n"
    "Content-Type: multipart/alternative; boundary=inner-alternative\r\n"
    "\r\n"
    "--inner-alternative\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "plain alternative text of some length\r\n"
    "--inner-alternative\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<p>html alternative text of some length</p>\r\n"
    "--inner-alternative--\r\n"
    "--==outer-boundary==--\r\n";

// The process id keeps runs of this binary that go on at the same time from using each other's
// files.
std::string TempPath(const char* name) {
    return testing::TempDir() + "velm_torture_" + std::to_string(getpid()) + "_" + name;
}

// Messages and entities keep their last result in different places. The handle is tried as a
// message first and read as a plain node when that gives null.
int32_t LastResultOf(EmlHandle* handle) {
    if (auto* message = HandleAs<ParsedMessage>(handle)) return message->lastResult();
    return HandleAs<MimeNode>(handle)->lastResult;
}

// A text query's answer: the result, then the text fetched whole (or the size reported).
std::string Answer(const std::function<int32_t(char*, int32_t*)>& query) {
    // A null buffer with size 0 asks only how much room the text needs.
    int32_t size = 0;
    const int32_t result = query(nullptr, &size);
    // A failing query gets an answer too, such as "result -1", so it can be compared like a text
    // and won't pass for the expected one.
    if (result != 1) return "result " + std::to_string(result);
    // The extra byte keeps the buffer from being empty: for a text of size 0, data() could
    // otherwise be null and the second call would again ask for the size.
    std::vector<char> buffer(static_cast<size_t>(size) + 1);
    int32_t capacity = size;
    if (query(buffer.data(), &capacity) != 1) return "failed";
    // The length is taken from capacity as the second call left it, so zero bytes inside a decoded
    // body are kept.
    return std::string(buffer.data(), static_cast<size_t>(capacity));
}

// Loads the message once per test and shares it, with its first attachment, between all rounds. A
// query damaged by one failure would therefore show up in the rounds that follow.
class ParsingTorture : public testing::Test {
protected:
    void SetUp() override {
        path_ = TempPath("message.eml");
        std::ofstream(path_, std::ios::binary) << kMessage;
        // When this fails, googletest skips the test body but still runs TearDown, which is why
        // both handles start as null.
        ASSERT_EQ(EmlMsgLoad(&message_, path_.c_str()), 1);
        ASSERT_EQ(EmlMsgGetAttachment(message_, &attachment_, 0), 1);
    }
    void TearDown() override {
        EmlHandleDestroy(&attachment_);
        EmlHandleDestroy(&message_);
        std::remove(path_.c_str());
    }

    // A text query, asked for its size and then for its text: on failure -1 and recorded;
    // afterwards the answer is what it was.
    void TortureTextQuery(const char* name, EmlHandle* from,
                          const std::function<int32_t(char*, int32_t*)>& query) {
        SCOPED_TRACE(name);
        // Taken before anything is armed, as the measure for the answers after each failure.
        const std::string expected = Answer(query);
        // The two ways of calling may allocate at different points, so each gets its own series of
        // failures.
        for (const bool fetch : {false, true}) {
            SCOPED_TRACE(fetch ? "fetching the text" : "asking for the size");
            std::vector<char> buffer(expected.size() + 1);
            TortureAllocations([&](int64_t n) {
                // Set again in each round, because the query writes its answer into size. When
                // fetching it starts as the full buffer, one more than the text's length.
                int32_t size = fetch ? static_cast<int32_t>(buffer.size()) : 0;
                const auto armed =
                    CallFailing(n, [&] { return query(fetch ? buffer.data() : nullptr, &size); });
                if (armed.failed) {
                    EXPECT_EQ(armed.result, EML_ERROR_ALLOC_MEMORY_FAILED);
                    // Read before Answer below, whose own calls to the query may record a new
                    // result over this one.
                    EXPECT_EQ(LastResultOf(from), EML_ERROR_ALLOC_MEMORY_FAILED);
                    // The failure is already disarmed here, so this is an ordinary call on the
                    // same message that has just failed.
                    EXPECT_EQ(Answer(query), expected);
                } else {
                    EXPECT_EQ(armed.result, 1);
                }
                return armed.failed;
            });
        }
    }

    std::string path_;
    EmlHandle* message_ = nullptr;
    EmlHandle* attachment_ = nullptr;
};

TEST_F(ParsingTorture, TextQueriesFailAndThenAnswerAsBefore) {
    EmlHandle* m = message_;
    EmlHandle* a = attachment_;
    TortureTextQuery("date", m, [m](char* b, int32_t* s) { return EmlMsgGetDate(m, b, s, 30); });
    TortureTextQuery("subject", m, [m](char* b, int32_t* s) { return EmlMsgGetSubject(m, b, s); });
    TortureTextQuery("textual body", m, [m](char* b, int32_t* s) {
        return EmlMsgGetTextualBody(m, b, s, FORMAT_PLAIN, nullptr);
    });
    TortureTextQuery("textual body charset", m, [m](char* b, int32_t* s) {
        return EmlMsgGetTextualBodyCharSet(m, b, s, FORMAT_OTHER, "plain");
    });
    // This query has two outputs. The name is only asked for its size, with a fresh nameSize on
    // each call, while the value goes through the buffer under test.
    TortureTextQuery("header field", m, [m](char* b, int32_t* s) {
        int32_t nameSize = 0;
        return EmlMsgGetHeaderField(m, 1, nullptr, &nameSize, b, s, 0);
    });
    // From here on the queries are asked of the attachment, so failures are looked up on its
    // handle and not on the message's.
    TortureTextQuery("content parameter", a, [a](char* b, int32_t* s) {
        return EmlEntityGetContentParameter(a, "name", b, s);
    });
    TortureTextQuery("disposition parameter", a, [a](char* b, int32_t* s) {
        return EmlEntityGetDispositionParameter(a, "filename", b, s);
    });
    TortureTextQuery("content id", a,
                     [a](char* b, int32_t* s) { return EmlEntityGetContentId(a, b, s); });
    TortureTextQuery("decoded body", a,
                     [a](char* b, int32_t* s) { return EmlEntityGetDecodedBody(a, b, s); });
}

TEST_F(ParsingTorture, SavingFailsWithMinusOne) {
    const std::string saved = TempPath("saved.eml");
    // A whole message and a single entity are saved through different functions, but the same
    // promise is checked for both.
    for (EmlHandle* handle : {message_, attachment_}) {
        const int64_t rounds = TortureAllocations([&](int64_t n) {
            // Written anew each round, since a save without failure replaces it and the second
            // handle's rounds need the old content again.
            std::ofstream(saved, std::ios::binary) << "the old file";
            const auto armed = CallFailing(n, [&] {
                return handle == message_ ? EmlMsgSave(handle, saved.c_str(), 1)
                                          : EmlEntitySaveToFile(handle, saved.c_str(), 1);
            });
            // Checks both outcomes at once: the allocation error when the failure was met, 1 when
            // it wasn't.
            EXPECT_EQ(armed.result, armed.failed ? EML_ERROR_ALLOC_MEMORY_FAILED : 1);
            if (armed.failed) {
                EXPECT_EQ(ReadFile(saved), "the old file"); // untouched, not truncated
            }
            return armed.failed;
        });
        // At least one allocation must have failed, or the check on the old file would never have
        // run.
        EXPECT_GT(rounds, 0);
    }
    std::remove(saved.c_str());
}

} // namespace
} // namespace velm::alloc_failure
