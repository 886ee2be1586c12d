/*
 * Checks EncodeQuotedPrintable and DecodeQuotedPrintable, first alone and then against each other.
 * Tables of exact inputs and outputs fix which bytes are escaped, where lines break and what the
 * decoder does with malformed input. Random data then tests the limits on encoded lines and the
 * round trips in both modes. The generators have fixed seeds, so each run sees the same data and a
 * failure can be repeated.
 */
#include "quoted_printable.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace velm {
namespace {

using namespace std::string_literals;

// Lower-case letters are not escaped, so n letters take n columns. A shorter run is the beginning
// of a longer one, which lets the tables write the rest of a broken line as a substr:
// Letters(76).substr(75) is "x".
std::string Letters(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

// The input is a std::string so that it can hold NUL, but a literal with a NUL inside needs the s
// suffix, or it ends at that byte.
struct EncodeCase {
    const char* name;
    std::string input;
    QpMode mode;
    std::string expected;
};

// Text mode keeps CR LF only as a pair and escapes either byte alone, while data mode escapes
// both. With the hyphen escaped too, no encoded line can begin with the "--" of a MIME boundary
// line.
TEST(QuotedPrintableEncode, EscapesExactlyTheUnsafeBytes) {
    const EncodeCase cases[] = {
        {"empty input", "", QpMode::Text, ""},
        {"space is escaped", "a b", QpMode::Text, "a=20b"},
        {"tab is escaped", "a\tb", QpMode::Text, "a=09b"},
        {"text mode keeps CR LF", "x\r\ny", QpMode::Text, "x\r\ny"},
        {"data mode escapes CR LF", "x\r\ny", QpMode::Data, "x=0D=0Ay"},
        {"text mode escapes a lone CR", "x\ry", QpMode::Text, "x=0Dy"},
        {"text mode escapes a bare LF", "x\ny", QpMode::Text, "x=0Ay"},
        {"text mode escapes LF CR", "x\n\ry", QpMode::Text, "x=0A=0Dy"},
        {"empty lines stay", "\r\n\r\n", QpMode::Text, "\r\n\r\n"},
        {"hyphen and equals", "-=", QpMode::Text, "=2D=3D"},
        {"8-bit bytes in upper-case hex", "\xE9\xFF\x80"s, QpMode::Data, "=E9=FF=80"},
        {"control bytes, NUL and DEL", "\x00\x01\x1F\x7F"s, QpMode::Data, "=00=01=1F=7F"},
        {"the fifteen escaped punctuation bytes", "!\"#$-@[\\]^`{|}~", QpMode::Text,
         "=21=22=23=24=2D=40=5B=5C=5D=5E=60=7B=7C=7D=7E"},
        {"the other printable bytes stay", "%&'()*+,./09:;<>?AZ_az", QpMode::Text,
         "%&'()*+,./09:;<>?AZ_az"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeQuotedPrintable(c.input, c.mode), c.expected);
    }
}

TEST(QuotedPrintableEncode, BreaksLinesAfter73To75Characters) {
    // A line that goes on needs column 76 for its "=", so it holds at most 75 characters, and an
    // escape is never split: after 73 letters "=20" would end at 76, so the break comes first.
    // Right before CR LF in text mode no "=" is needed and 76 columns are allowed. The end of the
    // input does not count as such a line end.
    const std::string l73 = Letters(73), l74 = Letters(74), l75 = Letters(75);
    const EncodeCase cases[] = {
        {"75 letters fit", l75, QpMode::Text, l75},
        {"76 letters break before the last", Letters(76), QpMode::Text,
         l75 + "=\r\n" + Letters(76).substr(75)},
        {"80 letters", Letters(80), QpMode::Text, l75 + "=\r\n" + Letters(80).substr(75)},
        {"75 letters then CR LF", l75 + "\r\n", QpMode::Text, l75 + "\r\n"},
        {"76 letters then CR LF end at column 76", Letters(76) + "\r\nz", QpMode::Text,
         Letters(76) + "\r\nz"},
        {"77 letters then CR LF", Letters(77) + "\r\n", QpMode::Text,
         l75 + "=\r\n" + Letters(77).substr(75) + "\r\n"},
        {"76 letters then CR LF in data mode", Letters(76) + "\r\n", QpMode::Data,
         l75 + "=\r\n" + Letters(76).substr(75) + "=0D=0A"},
        {"76 letters then a lone CR", Letters(76) + "\r", QpMode::Text,
         l75 + "=\r\n" + Letters(76).substr(75) + "=0D"},
        {"26 spaces", std::string(26, ' '), QpMode::Text,
         [] {
             std::string s;
             for (int i = 0; i < 25; ++i)
                 s += "=20";
             return s + "=\r\n=20";
         }()},
        {"73 letters and a space", l73 + " ", QpMode::Text, l73 + "=\r\n=20"},
        {"73 letters and a space before CR LF", l73 + " \r\n", QpMode::Text, l73 + "=20\r\n"},
        {"74 letters and a space before CR LF", l74 + " \r\n", QpMode::Text, l74 + "=\r\n=20\r\n"},
        {"73 letters and a lone CR before CR LF", l73 + "\r\r\n", QpMode::Text, l73 + "=0D\r\n"},
        {"73 letters and a space before CR LF in data mode", l73 + " \r\n", QpMode::Data,
         l73 + "=\r\n=20=0D=0A"},
        {"72 letters and a space", Letters(72) + " ", QpMode::Text, Letters(72) + "=20"},
        {"line length restarts after CR LF", l75 + "\r\n" + l75, QpMode::Text, l75 + "\r\n" + l75},
        {"line length restarts after a soft break", Letters(151), QpMode::Text,
         l75 + "=\r\n" + Letters(151).substr(75, 75) + "=\r\n" + Letters(151).substr(150)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeQuotedPrintable(c.input, c.mode), c.expected);
        // Lines that end in CR LF in text mode are encoded alike wherever they stand.
        if (c.mode == QpMode::Text && c.input.ends_with("\r\n")) {
            // A CR LF resets the column, so five copies of the input must encode to five copies of
            // the expected text.
            std::string input, expected;
            for (int copies = 0; copies < 5; ++copies) {
                input += c.input;
                expected += c.expected;
            }
            EXPECT_EQ(EncodeQuotedPrintable(input, c.mode), expected);
        }
    }
}

TEST(QuotedPrintableEncode, NoLineExceeds76CharactersOrEndsInWhiteSpace) {
    std::mt19937 rng(5);
    for (const QpMode mode : {QpMode::Text, QpMode::Data}) {
        std::string bytes(5000, '\0');
        // The literal has eight characters and its terminating NUL is the ninth, so rng() % 9
        // stays in range and yields NUL bytes as well.
        for (auto& b : bytes)
            b = "ab \t\r\n\xE9="[rng() % 9];
        const std::string text = EncodeQuotedPrintable(bytes, mode);
        std::size_t start = 0;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            ASSERT_LE(end - start, 76u);
        }
        // The loop checks only lines closed by CR LF, so the last one is measured here.
        EXPECT_LE(text.size() - start, 76u);
        // Stricter than the line ends need: no space or tab may appear anywhere in the encoded
        // text.
        EXPECT_EQ(text.find_first_of(" \t"), std::string::npos);
    }
}

struct DecodeCase {
    const char* name;
    std::string input;
    std::string expected;
};

// An "=" that starts neither an escape nor a soft break is kept together with the byte after it,
// even one that would be dropped elsewhere. So in "==41" the second "=" is used up and "41" stays
// plain. A single hex digit counts as a whole byte, as "=4" gives 0x04.
TEST(QuotedPrintableDecode, KeepsOrDropsWhatItCannotInterpret) {
    const DecodeCase cases[] = {
        {"empty input", "", ""},
        {"plain text", "Hello, world!", "Hello, world!"},
        {"upper-case hex", "=4A", "\x4A"},
        {"lower-case hex", "=4a", "\x4A"},
        {"mixed-case hex", "=e9=Fa"s, "\xE9\xFA"s},
        {"escaped NUL", "a=00b", "a\0b"s},
        {"soft line break joins lines", "ab=\r\ncd", "abcd"},
        {"CR LF stays", "ab\r\ncd", "ab\r\ncd"},
        {"bare LF is dropped", "ab\ncd\n", "abcd"},
        {"lone CR is dropped", "ab\rcd", "abcd"},
        {"8-bit bytes are dropped", "a\xE9\x80z"s, "az"},
        {"control bytes and DEL are dropped", "a\x01\x1F\x7Fz"s, "az"},
        {"trailing white space stays", "a \t\r\nb", "a \t\r\nb"},
        {"equals at the end is kept", "ab=", "ab="},
        {"single hex digit at the end", "=4", "\x04"},
        {"single hex digit before a space", "=4 x", "\x04 x"},
        {"single hex digit before an equals", "=4=41",
         "\x04"
         "A"},
        {"single hex digit before a soft break", "=4=\r\nx", "\x04x"},
        {"single lower-case hex digit at the end", "=f", "\x0F"},
        {"equals before a non-hex letter", "=G1", "=G1"},
        {"equals before equals", "==41", "==41"},
        {"equals before a space", "= x", "= x"},
        {"equals before CR without LF", "=\rx", "=\rx"},
        {"equals before CR at the end", "=\r", "=\r"},
        {"equals before a bare LF keeps the LF", "=\nx", "=\nx"},
        {"equals before an 8-bit byte keeps it", "=\xE9"s, "=\xE9"s},
        {"equals CR CR LF", "=\r\r\nx", "=\r\r\nx"},
        {"soft break at the end", "ab=\r\n", "ab"},
    };
    // The same wherever the case falls after plain text, and when plain text follows it
    // (after a space, which ends every case's odd tail alike).
    const std::string after = " " + Letters(40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeQuotedPrintable(c.input), c.expected);
        for (std::size_t length = 1; length <= 40; ++length) {
            SCOPED_TRACE(length);
            const std::string before = Letters(length);
            ASSERT_EQ(DecodeQuotedPrintable(before + c.input), before + c.expected);
            // The space at the start of after is needed because the letters behind it begin with
            // hex digits: "=4" followed directly by "abc" would read as "=4a", one different byte.
            ASSERT_EQ(DecodeQuotedPrintable(before + c.input + after), before + c.expected + after);
        }
    }
}

std::string RandomBytes(std::mt19937& rng, std::size_t n) {
    std::string bytes(n, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(rng() & 0xFF);
    return bytes;
}

// Text of words, spaces, punctuation and 8-bit letters in lines ended by CR LF.
std::string RandomText(std::mt19937& rng, std::size_t lines) {
    // The two bytes of the accented letter are drawn separately, so the text is often not valid
    // UTF-8. Lines run from 0 to 159 bytes, so many need soft breaks.
    static const std::string alphabet = "abcdefghij KLMNOP  .,-=!\t\xC3\xA9~";
    std::string text;
    for (std::size_t l = 0; l < lines; ++l) {
        const std::size_t length = rng() % 160;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[rng() % alphabet.size()];
        text += "\r\n";
    }
    return text;
}

TEST(QuotedPrintableRoundTrip, DataModeDecodesWhatItEncodes) {
    std::mt19937 rng(31);
    for (int round = 0; round < 300; ++round) {
        // The first hundred rounds take each length from 0 to 99, which covers every position
        // around the first line break. Later rounds take random lengths up to 9999.
        const std::size_t n = round < 100 ? static_cast<std::size_t>(round) : rng() % 10000;
        const std::string bytes = RandomBytes(rng, n);
        SCOPED_TRACE(n);
        // The decoder drops bare 8-bit and control bytes, so one that the encoder failed to escape
        // would be missing here.
        ASSERT_EQ(DecodeQuotedPrintable(EncodeQuotedPrintable(bytes, QpMode::Data)), bytes);
    }
}

TEST(QuotedPrintableRoundTrip, DataModeDecodesWhatItEncodesInLargeBuffers) {
    std::mt19937 rng(41);
    // Three MiB, or 3145728 bytes.
    const std::string bytes = RandomBytes(rng, std::size_t{3} << 20);
    EXPECT_EQ(DecodeQuotedPrintable(EncodeQuotedPrintable(bytes, QpMode::Data)), bytes);
}

TEST(QuotedPrintableRoundTrip, TextModeDecodesTextWithCrLfLineBreaks) {
    std::mt19937 rng(37);
    for (int round = 0; round < 300; ++round) {
        const std::string text = RandomText(rng, rng() % 40);
        SCOPED_TRACE(round);
        const std::string encoded = EncodeQuotedPrintable(text, QpMode::Text);
        // The CR LF pairs of the text pass through both ways as they are, while the soft breaks
        // the encoder adds must vanish again.
        ASSERT_EQ(DecodeQuotedPrintable(encoded), text);
    }
}

} // namespace
} // namespace velm
