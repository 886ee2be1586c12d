/*
 * Checks the conversion of an entity's body to UTF-8 in its two forms: EmlEntityGetUtf8Text, which
 * fills a caller's buffer, and EmlEntityViewUtf8Text, which lends a pointer and a length. The body
 * is first freed of its transfer encoding, then converted from its charset, then cut at the first
 * NUL. The table test requires both forms to agree, and later tests look at how long a lent
 * pointer holds and whether it shares the decoded body.
 */
#include "mail_reading_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using reading_test::Handle;
using reading_test::LoadText;
using reading_test::Utf8Text;

// Copies the lent text at once, so the result does not depend on the entity staying alive. A null
// pointer shows as "(none)", which keeps it apart from an empty text.
std::string LentUtf8Text(EmlHandle* entity) {
    const char* text = nullptr;
    int32_t length = -1;
    EXPECT_EQ(EmlEntityViewUtf8Text(entity, &text, &length), EML_SUCCESS);
    return text ? std::string(text, static_cast<size_t>(length)) : std::string("(none)");
}

struct Case {
    const char* name;
    std::string fields;
    // Still in its transfer encoding. A std::string with its own length, since one case has a NUL
    // in it.
    std::string body;
    std::string expected;
};

// An unusable or missing charset does not fail: the bytes are then read as UTF-8 or as a Western
// 8-bit charset, as the expected texts show.
TEST(EntityUtf8Text, ConvertsTheBodyFromItsDeclaredCharset) {
    // Base64 "8NLJ" is F0 D2 C9, three Cyrillic letters in KOI8-R and six bytes in UTF-8.
    // "aABpAA==" is 68 00 69 00; cutting at NUL before the UTF-16 conversion would leave "h"
    // instead of "hi". The s suffix on "a\0b" keeps all three characters.
    const Case cases[] = {
        {"quoted-printable latin-1",
         "Content-Type: text/plain; charset=iso-8859-1\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n",
         "caf=E9\r\n", "caf\xC3\xA9\r\n"},
        {"base64 koi8-r",
         "Content-Type: text/plain; charset=\"KOI8-R\"\r\nContent-Transfer-Encoding: base64\r\n",
         "8NLJ\r\n", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"charset written in capitals", "Content-Type: text/plain; CHARSET=WINDOWS-1252\r\n",
         "\x80", "\xE2\x82\xAC"},
        {"8-bit UTF-8 without a charset", "Content-Transfer-Encoding: 8bit\r\n", "caf\xC3\xA9",
         "caf\xC3\xA9"},
        {"8-bit windows-1252 labelled us-ascii", "Content-Type: text/plain; charset=us-ascii\r\n",
         "\x93hi\x94", "\xE2\x80\x9Chi\xE2\x80\x9D"},
        {"an unknown charset", "Content-Type: text/plain; charset=x-mystery\r\n", "caf\xE9",
         "caf\xC3\xA9"},
        {"charset without a subtype still counts", "Content-Type: text; charset=iso-8859-1\r\n",
         "\xE9", "\xC3\xA9"},
        {"utf-16 is read past its NUL bytes",
         "Content-Type: text/plain; charset=utf-16le\r\nContent-Transfer-Encoding: base64\r\n",
         "aABpAA==\r\n", "hi"},
        {"a NUL in the converted text ends it", "Content-Type: text/plain; charset=utf-8\r\n",
         "a\0b"s, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle message(LoadText(c.fields + "\r\n" + c.body));
        Handle entity;
        ASSERT_EQ(EmlMsgGetEntity(message.get(), entity.out(), 0), EML_SUCCESS);
        EXPECT_EQ(Utf8Text(entity.get()), c.expected);
        // Asked for after the copy on the same entity, so the earlier call must not disturb the
        // view.
        EXPECT_EQ(LentUtf8Text(entity.get()), c.expected);
    }
}

// When the decoded bytes already are the UTF-8 text, no second copy is made.
TEST(EntityUtf8Text, LentIsTheDecodedBodyItselfWhenThatIsTheText) {
    const std::string message = "Content-Type: text/plain; charset=utf-8\r\n"
                                "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                                "caf=C3=A9\r\n";
    Handle loaded(LoadText(message));
    Handle entity;
    ASSERT_EQ(EmlMsgGetEntity(loaded.get(), entity.out(), 0), EML_SUCCESS);
    const char* text = nullptr;
    const char* decoded = nullptr;
    const char* again = nullptr;
    int32_t length = 0;
    ASSERT_EQ(EmlEntityViewUtf8Text(entity.get(), &text, &length), EML_SUCCESS);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "caf\xC3\xA9\r\n");
    ASSERT_EQ(EmlEntityViewDecodedBody(entity.get(), &decoded, &length), EML_SUCCESS);
    ASSERT_EQ(EmlEntityViewUtf8Text(entity.get(), &again, &length), EML_SUCCESS);
    // These compare addresses, not contents: the text, the decoded body and a repeated view are
    // one buffer, and asking for the others did not move it.
    EXPECT_EQ(text, decoded);
    EXPECT_EQ(text, again);
}

// The body decodes to "caf" and E9, so its UTF-8 form is one byte longer and cannot be the decoded
// buffer itself.
TEST(EntityUtf8Text, LentStaysValidAfterTheDecodedBodyIsCopiedOut) {
    Handle loaded(LoadText("Content-Type: text/plain; charset=iso-8859-1\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\nY2Fm6Q==\r\n"));
    Handle entity;
    ASSERT_EQ(EmlMsgGetEntity(loaded.get(), entity.out(), 0), EML_SUCCESS);
    const char* text = nullptr;
    int32_t length = 0;
    ASSERT_EQ(EmlEntityViewUtf8Text(entity.get(), &text, &length), EML_SUCCESS);
    int32_t size = 0;
    ASSERT_EQ(EmlEntityGetDecodedBody(entity.get(), nullptr, &size), EML_SUCCESS);
    std::string copy(static_cast<size_t>(size), '\0');
    ASSERT_EQ(EmlEntityGetDecodedBody(entity.get(), copy.data(), &size), EML_SUCCESS);
    EXPECT_EQ(copy, "caf\xE9");
    // Read through the pointer obtained before the two decoding calls, which must not have
    // released or changed the converted text.
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "caf\xC3\xA9");
}

// With an unknown transfer encoding both forms fail, instead of passing the encoded bytes off as
// text.
TEST(EntityUtf8Text, RefusesABodyInAnUnknownTransferEncoding) {
    Handle message(LoadText("Content-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 a\r\n"));
    Handle entity;
    ASSERT_EQ(EmlMsgGetEntity(message.get(), entity.out(), 0), EML_SUCCESS);
    int32_t size = 0;
    EXPECT_EQ(EmlEntityGetUtf8Text(entity.get(), nullptr, &size), EML_ERROR_FAILED);
    const char* text = nullptr;
    EXPECT_EQ(EmlEntityViewUtf8Text(entity.get(), &text, &size), EML_ERROR_FAILED);
}

TEST(EntityUtf8Text, ChecksItsArgumentsInOrder) {
    Handle message(LoadText("Subject: x\r\n\r\nb\r\n"));
    int32_t size = 0;
    // A message handle is refused even though it has a body; the text queries want the entity
    // taken from it.
    EXPECT_EQ(EmlEntityGetUtf8Text(message.get(), nullptr, &size), EML_ERROR_INVALID_HANDLE);
    Handle entity;
    ASSERT_EQ(EmlMsgGetEntity(message.get(), entity.out(), 0), EML_SUCCESS);
    EXPECT_EQ(EmlEntityGetUtf8Text(entity.get(), nullptr, nullptr), EML_ERROR_INVALID_PARAMETER);

    const char* text = nullptr;
    int32_t length = 0;
    EXPECT_EQ(EmlEntityViewUtf8Text(message.get(), &text, &length), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlEntityViewUtf8Text(nullptr, &text, &length), EML_ERROR_INVALID_HANDLE);
    // The pointer and the length are both required, because a lent text may not be used without
    // its length.
    EXPECT_EQ(EmlEntityViewUtf8Text(entity.get(), nullptr, &length), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlEntityViewUtf8Text(entity.get(), &text, nullptr), EML_ERROR_INVALID_PARAMETER);
}

TEST(EntityUtf8Text, GivesAnEmptyTextWithoutABody) {
    Handle message(LoadText("Subject: x\r\n\r\nb\r\n"));
    Handle entity;
    ASSERT_EQ(EmlMsgGetEntity(message.get(), entity.out(), 0), EML_SUCCESS);
    EXPECT_EQ(Utf8Text(entity.get()), "b\r\n");
    // The one part has neither fields nor a body: the closing boundary follows its blank line
    // directly.
    Handle empty(LoadText("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\n--b--\r\n"));
    ASSERT_EQ(EmlMsgGetEntity(empty.get(), entity.out(), 0), EML_SUCCESS);
    EXPECT_EQ(Utf8Text(entity.get()), "");
    // An empty string here, not "(none)", means the lent pointer is not null even when there is
    // nothing to read.
    EXPECT_EQ(LentUtf8Text(entity.get()), "");
}

} // namespace
