// Queries that make copies or handles fail with -1 when memory runs out, record it, hand out
// nothing and leak nothing (the sanitizer build checks the last).
#include "entity_index.h"
#include "message_queries.h"
#include "torture.h"

#include <velm/message_file.h>
#include <velm/query.h>

#include <gtest/gtest.h>

#include <string>

namespace velm::alloc_failure {
namespace {

// Uses EXPECT because the ASSERT macros return without a value and can't be used in a function
// that returns one. When the load fails, the test is marked failed and the handle is returned as
// it is.
EmlHandle* LoadFixture(const char* name) {
    EmlHandle* handle = nullptr;
    const std::string path = std::string(VELM_TEST_DATA) + "/queries/" + name;
    EXPECT_EQ(EmlMsgLoad(&handle, path.c_str()), EML_SUCCESS);
    return handle;
}

int32_t LastResultOf(EmlHandle* handle) {
    if (auto* message = HandleAs<ParsedMessage>(handle)) return message->lastResult();
    return HandleAs<MimeNode>(handle)->lastResult;
}

// Tortures query(handle, out) on a fresh copy of fixture each round: a failed round gives -1,
// records it and leaves *out empty; the round without failure succeeds.
template <class Out, class Query> void TortureQuery(const char* fixture, Query query) {
    // A fresh message each round keeps the rounds alike: anything a message works out on first use
    // and keeps would otherwise be ready in later rounds, and its allocations would no longer be
    // reached.
    const int64_t rounds = TortureAllocations([&](int64_t n) {
        EmlHandle* message = LoadFixture(fixture);
        // Out{} is null for the pointer types and 0 for int32_t, so the same comparison below
        // tells for each type that nothing was handed out.
        Out out{};
        const ArmedResult armed = CallFailing(n, [&] { return query(message, &out); });
        if (armed.failed) {
            EXPECT_EQ(armed.result, EML_ERROR_ALLOC_MEMORY_FAILED);
            EXPECT_EQ(LastResultOf(message), EML_ERROR_ALLOC_MEMORY_FAILED);
            EXPECT_EQ(out, Out{});
        } else {
            EXPECT_EQ(armed.result, EML_SUCCESS);
        }
        // The type of Out picks the cleanup: a handle is destroyed, a mailbox pair is freed as an
        // array of one, and a number needs nothing. It is chosen at compile time, so each call is
        // compiled only for the type it accepts.
        if constexpr (std::is_same_v<Out, EmlHandle*>) {
            if (out) EmlHandleDestroy(&out);
        } else if constexpr (std::is_same_v<Out, EmlMailboxPair*>) {
            EmlMsgFreeMailboxes(&out, 1);
        }
        EmlHandleDestroy(&message);
        return armed.failed;
    });
    // Without this, a query that allocates nothing would pass with its failure branch never run.
    EXPECT_GT(rounds, 0);
}

TEST(QueryTorture, MailboxPairs) {
    TortureQuery<EmlMailboxPair*>(
        "addresses.eml", [](EmlHandle* message, EmlMailboxPair** out) -> int32_t {
            return EmlMsgGetMailbox(message, EML_ADDRESS_TO, 1, 2, out); // "Bee, B" <b@...>
        });
}

TEST(QueryTorture, GroupMembers) {
    TortureQuery<EmlMailboxPair*>(
        "addresses.eml", [](EmlHandle* message, EmlMailboxPair** out) -> int32_t {
            // GroupMembers answers with a count, while TortureQuery expects a result code. Two
            // members become EML_SUCCESS, a negative count becomes the error recorded in the
            // message, and another count, say 1, becomes EML_ERROR_FAILED, which matches neither
            // expected result and fails the test.
            const int32_t count =
                GroupMembers(*HandleAs<ParsedMessage>(message), EML_ADDRESS_TO, 0, out);
            if (count == 2) {
                // Released here with the real count of 2, as the cleanup in TortureQuery passes 1.
                EmlMsgFreeMailboxes(out, count);
                return EML_SUCCESS;
            }
            return count < 0 ? LastResultOf(message) : EML_ERROR_FAILED;
        });
}

TEST(QueryTorture, AttachmentsEntitiesAndEncapsulatedMessages) {
    TortureQuery<EmlHandle*>("mixed.eml", [](EmlHandle* message, EmlHandle** out) {
        return EmlMsgGetAttachment(message, out, 0);
    });
    TortureQuery<EmlHandle*>("mixed.eml", [](EmlHandle* message, EmlHandle** out) {
        return EmlMsgGetEncapsulatedMessage(message, out, 0);
    });
    // A part of a nested multipart: split on first use, then handed out.
    const int64_t rounds = TortureAllocations([](int64_t n) {
        EmlHandle* message = LoadFixture("mixed.eml");
        EmlHandle* alternative = nullptr;
        // Fetched before arming, so the failures fall into the call that asks the nested multipart
        // for one of its parts.
        EXPECT_EQ(EmlMsgGetEntity(message, &alternative, 2), EML_SUCCESS);
        EmlHandle* part = nullptr;
        const ArmedResult armed =
            CallFailing(n, [&] { return EmlMsgGetEntity(alternative, &part, 1); });
        if (armed.failed) {
            EXPECT_EQ(armed.result, EML_ERROR_ALLOC_MEMORY_FAILED);
            EXPECT_EQ(part, nullptr);
            // The index was not left half built: the next call finds both parts.
            int32_t count = 0;
            // Asked of the same handle that has just failed, with nothing armed any more.
            EXPECT_EQ(EmlMsgGetEntityCount(alternative, &count), EML_SUCCESS);
            EXPECT_EQ(count, 2);
        }
        if (part) EmlHandleDestroy(&part);
        EmlHandleDestroy(&alternative);
        EmlHandleDestroy(&message);
        return armed.failed;
    });
    EXPECT_GT(rounds, 0);
}

TEST(QueryTorture, TextsThatAreWorkedOut) {
    // Adapts a text query to the shape TortureQuery calls. The text goes into a local buffer, so
    // there is nothing to hand out or free, and the int32_t only fills the place of the output;
    // what is tested is the result and its record in the message.
    const auto text = [](auto query) {
        return [query](EmlHandle* message, int32_t* out) {
            char buffer[64];
            *out = 0;
            // Holds the room on the way in and may be changed by the query, so it is set for each
            // call.
            int32_t size = sizeof buffer;
            const int32_t result = query(message, buffer, &size);
            return result;
        };
    };
    TortureQuery<int32_t>("headers.eml", text([](EmlHandle* m, char* b, int32_t* s) {
                              return EmlMsgGetDate(m, b, s, DATE_DEFAULT);
                          }));
    TortureQuery<int32_t>("headers.eml", text([](EmlHandle* m, char* b, int32_t* s) {
                              return EmlMsgGetSubject(m, b, s);
                          }));
    // Uses another fixture because this query needs a message with an HTML body.
    TortureQuery<int32_t>("alternative.eml", text([](EmlHandle* m, char* b, int32_t* s) {
                              return EmlMsgGetTextualBody(m, b, s, FORMAT_HTML, nullptr);
                          }));
}

} // namespace
} // namespace velm::alloc_failure
