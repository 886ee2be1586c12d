/*
 * Checks which part of a message is offered as its readable text, using messages written out as
 * MIME source. LoadText turns the source into a message handle and BestText asks for the text in a
 * preferred format, while other tests call the C functions directly to look at the returned
 * entity, the size query and the error codes. The table covers the rules for alternative, related,
 * signed, digest and mixed containers; the later tests cover ownership, nesting depth and argument
 * checks.
 */
#include "mail_reading_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using reading_test::BestText;
using reading_test::Handle;
using reading_test::LoadText;

// The line break before a delimiter belongs to the delimiter, so the plain part is "plain " and
// the byte E9 with no CR LF at its end. In UTF-8 that byte becomes C3 A9.
const std::string kMixedWithAlternative = "Content-Type: multipart/mixed; boundary=m\r\n\r\n"
                                          "--m\r\n"
                                          "Content-Type: multipart/alternative; boundary=a\r\n\r\n"
                                          "--a\r\n"
                                          "Content-Type: text/plain; charset=iso-8859-1\r\n\r\n"
                                          "plain \xE9\r\n"
                                          "--a\r\n"
                                          "Content-Type: text/html\r\n\r\n"
                                          "<p>html</p>\r\n"
                                          "--a--\r\n"
                                          "--m\r\n"
                                          "Content-Type: image/png\r\n\r\n"
                                          "PNG\r\n"
                                          "--m--\r\n";

struct Case {
    const char* name;
    std::string message;
    // A preference, not a filter: 0 states none, and a format that no part has does not by itself
    // empty the result.
    int32_t format;
    std::string expected;
};

TEST(BestTextBody, IsChosenAsMailReadersChooseIt) {
    // The format chooses among alternatives: a single plain part is returned even for FORMAT_HTML.
    // An alternative of blanks and line breaks counts as empty and yields to one with text, but is
    // still used when the others are empty as well. An attachment is passed over even when it
    // comes first or is the sole part. Results from a multipart lack the final CR LF, which
    // belongs to the delimiter; a single part keeps it.
    const Case cases[] = {
        {"plain inside alternative inside mixed", kMixedWithAlternative, FORMAT_PLAIN,
         "plain \xC3\xA9"},
        {"html inside alternative inside mixed", kMixedWithAlternative, FORMAT_HTML, "<p>html</p>"},
        {"no preference takes the last alternative", kMixedWithAlternative, 0, "<p>html</p>"},
        {"a preference nobody has takes the last alternative", kMixedWithAlternative,
         FORMAT_ENRICHED, "<p>html</p>"},
        {"an empty preferred alternative gives way",
         "Content-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\n"
         "Content-Type: text/plain\r\n\r\n\r\n \r\n--a\r\n"
         "Content-Type: text/html\r\n\r\nhtml\r\n--a--\r\n",
         FORMAT_PLAIN, "html"},
        {"an empty alternative when all are empty",
         "Content-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\n"
         "Content-Type: text/plain\r\n\r\n \r\n--a\r\n"
         "Content-Type: text/html\r\n\r\n\t\r\n--a--\r\n",
         FORMAT_PLAIN, " "},
        {"single part", "Subject: x\r\n\r\nhello\r\n", FORMAT_HTML, "hello\r\n"},
        {"single part marked as attachment",
         "Content-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nhello\r\n", 0, ""},
        {"text/calendar is no body", "Content-Type: text/calendar\r\n\r\nBEGIN\r\n", 0, ""},
        {"text/calendar when asked for", "Content-Type: text/calendar\r\n\r\nBEGIN\r\n",
         FORMAT_OTHER, ""},
        {"mixed passes over attachments",
         "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n"
         "Content-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nnotes\r\n--m\r\n"
         "Content-Type: text/plain\r\n\r\nbody\r\n--m--\r\n",
         0, "body"},
        {"related takes its start part",
         "Content-Type: multipart/related; boundary=r; start=\"<two>\"\r\n\r\n--r\r\n"
         "Content-Type: text/plain\r\nContent-ID: <one>\r\n\r\nfirst\r\n--r\r\n"
         "Content-Type: text/html\r\nContent-ID: <two>\r\n\r\nsecond\r\n--r--\r\n",
         0, "second"},
        {"alternative holding related html",
         "Content-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\n"
         "Content-Type: text/plain\r\n\r\nplain\r\n--a\r\n"
         "Content-Type: multipart/related; boundary=r\r\n\r\n--r\r\n"
         "Content-Type: text/html\r\n\r\nhtml\r\n--r\r\nContent-Type: image/gif\r\n\r\nGIF\r\n"
         "--r--\r\n--a--\r\n",
         FORMAT_HTML, "html"},
        {"signed takes its first part",
         "Content-Type: multipart/signed; boundary=s\r\n\r\n--s\r\n"
         "Content-Type: text/plain\r\n\r\nsigned\r\n--s\r\n"
         "Content-Type: application/pgp-signature\r\n\r\nSIG\r\n--s--\r\n",
         0, "signed"},
        {"encapsulated messages are not searched",
         "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n"
         "Content-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner\r\n--m--\r\n",
         0, ""},
        {"digest parts without a type are messages",
         "Content-Type: multipart/digest; boundary=d\r\n\r\n--d\r\n\r\nSubject: a\r\n\r\na\r\n"
         "--d\r\nContent-Type: text/plain\r\n\r\nnote\r\n--d--\r\n",
         0, "note"},
        {"a base64 multipart cannot be split",
         "Content-Type: multipart/mixed; boundary=m\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "LS1t\r\n",
         0, ""},
        {"a nested part in an unknown encoding",
         "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n"
         "Content-Transfer-Encoding: x-uuencode\r\n\r\nbegin\r\n--m\r\n"
         "Content-Type: text/plain\r\n\r\nsecond\r\n--m--\r\n",
         0, "second"},
        {"no body", "Subject: x\r\n\r\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle message(LoadText(c.message));
        EXPECT_EQ(BestText(message.get(), c.format), c.expected);
    }
}

TEST(BestTextBody, IsHandedOutAsAnEntityWithItsSubtype) {
    Handle message(LoadText(kMixedWithAlternative));
    Handle body;
    ASSERT_EQ(EmlMsgGetBestTextBody(message.get(), body.out(), FORMAT_PLAIN, nullptr), EML_SUCCESS);
    ASSERT_NE(body.get(), nullptr);
    // The entity keeps the headers of the part, so it reports the declared charset even though
    // Utf8Text delivers converted text.
    EXPECT_EQ(query_test::ReadText([&](char* b, int32_t* s) {
                  return EmlEntityGetContentParameter(body.get(), "charset", b, s);
              }),
              "iso-8859-1");
    EXPECT_EQ(reading_test::Utf8Text(body.get()), "plain \xC3\xA9");
    // The message goes first, so that the second read depends on the entity alone.
    message.Reset();
    EXPECT_EQ(reading_test::Utf8Text(body.get()), "plain \xC3\xA9"); // a copy of its own
}

TEST(BestTextBody, IsNoHandleWhenThereIsNone) {
    Handle message(LoadText("Content-Type: image/png\r\n\r\nPNG\r\n"));
    // Starts as a non-null address that is no handle, so the null below can only come from the
    // call. Finding no text is a success, not an error.
    EmlHandle* body = reinterpret_cast<EmlHandle*>(&message);
    EXPECT_EQ(EmlMsgGetBestTextBody(message.get(), &body, 0, nullptr), EML_SUCCESS);
    EXPECT_EQ(body, nullptr);
}

TEST(BestTextBody, OtherFormatNamesTheSubtype) {
    Handle message(LoadText("Content-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\n"
                            "Content-Type: text/x-special\r\n\r\nspecial\r\n--a\r\n"
                            "Content-Type: text/plain\r\n\r\nplain\r\n--a--\r\n"));
    int32_t size = 0;
    // A null buffer asks for the size alone: the seven characters of "special" plus the terminator
    // make 8. The subtype matches in spite of its capitals.
    EXPECT_EQ(EmlMsgGetBestText(message.get(), nullptr, &size, FORMAT_OTHER, "X-SPECIAL"),
              EML_SUCCESS);
    EXPECT_EQ(size, 8);
    // With no subtype named, x-special is not picked and the last alternative is taken.
    EXPECT_EQ(BestText(message.get(), FORMAT_OTHER), "plain");
}

TEST(BestTextBody, GivesUpBeyondItsNestingLimit) {
    // Boundaries that are no prefix of each other: "z1z" and "z10z".
    const auto boundary = [](int i) { return "z" + std::to_string(i) + "z"; };
    std::string deep, close;
    for (int i = 0; i < 40; ++i) {
        deep += "Content-Type: multipart/mixed; boundary=" + boundary(i) + "\r\n\r\n--" +
                boundary(i) + "\r\n";
        // Openings are appended and closings put in front, so the innermost container closes
        // first: after two rounds close holds the delimiter of z1z and then that of z0z.
        close = "\r\n--" + boundary(i) + "--" + close;
    }
    Handle message(LoadText(deep + "Content-Type: text/plain\r\n\r\ndeep" + close + "\r\n"));
    // 40 levels give no text and the 10 levels below do, so the limit lies between them.
    EXPECT_EQ(BestText(message.get()), "");
    std::string shallow, shallowClose;
    for (int i = 0; i < 10; ++i) {
        shallow += "Content-Type: multipart/mixed; boundary=" + boundary(i) + "\r\n\r\n--" +
                   boundary(i) + "\r\n";
        shallowClose = "\r\n--" + boundary(i) + "--" + shallowClose;
    }
    // This source ends right after the last closing delimiter, without a line break, and the text
    // must still be found.
    Handle found(LoadText(shallow + "Content-Type: text/plain\r\n\r\ndeep" + shallowClose));
    EXPECT_EQ(BestText(found.get()), "deep");
}

TEST(BestTextBody, ChecksItsArgumentsInOrder) {
    EmlHandle* body = nullptr;
    EXPECT_EQ(EmlMsgGetBestTextBody(nullptr, &body, 0, nullptr), EML_ERROR_INVALID_HANDLE);
    Handle message(LoadText("Subject: x\r\n\r\nb\r\n"));
    Handle entity;
    ASSERT_EQ(EmlMsgGetEntity(message.get(), entity.out(), 0), EML_SUCCESS);
    // A live handle of another kind is refused with the same code as a null one.
    EXPECT_EQ(EmlMsgGetBestTextBody(entity.get(), &body, 0, nullptr), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlMsgGetBestTextBody(message.get(), nullptr, 0, nullptr),
              EML_ERROR_INVALID_PARAMETER);
    // A null buffer alone is allowed, as the size query above shows; the null size is what makes
    // this call invalid.
    EXPECT_EQ(EmlMsgGetBestText(message.get(), nullptr, nullptr, 0, nullptr),
              EML_ERROR_INVALID_PARAMETER);
}

} // namespace
