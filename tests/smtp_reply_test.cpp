/*
 * Checks both directions of the SMTP text format without a connection. For replies, the tests
 * cover when a growing buffer holds a whole reply, when it is already malformed, and which code
 * and text come out of it. For outgoing messages, they cover dot stuffing, line end conversion and
 * the closing dot line, first as one string and then in pieces. The piecewise writer is measured
 * against the one-string function, so the table for that function fixes the expected bytes of
 * both.
 */
#include "smtp_data.h"
#include "smtp_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace velm {
namespace {

// A line is the last one when a space or the line end follows its code; another character there
// means that more lines come. A short buffer is incomplete while it can still grow into a valid
// line: "25" is open, but "25\r\n" is malformed, because the line ended before its third digit.
TEST(SmtpReply, CompleteOnlyWhenTheLastLineHasArrivedWhole) {
    constexpr ReplyScan kWhole = ReplyScan::kComplete;
    constexpr ReplyScan kOpen = ReplyScan::kIncomplete;
    constexpr ReplyScan kBad = ReplyScan::kMalformed;
    struct Row {
        const char* name;
        std::string_view reply;
        ReplyScan scan;
    };
    const Row rows[] = {
        {"one line", "250 ok\r\n", kWhole},
        {"bare code", "250\r\n", kWhole},
        {"last line without its line end", "250 ok", kOpen},
        {"continuation only", "250-first\r\n", kOpen},
        {"continuation then last line", "250-first\r\n250 last\r\n", kWhole},
        {"three lines", "250-a\r\n250-b\r\n250 c\r\n", kWhole},
        {"next line shorter than five", "250-a\r\n250", kOpen},
        {"next line of five", "250-a\r\n250\r\n", kWhole},
        {"last line cut before its line end", "250-a\r\n250 b\r", kOpen},
        {"continuation without line end", "250-abc", kOpen},
        {"other separator continues", "250xa\r\n250 b\r\n", kWhole},
        {"too short", "25\r\n", kBad},
        {"empty", "", kOpen},
        {"first digits so far", "25", kOpen},
        // The syntax is checked line by line, as soon as a line's first characters are there.
        {"empty first line", "\r\n", kBad},
        {"empty line inside", "250-a\r\n\r\n250 b\r\n", kBad},
        {"empty line at the end", "250-a\r\n\r\n", kBad},
        {"line without a code", "250-a\r\nnot a code\r\n250 b\r\n", kBad},
        {"first line without a code", "abc d\r\n", kBad},
        {"line shorter than a code", "250-a\r\n25\r\n", kBad},
        {"partial line with a letter", "250-a\r\n2x", kBad},
        {"space before the code", "250-a\r\n 250 b\r\n", kBad},
        {"another code on the last line", "250-a\r\n550 b\r\n", kBad},
        {"another code on a middle line", "250-a\r\n251-b\r\n250 c\r\n", kBad},
        {"another code, partly there", "250-a\r\n24", kBad},
        {"another bare code", "250-a\r\n550\r\n", kBad},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ScanReply(row.reply), row.scan);
    }
}

// The texts end in the three ways that matter: a complete reply, an empty line, and a code that
// changes. The last one turns malformed at 12 characters, once "251" stands behind the 9
// characters of the first line.
TEST(SmtpReply, ResumedScanAgreesWithAFreshOne) {
    for (const std::string whole :
         {"250-one\r\n250-two\r\n250-three\r\n250 end\r\n", "250-one\r\n250-two\r\n\r\n",
          "250-one\r\n251-two\r\n250 end\r\n"}) {
        // Declared outside the inner loop so that it carries over from one prefix to the next,
        // while the comparison scan starts from the beginning each time.
        std::size_t lineStart = 0;
        for (std::size_t n = 0; n <= whole.size(); ++n) {
            SCOPED_TRACE(whole.substr(0, n));
            const std::string_view part(whole.data(), n);
            const ReplyScan resumed = ScanReply(part, lineStart);
            EXPECT_EQ(resumed, ScanReply(part));
            if (resumed != ReplyScan::kIncomplete) break; // the client stops reading here
        }
    }
}

// A reply shorter than five characters has code -1 and no text, which is not the same as the empty
// text of a bare "250\r\n". Otherwise the text runs from the fifth character up to the final line
// end, so the codes of inner lines stay in it.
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

// Line ends are converted before dots are judged, so a dot behind a bare LF or CR also starts a
// line. "a\n.\nMAIL" becomes "a\r\n..\r\nMAIL": without that the receiver could take the dot line
// for the end and the rest for commands.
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

// The texts put dots and line ends where a cut can split them. "\r\r\n\n." has three line ends, a
// bare CR, a CR LF and a bare LF, followed by a dot to double.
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
        // Pieces of one byte cut through each CR LF and each doubled dot; 32768 takes every text
        // here in one piece.
        for (std::size_t max : {1, 2, 3, 7, 64, 32768}) {
            SCOPED_TRACE(testing::Message() << '"' << text << "\" in pieces of " << max);
            DataTextWriter writer(text);
            // The full size is known before the first piece is made.
            EXPECT_EQ(writer.Size(), whole.size());
            writer.Reserve(max);
            std::string joined;
            while (writer.Left() > 0) {
                const std::string_view piece = writer.Next(max);
                // Only the final piece may be short. "x" is sent as 6 bytes, so pieces of 2 come
                // three times and pieces of 7 once, with 6 bytes.
                ASSERT_EQ(piece.size(), std::min(max, whole.size() - joined.size()));
                joined += piece;
            }
            EXPECT_EQ(joined, whole);
        }
    }
}

} // namespace
} // namespace velm
