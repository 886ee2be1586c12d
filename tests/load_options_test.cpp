/*
 * Checks the two load options that change a message's text before it is parsed: turning LF line
 * ends into CR LF, and dropping a leading mbox "From " line. The table test calls
 * PrepareLoadedText directly and compares the new text and the bits reported as applied. The tests
 * after it go through EmlMsgLoadWithOptions, from a scratch file or a pipe, and read fields and
 * body back to show what the parser was given. The last test passes bad arguments.
 */
#include "load_options.h"
#include "mail_reading_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using reading_test::Handle;
using reading_test::LoadText;
using reading_test::Subject;

constexpr int32_t kBoth = EML_LOAD_LF_TO_CRLF | EML_LOAD_SKIP_MBOX_FROM;

struct Case {
    const char* name;
    std::string text;
    int32_t options;
    std::optional<std::string> expected; // none: the text is parsed as it is
    // The bits that changed something, not those asked for: with kBoth, a text already in CR LF
    // reports only EML_LOAD_SKIP_MBOX_FROM.
    int32_t applied;
};

TEST(LoadOptions, PrepareTheTextAsAsked) {
    const Case cases[] = {
        {"LF file", "A: 1\nB: 2\n\nbody\n", EML_LOAD_LF_TO_CRLF, "A: 1\r\nB: 2\r\n\r\nbody\r\n",
         EML_LOAD_LF_TO_CRLF},
        {"one CR LF keeps every line end", "A: 1\r\nB: 2\n\nbody\n", EML_LOAD_LF_TO_CRLF,
         std::nullopt, 0},
        {"a lone CR stays", "A: 1\rx\n", EML_LOAD_LF_TO_CRLF, "A: 1\rx\r\n", EML_LOAD_LF_TO_CRLF},
        {"no line end at all", "A: 1", kBoth, std::nullopt, 0},
        {"mbox line with LF", "From a@b Mon Jan  5 09:07:03 2004\nA: 1\n", kBoth, "A: 1\r\n",
         kBoth},
        {"mbox line with CR LF", "From a@b Mon Jan  5 09:07:03 2004\r\nA: 1\r\n", kBoth, "A: 1\r\n",
         EML_LOAD_SKIP_MBOX_FROM},
        {"mbox line alone", "From a@b", EML_LOAD_SKIP_MBOX_FROM, "", EML_LOAD_SKIP_MBOX_FROM},
        {"From: is a header field", "From: a@b\nA: 1\n", EML_LOAD_SKIP_MBOX_FROM, std::nullopt, 0},
        {"letter case counts", "from a@b\nA: 1\n", EML_LOAD_SKIP_MBOX_FROM, std::nullopt, 0},
        {"only the first line", "A: 1\nFrom a@b\n", EML_LOAD_SKIP_MBOX_FROM, std::nullopt, 0},
        {"mbox line kept without the bit", "From a@b\nA: 1\n", EML_LOAD_LF_TO_CRLF,
         "From a@b\r\nA: 1\r\n", EML_LOAD_LF_TO_CRLF},
        {"no options", "A: 1\n", 0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value no case expects, so a call that leaves it unset fails even where 0 is
        // right.
        int32_t applied = -1;
        // An empty optional and an empty string are different here: "mbox line alone" expects "",
        // a text changed to nothing, and not the unchanged text.
        EXPECT_EQ(velm::PrepareLoadedText(c.text, c.options, &applied), c.expected);
        EXPECT_EQ(applied, c.applied);
    }
}

TEST(LoadOptions, MakeAnLfMboxFileReadable) {
    int32_t applied = 0;
    Handle message(LoadText("From a@b Mon Jan  5 09:07:03 2004\nFrom: Joe <j@x>\nSubject: hi\n"
                            "\nbody\n",
                            kBoth, &applied));
    EXPECT_EQ(applied, kBoth);
    EXPECT_EQ(Subject(message.get()), "hi");
    EXPECT_EQ(reading_test::BestText(message.get()), "body\r\n");
    int32_t count = 0;
    ASSERT_EQ(EmlMsgGetMailboxCount(message.get(), EML_ADDRESS_FROM, 0, &count), EML_SUCCESS);
    EXPECT_EQ(count, 1);
}

TEST(LoadOptions, LoadAsEmlMsgLoadWithoutOptions) {
    Handle message(LoadText("Subject: hi\n\nbody\n", 0));
    int32_t count = 0;
    ASSERT_EQ(EmlMsgGetHeaderFieldCount(message.get(), &count), EML_SUCCESS);
    EXPECT_EQ(count, 1);
    // A bare LF ends neither a line nor the header, so without the options the rest of the text
    // belongs to the one Subject field.
    EXPECT_EQ(Subject(message.get()), "hi\n\nbody\n");
}

TEST(LoadOptions, ReadTheFileUpToItsFirstNul) {
    // The 19 bytes include the NUL at offset 15; "dy" and the last line end behind it are lost.
    Handle message(LoadText(std::string("Subject: hi\n\nbo\0dy\n", 19), kBoth));
    EXPECT_EQ(reading_test::BestText(message.get()), "bo");
}

// A message read from a pipe (its size unknown until its end) gets the same changes as one
// read from a regular file.
TEST(LoadOptions, PrepareAPipedMessageLikeAFile) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string_view text = "From a@b Mon Jan  5 09:07:03 2004\nSubject: hi\n\nbody\n";
    // The short text fits in the pipe, so this write returns before anyone reads and no second
    // thread is needed.
    ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
    EmlHandle* handle = nullptr;
    int32_t applied = 0;
    // The load takes only a path, and /dev/fd/N names the pipe's read end as one.
    const std::string path = "/dev/fd/" + std::to_string(ends[0]);
    ASSERT_EQ(EmlMsgLoadWithOptions(&handle, path.c_str(), kBoth, &applied), EML_SUCCESS);
    ::close(ends[0]);
    Handle message(handle);
    EXPECT_EQ(applied, kBoth);
    EXPECT_EQ(Subject(message.get()), "hi");
    EXPECT_EQ(reading_test::BestText(message.get()), "body\r\n");
}

TEST(LoadOptions, ChecksItsArgumentsInOrder) {
    EmlHandle* handle = nullptr;
    const std::string path = reading_test::WriteMessage("Subject: x\n\n");
    // Neither 0 nor a result of these calls, so the 0 checked below was written by a failing call.
    int32_t applied = 7;
    EXPECT_EQ(EmlMsgLoadWithOptions(nullptr, path.c_str(), 0, &applied),
              EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgLoadWithOptions(&handle, nullptr, 0, &applied), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgLoadWithOptions(&handle, path.c_str(), 4, &applied),
              EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgLoadWithOptions(&handle, (path + ".missing").c_str(), kBoth, &applied),
              EML_ERROR_FAILED);
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(handle, nullptr);
    // The applied bits are optional: a null pointer is accepted.
    EXPECT_EQ(EmlMsgLoadWithOptions(&handle, path.c_str(), kBoth, nullptr), EML_SUCCESS);
    EmlHandleDestroy(&handle);
}

} // namespace
