/*
 * Runs the functions that read POP3 replies on literal text, without a socket or a server. They
 * judge the status, pick out numbers, ids and sizes, and cut a retrieved message out of the raw
 * bytes. All but the last test walk a table of rows, and SCOPED_TRACE names the row that failed.
 */
#include "pop3_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace velm {
namespace {

using namespace std::string_literals;

TEST(Pop3Reply, PositiveStatus) {
    struct Row {
        const char* name;
        std::optional<std::string_view> reply;
        bool positive;
    };
    // Spaces in front are skipped and letter case is ignored. Fewer than three characters after
    // the spaces, or no reply at all, count as not positive.
    const Row rows[] = {
        {"upper case", "+OK ready\r\n", true},
        {"lower case", "+ok\r\n", true},
        {"mixed case, leading spaces", "   +oK", true},
        {"negative", "-ERR no\r\n", false},
        {"fewer than three after spaces", "  +O", false},
        {"absent", std::nullopt, false},
        {"empty", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsPositive(row.reply), row.positive);
    }
}

TEST(Pop3Reply, NumberPairs) {
    using Pair = std::pair<int32_t, int32_t>;
    struct Row {
        const char* name;
        std::string_view reply;
        std::optional<Pair> numbers;
    };
    // A missing second field gives no pair, but a field without digits reads as 0, so "x y" still
    // yields {0, 0}. A number too large for int32_t stops at its maximum: 99999999999 becomes
    // 2147483647.
    const Row rows[] = {
        {"stat", "+OK 2 320\r\n", Pair{2, 320}},
        {"extra spaces", "+OK   1   120 octets\r\n", Pair{1, 120}},
        {"one number only", "+OK 2\r\n", std::nullopt},
        {"nothing behind the space", "+OK 2 ", std::nullopt},
        {"status only", "+OK", std::nullopt},
        {"huge size saturates", "+OK 1 99999999999\r\n", Pair{1, INT32_MAX}},
        {"no digits read as 0", "+OK x y\r\n", Pair{0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ParseNumberPair(row.reply), row.numbers);
    }
}

TEST(Pop3Reply, UniqueIds) {
    const std::string seventyFive(75, 'u');
    // Kept in a named string because the rows hold only views, which a temporary would leave
    // dangling.
    const std::string withLong = "+OK 3 " + seventyFive + "\r\n";
    struct Row {
        const char* name;
        std::string_view reply;
        std::optional<std::string_view> id;
    };
    // The id runs from behind the message number to the next space or line end and is cut at 70
    // characters, the longest that POP3 allows. The number itself is skipped, so the caller cannot
    // rely on it being the one asked for.
    const Row rows[] = {
        {"plain", "+OK 1 whqtswO00WBw418f9t5JxYwZ\r\n", "whqtswO00WBw418f9t5JxYwZ"},
        {"number not compared", "+OK 9 abc\r\n", "abc"},
        {"at most 70 kept", withLong, std::string_view(seventyFive).substr(0, 70)},
        {"ends at a space", "+OK 1 ab cd\r\n", "ab"},
        {"no space behind the number", "+OK 1\r\n", std::nullopt},
        {"nothing behind the spaces", "+OK 1  ", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ParseUniqueId(row.reply), row.id);
    }
}

TEST(Pop3Reply, RetrievalIsCutAtTheFirstEndOfMessageLine) {
    struct Row {
        const char* name;
        // Owns its bytes. The rows with NUL bytes need the s suffix, since a plain literal would
        // be cut at the first of them.
        std::string reply;
        std::optional<std::string> message;
    };
    // Only CRLF starts a new line. A line of a single dot ends the message, and a line with two
    // leading dots loses one: ".." becomes "." and "..x" becomes ".x", while ".y" has no added dot
    // and stays.
    const Row rows[] = {
        {"message", "+OK 12 octets\r\nSubject: x\r\n\r\nbody\r\n.\r\n",
         "Subject: x\r\n\r\nbody\r\n"},
        {"empty message", "+OK\r\n.\r\n", ""},
        {"header only keeps the empty line", "+OK\r\nA: b\r\n\r\n.\r\n", "A: b\r\n\r\n"},
        {"stuffed dot lines", "+OK\r\n..\r\n...\r\n..x\r\n.y\r\n.\r\n", ".\r\n..\r\n.x\r\n.y\r\n"},
        {"bytes beyond the end are dropped", "+OK\r\na\r\n.\r\nb\r\n.\r\n", "a\r\n"},
        {"no end line", "+OK\r\na\r\n", std::nullopt},
        {"dot behind a bare LF is no line start", "+OK\r\na\n..b\r\n.\r\n", "a\n..b\r\n"},
        // The end line and the stuffing are read in the bytes as they came; NUL bytes leave the
        // message only after that.
        {"a NUL before a dot is no end line", "+OK\r\na\r\n\0.\r\nb\r\n.\r\n"s, "a\r\n.\r\nb\r\n"},
        {"a NUL inside the end line", "+OK\r\na\r\n.\0\r\nb\r\n.\r\n"s, "a\r\n.\r\nb\r\n"},
        {"a NUL before two dots is no stuffing", "+OK\r\n\0..x\r\n.\r\n"s, "..x\r\n"},
        {"a stuffed line keeps its NUL-free rest", "+OK\r\n..\0x\r\n.\r\n"s, ".x\r\n"},
        {"NUL bytes everywhere else are dropped", "+OK\r\nA:\0 b\r\n\0\r\n.\r\n"s, "A: b\r\n\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy, because the function cuts the message out in place.
        std::string text = row.reply;
        const bool found = ExtractRetrievedMessage(text);
        EXPECT_EQ(found, row.message.has_value());
        // Without an end line the buffer must stay exactly as it was, so the expected text is then
        // the whole reply.
        EXPECT_EQ(text, row.message.value_or(row.reply));
    }
}

TEST(Pop3Reply, AnnouncedSizeOfARetrieval) {
    struct Row {
        const char* name;
        std::string_view status;
        std::optional<std::size_t> size;
    };
    // A number counts only behind a positive status: "-ERR 5 no" gives no size although it holds a
    // 5.
    const Row rows[] = {
        {"octets", "+OK 120 octets", 120},
        {"number alone", "+OK 7", 7},
        {"no number", "+OK message follows", std::nullopt},
        {"refusal", "-ERR 5 no", std::nullopt},
        {"status only", "+OK", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AnnouncedSize(row.status), row.size);
    }
}

TEST(Pop3Reply, DropFirstLine) {
    EXPECT_EQ(DropFirstLine("+OK\r\nrest\r\n"), "rest\r\n");
    // Text without a line end is all first line, so nothing remains.
    EXPECT_EQ(DropFirstLine("+OK"), "");
}

} // namespace
} // namespace velm
