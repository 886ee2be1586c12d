// Loading and saving parsed messages when memory runs out at any allocation: the call fails
// with -1 and leaves nothing half made (no handle, an empty message, the old file).
#include "message_file.h"
#include "message_parser.h"
#include "torture.h"

#include <velm/message_file.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace velm::alloc_failure {
namespace {

const std::string kFixture = std::string(VELM_TEST_DATA) + "/parser/alternative.eml";

TEST(ParserTorture, LoadFailsCleanlyAtEveryAllocation) {
    // The lambda reports whether the n-th allocation was reached. Once n is larger than the number
    // of allocations the load makes, nothing fails and the success branch is checked instead.
    const int64_t rounds = TortureAllocations([](int64_t n) {
        EmlHandle* handle = nullptr;
        // Only the load itself is armed. CallFailing disarms before it returns, so the checks and
        // the cleanup below can allocate freely.
        const ArmedResult load =
            CallFailing(n, [&] { return EmlMsgLoad(&handle, kFixture.c_str()); });
        if (load.failed) {
            EXPECT_EQ(load.result, EML_ERROR_ALLOC_MEMORY_FAILED);
            EXPECT_EQ(handle, nullptr);
        } else {
            EXPECT_EQ(load.result, EML_SUCCESS);
            EXPECT_EQ(HandleAs<ParsedMessage>(handle)->entities.size(), 4u);
        }
        // Runs in failed rounds as well, where the handle is expected to be null.
        EmlHandleDestroy(&handle);
        return load.failed;
    });
    // Guards the test itself: a load that never met an armed failure would otherwise pass without
    // testing anything.
    EXPECT_GT(rounds, 10);
}

TEST(ParserTorture, FailedLoadIntoAMessageLeavesItEmpty) {
    TortureAllocations([](int64_t n) {
        // A new message each round, so that emptiness after a failure can't be left over from an
        // earlier round.
        ParsedMessage message;
        const ArmedResult load =
            CallFailing(n, [&] { return LoadFromFile(message, kFixture.c_str()); });
        if (load.failed) {
            // LoadFromFile answers 1 or 0 and leaves the error code in the message, unlike
            // EmlMsgLoad, which returns the code itself.
            EXPECT_EQ(load.result, 0);
            EXPECT_EQ(message.lastResult(), EML_ERROR_ALLOC_MEMORY_FAILED);
            EXPECT_TRUE(message.node.headerFields.empty());
            EXPECT_TRUE(message.entities.empty());
            // The lists sorted by kind have to be empty along with the entities, or they would
            // describe a tree that was given up.
            EXPECT_TRUE(message.textualBodies.empty() && message.attachments.empty() &&
                        message.encapsulatedMessages.empty());
        } else {
            EXPECT_EQ(load.result, 1);
        }
        return load.failed;
    });
}

// A pipe has no size to ask for beforehand and can't be rewound, so the load has to gather the
// text as it arrives, which is a different path from reading a regular file.
TEST(ParserTorture, FailedLoadFromAPipeLeavesTheMessageEmpty) {
    std::ifstream in(kFixture, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const int64_t rounds = TortureAllocations([&](int64_t n) {
        int ends[2];
        // Reading uses up what is in a pipe, so each round needs its own.
        EXPECT_EQ(::pipe(ends), 0);
        // The whole text is written before anyone reads; a text larger than the pipe's capacity
        // would block here forever.
        EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(ends[1]); // the fixture fits in the pipe: the load reads it, then the end
        // Names the read end as a path, since LoadFromFile takes a file name and not a descriptor.
        const std::string path = "/dev/fd/" + std::to_string(ends[0]);
        ParsedMessage message;
        const ArmedResult load =
            CallFailing(n, [&] { return LoadFromFile(message, path.c_str()); });
        ::close(ends[0]);
        if (load.failed) {
            EXPECT_EQ(load.result, 0);
            EXPECT_EQ(message.lastResult(), EML_ERROR_ALLOC_MEMORY_FAILED);
            EXPECT_TRUE(message.node.headerFields.empty());
            EXPECT_TRUE(message.entities.empty());
        } else {
            EXPECT_EQ(load.result, 1);
            EXPECT_EQ(message.entities.size(), 4u);
        }
        return load.failed;
    });
    EXPECT_GT(rounds, 10);
}

TEST(ParserTorture, SetRawTextRecordsTheFailure) {
    MimeNode node;
    // The text is 43 characters, more than the usual std::string keeps inside itself, so storing
    // it needs the heap and failing the first allocation is enough. The string_view argument
    // allocates nothing.
    const ArmedResult set = CallFailing(1, [&] {
        return SetRawText(node, std::string_view("Subject: a long enough text to be allocated"));
    });
    EXPECT_TRUE(set.failed);
    EXPECT_EQ(set.result, 0);
    EXPECT_EQ(node.lastResult, EML_ERROR_ALLOC_MEMORY_FAILED);
}

TEST(ParserTorture, FailedSaveLeavesAnExistingFile) {
    EmlHandle* handle = nullptr;
    ASSERT_EQ(EmlMsgLoad(&handle, kFixture.c_str()), EML_SUCCESS);
    // mkstemp writes the chosen name over the X's, so this has to be a writable array; it then
    // serves as the path to save to.
    char pattern[] = "/tmp/velm_parser_torture_XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "old", 3), 3);
    ::close(fd);
    // One loaded message and one file serve all rounds: a failed save must leave both usable for
    // the next.
    TortureAllocations([&](int64_t n) {
        const ArmedResult save = CallFailing(n, [&] { return EmlMsgSave(handle, pattern, 1); });
        // A save that met no failure has replaced the file, so the check for the old content
        // applies to failed rounds only.
        if (!save.failed) return false;
        EXPECT_EQ(save.result, EML_ERROR_ALLOC_MEMORY_FAILED);
        std::ifstream in(pattern, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
        return true;
    });
    ::unlink(pattern);
    EmlHandleDestroy(&handle);
}

} // namespace
} // namespace velm::alloc_failure
