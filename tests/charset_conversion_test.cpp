/*
 * Checks the conversion of mail text to UTF-8 from the charset a message declares, and the two
 * helpers that judge charset names and UTF-8 validity. Labels are treated loosely: case and outer
 * spaces are ignored, and some names are read as a wider charset. In the cases here unreadable
 * input does not fail the call but turns into replacement characters or is read as windows-1252.
 */
#include "charset_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

struct Case {
    const char* name;
    // Held as std::string rather than a pointer to a literal, because the UTF-16 case contains
    // zero bytes.
    std::string bytes;
    std::string_view charset;
    std::string expected;
};

TEST(CharsetConversion, ReadsDeclaredCharsetsAsMailReadersDo) {
    // Text labelled us-ascii or with an unknown name is taken as UTF-8 if it is valid, otherwise
    // as windows-1252. In broken UTF-8 each bad byte becomes its own U+FFFD, so the three bytes of
    // an encoded surrogate give three. Some literals are split because a following a or b would be
    // read as another digit of the hex escape.
    const Case cases[] = {
        {"utf-8 passes through", "caf\xC3\xA9", "utf-8", "caf\xC3\xA9"},
        {"latin-1", "caf\xE9", "ISO-8859-1", "caf\xC3\xA9"},
        {"latin-1 is read as windows-1252", "\x93hi\x94", "iso-8859-1",
         "\xE2\x80\x9Chi\xE2\x80\x9D"},
        {"latin-9 has the euro", "\xA4", "iso-8859-15", "\xE2\x82\xAC"},
        {"windows-1251", "\xCF\xF0\xE8", "windows-1251", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"koi8-r", "\xF0\xD2\xC9", "KOI8-R", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"iso-2022-jp ends in its initial state", "\x1B$B$3$s\x1B(B!", "iso-2022-jp",
         "\xE3\x81\x93\xE3\x82\x93!"},
        {"shift_jis", "\x82\xB1", "shift_jis", "\xE3\x81\x93"},
        {"big5", "\xA4\xA4", "big5", "\xE4\xB8\xAD"},
        {"gb2312 is read as gb18030", "\xD6\xD0", "gb2312", "\xE4\xB8\xAD"},
        {"ks_c_5601-1987 is read as cp949", "\xB0\xA1", "ks_c_5601-1987", "\xEA\xB0\x80"},
        {"utf-16 with its byte order mark",
         "\xFF\xFE"
         "a\0b\0"s,
         "utf-16", "ab"},
        {"utf-7", "Hi +AOk-", "utf-7", "Hi \xC3\xA9"},
        {"label written in capitals and with spaces", "caf\xE9", " ISO-8859-1 ", "caf\xC3\xA9"},
        {"us-ascii with 8-bit UTF-8 keeps it", "caf\xC3\xA9", "us-ascii", "caf\xC3\xA9"},
        {"us-ascii with other 8-bit bytes reads windows-1252", "\x93hi\x94", "us-ascii",
         "\xE2\x80\x9Chi\xE2\x80\x9D"},
        {"an unknown charset reads like us-ascii", "caf\xE9", "x-nobody-knows", "caf\xC3\xA9"},
        {"a name iconv would read as a conversion request", "caf\xE9", "utf-8//TRANSLIT",
         "caf\xC3\xA9"},
        {"an empty label", "abc", "", "abc"},
        {"a bad UTF-8 byte becomes U+FFFD and the rest stays",
         "a\xFF"
         "b",
         "utf-8",
         "a\xEF\xBF\xBD"
         "b"},
        {"a sequence cut short at the end", "a\xE2\x82", "utf-8", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an encoded surrogate is no UTF-8", "\xED\xA0\x80", "utf-8",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a code point above U+10FFFF", "\xF7\x80\x80\x80", "utf-8",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an overlong form", "\xC0\xAF", "UTF8", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"nothing", "", "iso-8859-1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velm::ConvertToUtf8(c.bytes, c.charset), c.expected);
    }
}

TEST(CharsetConversion, GrowsItsOutputForTextThatTriplesInSize) {
    // E9 becomes C3 A9, so 100000 bytes grow to 200000. Further down each FF is replaced by the
    // three bytes EF BF BD, and 50000 grow to 150000.
    const std::string latin(100000, '\xE9');
    std::string expected;
    for (int i = 0; i < 100000; ++i)
        expected += "\xC3\xA9";
    EXPECT_EQ(velm::ConvertToUtf8(latin, "iso-8859-1"), expected);
    const std::string bad(50000, '\xFF');
    EXPECT_EQ(velm::ConvertToUtf8(bad, "utf-8").size(), 150000u);
}

TEST(CharsetConversion, KnowsWhatIconvReads) {
    EXPECT_TRUE(velm::IsKnownCharset("UTF-8"));
    EXPECT_TRUE(velm::IsKnownCharset("us-ascii"));
    EXPECT_TRUE(velm::IsKnownCharset("ks_c_5601-1987"));
    EXPECT_FALSE(velm::IsKnownCharset("x-unknown"));
    EXPECT_FALSE(velm::IsKnownCharset(""));
    // A suffix after // is an instruction to iconv, not part of a charset name; the conversion
    // table above likewise reads such a label as unknown.
    EXPECT_FALSE(velm::IsKnownCharset("utf-8//IGNORE"));
    EXPECT_FALSE(velm::IsKnownCharset(std::string(100, 'a')));
}

TEST(CharsetConversion, TellsValidUtf8) {
    EXPECT_TRUE(velm::IsValidUtf8(""));
    EXPECT_TRUE(velm::IsValidUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(velm::IsValidUtf8("\xC0\xAF"));         // overlong
    EXPECT_FALSE(velm::IsValidUtf8("\xE0\x80\xAF"));     // overlong
    EXPECT_FALSE(velm::IsValidUtf8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(velm::IsValidUtf8("\xF4\x90\x80\x80")); // above U+10FFFF
    EXPECT_FALSE(velm::IsValidUtf8("\xC3"));             // cut short
    // E9 announces a three-byte sequence, but t is no continuation byte.
    EXPECT_FALSE(velm::IsValidUtf8("\xE9t\xE9"));
}

} // namespace
