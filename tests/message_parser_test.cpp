#include "message_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velm {

void PrintTo(const HeaderFieldItem& f, std::ostream* os) {
    *os << "{" << f.name << ": " << testing::PrintToString(f.body) << "}";
}

} // namespace velm

namespace {

using velm::HeaderFieldItem;
using velm::MimeNode;
using Fields = std::vector<HeaderFieldItem>;

MimeNode Split(std::string_view text, bool headerOnly = false) {
    MimeNode node;
    velm::SetRawText(node, text);
    velm::SplitEntity(node, headerOnly);
    return node;
}

TEST(MessageParser, SplitEntitySeparatesHeaderFieldsAndBody) {
    struct Case {
        const char* name;
        std::string_view text;
        Fields fields;
        std::optional<std::string_view> body;
    };
    const Case cases[] = {
        {"fields and body", "A: 1\r\nB:2\r\n\r\nbody\r\n", {{"A", "1"}, {"B", "2"}}, "body\r\n"},
        {"folded field keeps its break",
         "Subject: a\r\n\tb\r\n c\r\n\r\nx",
         {{"Subject", "a\r\n\tb\r\n c"}},
         "x"},
        {"header and empty line only", "A: 1\r\n\r\n", {{"A", "1"}}, std::nullopt},
        {"no empty line", "A: 1\r\nB: 2", {{"A", "1"}, {"B", "2"}}, std::nullopt},
        {"starts with CR LF: no header", "\r\nA: 1\r\n\r\nx", {}, "A: 1\r\n\r\nx"},
        {"spaces then CR LF: no header", "  \r\nbody", {}, "body"},
        {"only CR LF", "\r\n", {}, std::nullopt},
        {"empty", "", {}, std::nullopt},
        {"lines without colon are ignored",
         "junk\r\n: x\r\n  : y\r\nA:\r\n\r\nb",
         {{"A", ""}},
         "b"},
        {"one space removed, trailing white space kept",
         "A:  x \t\r\n\r\nb",
         {{"A", " x \t"}},
         "b"},
        {"name trimmed", " A : x\r\n\r\nb", {{"A", "x"}}, "b"},
        {"bare LF is one field",
         "A: 1\nB: 2\n\nbody\n",
         {{"A", "1\nB: 2\n\nbody\n"}},
         std::nullopt},
        {"a body of one line break is kept", "A: 1\r\n\r\n\r\n", {{"A", "1"}}, "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MimeNode node = Split(c.text);
        EXPECT_EQ(node.headerFields, c.fields);
        EXPECT_EQ(node.Body(), c.body);
        EXPECT_FALSE(node.RawText().has_value());
    }
}

TEST(MessageParser, HeaderOnlyKeepsNoBody) {
    EXPECT_EQ(Split("A: 1\r\n\r\nbody", true).Body(), std::nullopt);
    EXPECT_EQ(Split("\r\nbody", true).Body(), std::nullopt);
    EXPECT_EQ(Split("A: 1\r\n\r\nbody", true).headerFields, (Fields{{"A", "1"}}));
}

TEST(MessageParser, FindFieldByNameAndOccurrence) {
    const MimeNode node = Split("To: a\r\nSubject: s\r\nto: b\r\nX: \r\n\r\n");
    EXPECT_EQ(velm::FindField(node, "TO"), "a");
    EXPECT_EQ(velm::FindField(node, "To", 1), "b");
    EXPECT_EQ(velm::FindField(node, "To", -1), "b");
    EXPECT_EQ(velm::FindField(node, "To", 2), std::nullopt);
    EXPECT_EQ(velm::FindField(node, "To", INT32_MIN), std::nullopt);
    EXPECT_EQ(velm::FindField(node, "X"), "");
    EXPECT_EQ(velm::FindField(node, std::nullopt), std::nullopt);
}

} // namespace
