/*
 * Checks the decoding of encoded words in header text to UTF-8, first through the internal
 * function and then through the public call that wraps it in a caller's buffer. A table covers
 * well-formed words, the white space around them and malformed ones, which must come back as
 * written. Two long inputs guard the running time, and the last tests fix how the buffer size is
 * reported.
 */
#include "encoded_words.h"

#include <velm/mail_reading.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct Case {
    const char* name;
    std::string_view text;
    std::string_view expected;
};

TEST(EncodedWords, DecodeAsRfc2047Says) {
    // Bytes of neighbouring words are joined before the charset is applied: "caf=C3" and "=A9" are
    // each incomplete, but together they give C3 A9. White space is dropped only between two valid
    // words, so "=?x?y?z?=" keeps the spaces on both sides. Bytes 93 and 94 labelled us-ascii come
    // out as curly quotes, as in windows-1252, and a byte that cannot be decoded becomes U+FFFD.
    const Case cases[] = {
        {"Q with a latin-1 byte", "=?ISO-8859-1?Q?Andr=E9?= Pirard", "Andr\xC3\xA9 Pirard"},
        {"Q underscore is a space", "=?utf-8?q?a_b?=", "a b"},
        {"Q hex in lower case", "=?utf-8?Q?=c3=a9?=", "\xC3\xA9"},
        {"Q equals sign without hex stays", "=?utf-8?Q?a=zz=?=", "a=zz="},
        {"B", "=?utf-8?B?w6k=?=", "\xC3\xA9"},
        {"B without its padding", "=?UTF-8?b?w6k?=", "\xC3\xA9"},
        {"space between two words is dropped",
         "=?utf-8?B?SGVsbG8=?= =?utf-8?B?IHdvcmxk?=", "Hello world"},
        {"a folded line between two words is dropped", "=?utf-8?Q?a?=\r\n\t=?utf-8?Q?b?=", "ab"},
        {"a character split between two words",
         "=?utf-8?q?caf=C3?= =?utf-8?q?=A9?=", "caf\xC3\xA9"},
        {"words of two charsets", "=?iso-8859-1?q?=E9?= =?utf-8?q?=C3=A9?=", "\xC3\xA9\xC3\xA9"},
        {"text between words stays", "=?utf-8?q?a?= and =?utf-8?q?b?=", "a and b"},
        {"spaces around a word stay", "Re:  =?utf-8?q?x?=  !", "Re:  x  !"},
        {"a word inside a word", "abc=?utf-8?q?d?=ef", "abcdef"},
        {"a word inside quotes", "\"=?utf-8?q?Jos=C3=A9?=\" <j@x>", "\"Jos\xC3\xA9\" <j@x>"},
        {"language after the charset", "=?utf-8*en?q?hi?=", "hi"},
        {"iso-2022-jp", "=?ISO-2022-JP?B?GyRCJDMkcxsoQg==?=", "\xE3\x81\x93\xE3\x82\x93"},
        {"us-ascii word with an 8-bit byte", "=?us-ascii?q?=93x=94?=", "\xE2\x80\x9Cx\xE2\x80\x9D"},
        {"unknown charset stays", "=?x-unknown?Q?a?=", "=?x-unknown?Q?a?="},
        {"unknown encoding stays", "=?utf-8?X?a?=", "=?utf-8?X?a?="},
        {"bad base64 stays", "=?utf-8?B?@@@?=", "=?utf-8?B?@@@?="},
        {"base64 one character too long stays", "=?utf-8?B?QUJDR?=", "=?utf-8?B?QUJDR?="},
        {"no end", "=?utf-8?q?abc", "=?utf-8?q?abc"},
        {"space inside the text ends it", "=?utf-8?q?a b?=", "=?utf-8?q?a b?="},
        {"no charset",
         "=?"
         "?q?a?=",
         "=?"
         "?q?a?="},
        {"a malformed word between two is text",
         "=?utf-8?q?a?= =?x?y?z?= =?utf-8?q?b?=", "a =?x?y?z?= b"},
        {"a word after a broken start", "=?=?utf-8?q?a?=", "=?a"},
        {"an empty word",
         "=?utf-8?q?"
         "?=",
         ""},
        {"a bad byte in the word", "=?utf-8?q?a=FF?=", "a\xEF\xBF\xBD"},
        {"plain text", "hello", "hello"},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velm::DecodeEncodedWords(c.text), c.expected);
    }
}

TEST(EncodedWords, ScanLongRunsOfWordStartsOnce) {
    // Each start is read once; a quadratic scan would take minutes here.
    std::string text;
    // None of these starts is ever completed to a word, so the text must come back unchanged.
    for (int i = 0; i < 200000; ++i)
        text += "=?utf-8?q?";
    EXPECT_EQ(velm::DecodeEncodedWords(text), text);
    std::string words;
    for (int i = 0; i < 100000; ++i)
        words += "=?utf-8?q?a?= ";
    // The spaces between the words disappear. The last one has no word after it and stays.
    EXPECT_EQ(velm::DecodeEncodedWords(words), std::string(100000, 'a') + " ");
}

TEST(HeaderDecodeText, FollowsTheTextRule) {
    int32_t size = 0;
    // Without a buffer the call only reports the size: five bytes for the text, as the accented
    // letter takes two, and one for the terminating null.
    EXPECT_EQ(EmlHeaderDecodeText("=?utf-8?q?caf=C3=A9?=", nullptr, &size), EML_SUCCESS);
    EXPECT_EQ(size, 6);
    char buffer[6];
    // size is 6 on the way in, the room in the buffer, and 5 on the way out, the length without
    // the null.
    EXPECT_EQ(EmlHeaderDecodeText("=?utf-8?q?caf=C3=A9?=", buffer, &size), EML_SUCCESS);
    EXPECT_EQ(size, 5);
    EXPECT_STREQ(buffer, "caf\xC3\xA9");
    size = 3;
    // Three bytes are too few. The call still succeeds, and the caller learns this from the size,
    // which is again the 6 that are needed.
    EXPECT_EQ(EmlHeaderDecodeText("=?utf-8?q?caf=C3=A9?=", buffer, &size), EML_SUCCESS);
    EXPECT_EQ(size, 6);
}

TEST(HeaderDecodeText, RefusesAbsentArguments) {
    int32_t size = 10;
    char buffer[10];
    EXPECT_EQ(EmlHeaderDecodeText(nullptr, buffer, &size), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlHeaderDecodeText("x", buffer, nullptr), EML_ERROR_INVALID_PARAMETER);
}

} // namespace
