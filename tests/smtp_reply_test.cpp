#include "smtp_data.h"
#include "smtp_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace velm {
namespace {

TEST(SmtpReply, CompleteOnlyWhenTheLastLineHasArrivedWhole) {
    struct Row {
        const char* name;
        std::string_view reply;
        bool complete;
    };
    const Row rows[] = {
        {"one line", "250 ok\r\n", true},
        {"bare code", "250\r\n", true},
        {"last line without its line end", "250 ok", false},
        {"continuation only", "250-first\r\n", false},
        {"continuation then last line", "250-first\r\n250 last\r\n", true},
        {"three lines", "250-a\r\n250-b\r\n250 c\r\n", true},
        {"next line shorter than five", "250-a\r\n250", false},
        {"next line of five", "250-a\r\n250\r\n", true},
        {"last line cut before its line end", "250-a\r\n250 b\r", false},
        {"continuation without line end", "250-abc", false},
        {"other separator continues", "250xa\r\n250 b\r\n", true},
        {"too short", "25\r\n", false},
        {"empty", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsReplyComplete(row.reply), row.complete);
    }
}

TEST(SmtpReply, ResumedScanAgreesWithAFreshOne) {
    const std::string whole = "250-one\r\n250-two\r\n250-three\r\n250 end\r\n";
    std::size_t lineStart = 0;
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        SCOPED_TRACE(n);
        const std::string_view part(whole.data(), n);
        EXPECT_EQ(IsReplyComplete(part, lineStart), IsReplyComplete(part));
    }
}

TEST(SmtpReply, CodeAndTextOfAReply) {
    struct Row {
        const char* name;
        std::optional<std::string_view> reply;
        int32_t code;
        std::optional<std::string_view> text;
    };
    const Row rows[] = {
        {"absent", std::nullopt, -1, std::nullopt},
        {"too short", "25\r\n", -1, std::nullopt},
        {"bare code", "250\r\n", 250, ""},
        {"one line", "354 go ahead\r\n", 354, "go ahead"},
        {"challenge", "334 VXNlcm5hbWU6\r\n", 334, "VXNlcm5hbWU6"},
        {"multi-line keeps inner lines", "250-a\r\n250 b\r\n", 250, "a\r\n250 b"},
        {"not a number", "abc d\r\n", 0, "d"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReplyCode(row.reply), row.code);
        EXPECT_EQ(ReplyText(row.reply), row.text);
    }
}

TEST(SmtpData, StuffsDotsEndsLinesAndAddsTheEndOfData) {
    struct Row {
        const char* name;
        std::string_view text;
        std::string_view sent;
    };
    const Row rows[] = {
        {"already ends with a line end", "a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
        {"no final line end", "x", "x\r\n.\r\n"},
        {"empty text", "", "\r\n.\r\n"},
        {"one character", "\n", "\r\n.\r\n"},
        {"dot line is doubled", "a\r\n.\r\nb\r\n", "a\r\n..\r\nb\r\n.\r\n"},
        {"two dots become three", "..\r\n", "...\r\n.\r\n"},
        {"first line is stuffed too", ".hidden\r\n", "..hidden\r\n.\r\n"},
        {"dot inside a line stays", "a.b\r\n", "a.b\r\n.\r\n"},
        {"bare LF becomes CR LF", "a\nb\n", "a\r\nb\r\n.\r\n"},
        {"bare CR becomes CR LF", "a\rb", "a\r\nb\r\n.\r\n"},
        {"smuggled end of data", "a\n.\nMAIL FROM:<x>\r\n", "a\r\n..\r\nMAIL FROM:<x>\r\n.\r\n"},
        {"bare CR before a dot", "a\r.\r\n", "a\r\n..\r\n.\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DataText(row.text), row.sent);
    }
}

TEST(SmtpData, PiecesOfAnySizeMakeTheSameTextAsAWhole) {
    const std::string longLine(100, 'l');
    const std::string texts[] = {
        "",
        "x",
        ".",
        "a\r\n.b\r\n",
        "a\n.\r\nb",
        "\r\r\n\n.",
        "a\rb\r\rc\nd\r\n\r.e.f\n\r",
        "..\r\n..\r\n",
        "." + longLine,
        longLine + "\r\n." + longLine + "\n",
    };
    for (const std::string& text : texts) {
        const std::string whole = DataText(text);
        for (std::size_t max : {1, 2, 3, 7, 64, 32768}) {
            SCOPED_TRACE(testing::Message() << '"' << text << "\" in pieces of " << max);
            DataTextWriter writer(text);
            EXPECT_EQ(writer.Size(), whole.size());
            writer.Reserve(max);
            std::string joined;
            while (writer.Left() > 0) {
                const std::string_view piece = writer.Next(max);
                ASSERT_EQ(piece.size(), std::min(max, whole.size() - joined.size()));
                joined += piece;
            }
            EXPECT_EQ(joined, whole);
        }
    }
}

} // namespace
} // namespace velm
