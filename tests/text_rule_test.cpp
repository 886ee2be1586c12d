/*
 * Checks how a text is handed to a caller's buffer through a size that is both input and output.
 * It goes in as the capacity and comes back as the length without the NUL, or, when the text does
 * not fit, as the bytes needed with it. "hello" gives 5 for a capacity of 6, but 6 for a capacity
 * of 5.
 */
#include "text_rule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Case {
    const char* name;
    std::optional<std::string_view> text;
    bool giveBuffer;
    int32_t capacity;
    int32_t expected;
    const char* written; // null: the buffer is left untouched
};

const Case kCases[] = {
    {"fits with its NUL", "hello", true, 6, 5, "hello"},
    {"fits in a larger buffer", "hello", true, 64, 5, "hello"},
    {"one byte short reports the size needed", "hello", true, 5, 6, nullptr},
    {"no buffer reports the size needed", "hello", false, 64, 6, nullptr},
    {"empty text fits in one byte", "", true, 1, 0, ""},
    {"empty text without a buffer needs one byte", "", false, 0, 1, nullptr},
    {"absent text reads as empty", std::nullopt, true, 1, 0, ""},
    {"absent text with capacity zero", std::nullopt, true, 0, 1, nullptr},
    {"absent text with negative capacity", std::nullopt, true, -5, 1, nullptr},
    {"absent text without a buffer", std::nullopt, false, 10, 1, nullptr},
};

TEST(TextRule, WritesOrReportsTheSizeNeeded) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Longer than the largest capacity in the table and filled with a marker, so a write in
        // the cases that must not write shows up.
        std::string buffer(80, '#');
        int32_t size = c.capacity;
        velm::ReturnText(c.text, c.giveBuffer ? buffer.data() : nullptr, &size);
        EXPECT_EQ(size, c.expected);
        if (c.written) {
            EXPECT_STREQ(buffer.c_str(), c.written);
        } else {
            EXPECT_EQ(buffer, std::string(80, '#'));
        }
    }
}

TEST(TextRule, KeepsEmbeddedBytesUpToTheLength) {
    char buffer[8] = {};
    // The explicit length keeps the inner NUL, at which a plain literal would stop.
    const std::string text("a\0b", 3);
    EXPECT_EQ(velm::PutText(text, buffer, 8), 3);
    EXPECT_EQ(std::string(buffer, 4), std::string("a\0b\0", 4));
}

} // namespace
