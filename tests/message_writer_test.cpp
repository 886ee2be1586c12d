/*
 * Checks how a composed message becomes text: field order, folding, quoting, encodings, multipart
 * layout, the choice of boundary and saving. Tests fill a ComposedMessage, render it with
 * FixedClock and compare the exact text, which works because date, message id and boundary all
 * derive from that clock. Render leaves its text in renderedText and its outcome in lastResult.
 * Sending mode requires addresses and adds Date and Message-ID, while Saving mode accepts an
 * incomplete message. The boundary tests write a file and load it again, so that the parser
 * confirms how many parts a reader finds.
 */
#include "base64.h"
#include "compose_scratch.h"
#include "composition.h"
#include "message_writer.h"
#include "quoted_printable.h"
#include "scoped_host_name.h"
#include "text_sink.h"

#include <velm/velm.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

namespace {

using velm::ComposedMessage;
using velm::MailboxInput;
using velm::MailboxItem;
using velm::RenderMode;

// Stands between the multipart header and the first delimiter. It must equal the writer's text
// byte for byte, since whole messages are compared.
constexpr std::string_view kPreamble =
    "Note: This message is in MIME format. If you are reading this note,\r\n"
    "then your mail reader doesn't understand messages in this format, and\r\n"
    "so, some or all of this message may not be readable.\r\n";
// The number is the tick count of FixedClock, 42, written twice.
constexpr std::string_view kBoundary = "_____BodyPart_=_4242";

// Monday 5 January 2004 09:07:03.045 +0200, tick count 42.
velm::WriterClock FixedClock(std::optional<std::string> host = "mail.example.com") {
    velm::DateTimeValue now;
    now.year = 2004;
    now.month = 1;
    now.day = 5;
    // Day 1 is Monday and is written as "Mon" in the date and in the message id.
    now.dayOfWeek = 1;
    now.hour = 9;
    now.minute = 7;
    now.second = 3;
    // Written with three digits, so 45 appears as .045 in the message id.
    now.millisecond = 45;
    now.zoneSign = '+';
    now.zoneHours = 2;
    now.zoneMinutes = 0;
    // The lambdas capture by value, so the clock stays valid after this function returns. An empty
    // host stands for a machine whose name cannot be found.
    return velm::WriterClock{[now] { return now; }, [] { return 42u; }, [host] { return host; }};
}

// Saving is the default because it renders a message without authors or recipients, which lets
// most tests set just the parts they examine.
std::string Rendered(ComposedMessage& m, RenderMode mode = RenderMode::Saving) {
    const int32_t result = velm::Render(m, mode, FixedClock());
    EXPECT_EQ(result, EML_SUCCESS);
    // A failed rendering leaves no text; the placeholder then makes the comparison fail instead of
    // reading an empty optional.
    return m.renderedText.value_or("<absent>");
}

// The leading line break belongs to the delimiter, not to the part before it. A body such as "Hi"
// is therefore followed directly by this string and gains no line break of its own.
std::string Delimiter() {
    return "\r\n--" + std::string(kBoundary) + "\r\n";
}

// Two more hyphens after the boundary mark the end of the last part.
std::string Close() {
    return "\r\n--" + std::string(kBoundary) + "--\r\n";
}

// The blank line ends the header, and the preamble follows it. The preamble has its own line
// break, so a Delimiter after it makes an empty line.
std::string MultipartHeader(std::string_view subtype) {
    return "MIME-Version: 1.0\r\nContent-Type: multipart/" + std::string(subtype) +
           "; boundary=\"" + std::string(kBoundary) +
           "\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" + std::string(kPreamble);
}

std::string TempPath(const std::string& name) {
    return compose_test::ScratchPath(name);
}

std::string ReadFile(const std::string& path) {
    // Binary mode keeps the CRLF pairs as written. A file that cannot be opened reads as an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(MessageWriter, EmptyMessageIsAnEmptyLineWhenSavedAndRefusedForSending) {
    ComposedMessage m;
    // Without fields, what remains is the blank line that ends a header.
    EXPECT_EQ(Rendered(m), "\r\n");
    EXPECT_EQ(velm::Render(m, RenderMode::Sending, FixedClock()), EML_ERROR_NO_AUTHORS_SPECIFIED);
    // The refused rendering also removes the text of the successful one before it, so stale text
    // cannot be mistaken for the new result.
    EXPECT_FALSE(m.renderedText.has_value());
    EXPECT_EQ(m.lastResult, EML_ERROR_NO_AUTHORS_SPECIFIED);
}

TEST(MessageWriter, SendingChecksAuthorsSenderAndRecipientsInOrder) {
    ComposedMessage m;
    velm::AddAuthor(m, {"a@x", std::nullopt});
    velm::AddAuthor(m, {"b@x", std::nullopt});
    // Two authors leave open who sent the message, so a sender is required. This is reported
    // before the missing recipients are.
    EXPECT_EQ(velm::Render(m, RenderMode::Sending, FixedClock()), EML_ERROR_MUST_SPECIFY_SENDER);
    // The same message renders for saving, where these checks do not apply.
    EXPECT_EQ(Rendered(m), "From: <a@x>, <b@x>\r\n\r\n");

    velm::SetSender(m, {"s@x", std::nullopt});
    EXPECT_EQ(velm::Render(m, RenderMode::Sending, FixedClock()),
              EML_ERROR_NO_RECIPIENTS_SPECIFIED);
    EXPECT_FALSE(m.renderedText.has_value());

    // Only a blind copy: accepted, and no recipient field is written.
    velm::AddRecipient(m, {"hidden@x", "Hidden"}, velm::kRecipientBcc);
    const MailboxInput member{"g@x", std::nullopt};
    // The group's members are meant to be disclosed, yet the group must leave no trace, because a
    // blind copy field is not written at all.
    velm::AddRecipientsGroup(m, "Secret", {&member, 1}, velm::kRecipientBcc, true);
    const std::string text = Rendered(m, RenderMode::Sending);
    EXPECT_EQ(text.find("To:"), std::string::npos);
    EXPECT_EQ(text.find("Cc:"), std::string::npos);
    EXPECT_EQ(text.find("Bcc"), std::string::npos);
    EXPECT_EQ(text.find("Secret"), std::string::npos);
    // Searching backwards from position 0 can match at the start alone, so this tests a prefix.
    EXPECT_EQ(text.rfind("From: <a@x>, <b@x>\r\nSender: <s@x>\r\nDate: ", 0), 0u);
}

TEST(MessageWriter, HeaderFieldsComeInTheirFixedOrder) {
    ComposedMessage m;
    // Added in another order than they are written.
    velm::AddHeader(m, "X-First", "1");
    velm::SetTextualBody(m, "Hello", 1, std::nullopt, std::nullopt, 0);
    velm::SetSubject(m, "Hi there");
    velm::AddReplyTo(m, {"r@x", std::nullopt});
    velm::AddRecipient(m, {"c@x", "C"}, velm::kRecipientCc);
    velm::AddRecipient(m, {"b@x", "B"}, velm::kRecipientBcc);
    velm::AddRecipient(m, {"t@x", std::nullopt}, velm::kRecipientTo);
    velm::SetSender(m, {"s@x", "S"});
    velm::AddAuthor(m, {"a@x", "Ann"});
    // A field without a body is still written, as its name, a colon and a space.
    velm::AddHeader(m, "X-Empty", std::nullopt);

    // The blind copy to b@x is absent here. The message id joins Mon5Jan2004, the time 090703.045,
    // the zone +0200 and the tick count 42. The caller's own fields follow it in the order they
    // were added, before the MIME fields.
    const std::string expected = "From: \"Ann\" <a@x>\r\n"
                                 "Sender: \"S\" <s@x>\r\n"
                                 "To: <t@x>\r\n"
                                 "Cc: \"C\" <c@x>\r\n"
                                 "Reply-To: <r@x>\r\n"
                                 "Subject: Hi there\r\n"
                                 "Date: Mon, 5 Jan 2004 09:07:03 +0200\r\n"
                                 "Message-ID: <Mon5Jan2004090703.045+020042@mail.example.com>\r\n"
                                 "X-First: 1\r\n"
                                 "X-Empty: \r\n"
                                 "MIME-Version: 1.0\r\n"
                                 "Content-Type: text/plain; charset=US-ASCII\r\n"
                                 "Content-Transfer-Encoding: 7bit\r\n"
                                 "\r\n"
                                 "Hello";
    EXPECT_EQ(Rendered(m, RenderMode::Sending), expected);

    // Saving mode: the same without Date and Message-ID.
    std::string saved = expected;
    // The two fields stand side by side just before X-First, so one cut from the start of "Date: "
    // up to that name removes both.
    saved.erase(saved.find("Date: "), saved.find("X-First") - saved.find("Date: "));
    EXPECT_EQ(Rendered(m, RenderMode::Saving), saved);
}

TEST(MessageWriter, EmptySubjectIsWrittenAndAbsentIsNot) {
    ComposedMessage m;
    velm::SetSubject(m, "");
    EXPECT_EQ(Rendered(m), "Subject: \r\n\r\n");
    // A fold already in the subject is passed through unchanged.
    velm::SetSubject(m, "folded\r\n subject");
    EXPECT_EQ(Rendered(m), "Subject: folded\r\n subject\r\n\r\n");
    // An absent subject writes no field, whereas the empty one above writes a field with an empty
    // body.
    velm::SetSubject(m, std::nullopt);
    EXPECT_EQ(Rendered(m), "\r\n");
}

TEST(MessageWriter, AddressListFoldsBeforeTheItemThatPassesColumn78) {
    const std::string a = std::string(22, 'a') + "@x.com"; // 30 with its brackets
    const std::string b = std::string(22, 'b') + "@x.com";
    const std::string c = std::string(22, 'c') + "@x.com";
    ComposedMessage m;
    for (const std::string& address : {a, b, c})
        velm::AddRecipient(m, {address, std::nullopt}, velm::kRecipientTo);
    // "To: " takes 4 columns, so two addresses and their separators end at 4 + 30 + 2 + 30 + 2 =
    // 68. A third would reach 98, so it moves to a new line. The separator stays behind, and the
    // new line is indented by the width of the field name.
    EXPECT_EQ(Rendered(m), "To: <" + a + ">, <" + b + ">, \r\n    <" + c + ">\r\n\r\n");

    ComposedMessage replies;
    for (const std::string& address : {a, b, c})
        velm::AddReplyTo(replies, {address, std::nullopt});
    // The indent follows the longer field name: "Reply-To: " is 10 wide, the first line ends at
    // 74, and the next starts with 10 spaces.
    EXPECT_EQ(Rendered(replies),
              "Reply-To: <" + a + ">, <" + b + ">, \r\n          <" + c + ">\r\n\r\n");
}

TEST(MessageWriter, FoldingNeverLeavesALineOfOnlySpaces) {
    // Even after a fold such an address ends at 4 + 77 = 81. Folding again could not make it fit
    // and would leave a line holding nothing but the indent.
    const std::string a = std::string(69, 'a') + "@x.com"; // 77 with its brackets
    const std::string b = std::string(69, 'b') + "@x.com";
    ComposedMessage m;
    for (const std::string& address : {a, b})
        velm::AddRecipient(m, {address, std::nullopt}, velm::kRecipientTo);
    velm::AddRecipientsGroup(m, "G", std::vector<MailboxInput>{{a, std::nullopt}},
                             velm::kRecipientCc, true);
    const std::string text = Rendered(m);
    // The group's semicolon also moves to a new line, because the address before it already ended
    // past column 78.
    EXPECT_EQ(text, "To: \r\n    <" + a + ">, \r\n    <" + b + ">\r\n" + "Cc: \"G\": \r\n    <" +
                        a + ">\r\n    ;\r\n\r\n");
    // Takes the text between one line break and the next. An empty line is allowed, since it ends
    // the header; a line of spaces could be read as an empty continuation. The last break has
    // nothing to compare with and ends the loop.
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) {
        const std::size_t end = text.find("\r\n", at + 2);
        if (end == std::string::npos) break;
        const std::string line = text.substr(at + 2, end - at - 2);
        EXPECT_TRUE(line.empty() || line.find_first_not_of(' ') != std::string::npos) << line;
    }
}

TEST(MessageWriter, MailboxPartsFoldOneByOne) {
    // The column goes in as the position where the mailbox starts and comes back as the position
    // after it. The indent is the number of spaces written after a fold.
    struct MailboxCase {
        const char* name;
        MailboxItem mailbox;
        int32_t column;
        int32_t indent;
        std::string expected;
        int32_t columnAfter;
    };
    const std::string longName(70, 'n');
    // "\"Joe\" <a@x>" is 11 wide, so from column 4 it ends at 15. The name is measured with the
    // space after it: from 73 the 6 characters would reach 79, so the name folds and the address
    // stays beside it. The name of 70 letters takes 73 with quotes and space, which from column 6
    // reaches 79 even after its fold, so the address folds as well.
    const MailboxCase cases[] = {
        {"name and address", {"a@x", "Joe"}, 4, 4, "\"Joe\" <a@x>", 15},
        {"name and address are trimmed", {"  a@x ", "  Joe  "}, 4, 4, "\"Joe\" <a@x>", 15},
        {"name of spaces is left out", {"a@x", "   "}, 4, 4, "<a@x>", 9},
        {"empty name is left out", {"a@x", ""}, 4, 4, "<a@x>", 9},
        {"quoted name kept", {"a@x", "\"Joe\" "}, 4, 4, "\"Joe\" <a@x>", 15},
        {"bracketed address kept", {"<a@x>", std::nullopt}, 4, 4, "<a@x>", 9},
        {"a fold left at the end by trimming goes too",
         {"a@x\r\n ", "Joe\r\n "},
         4,
         4,
         "\"Joe\" <a@x>",
         15},
        {"a fold inside stays", {"a@x", "Joe\r\n Smith"}, 4, 4, "\"Joe\r\n Smith\" <a@x>", 23},
        {"fits exactly at 78", {"a@x", std::nullopt}, 73, 4, "<a@x>", 78},
        {"address folds at 79", {"a@x", std::nullopt}, 74, 4, "\r\n    <a@x>", 9},
        {"name folds, address stays", {"a@x", "Joe"}, 73, 6, "\r\n      \"Joe\" <a@x>", 17},
        {"long name folds, then the address too",
         {"a@x", longName},
         6,
         6,
         "\r\n      \"" + longName + "\" \r\n      <a@x>",
         11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // RenderMailbox advances the column it is given, so it gets a copy of the constant case's
        // value.
        int32_t column = c.column;
        EXPECT_EQ(velm::RenderMailbox(c.mailbox, column, c.indent), c.expected);
        EXPECT_EQ(column, c.columnAfter);
    }
}

TEST(MessageWriter, WriterEscapesQuotesAndBackslashesInNamesItQuotes) {
    struct NameCase {
        const char* name;
        std::string displayName;
        std::string expected;
    };
    // A name is left alone only when it opens with a quote and closes with an unescaped quote as
    // its last character. Anything else is wrapped in quotes, and the quotes and backslashes
    // inside it are escaped. Otherwise a quote in the name could end the quoted text early and
    // turn the rest into further addresses.
    const NameCase cases[] = {
        {"a quote cannot end the name early", "a\" <x@evil>, \"b",
         "\"a\\\" <x@evil>, \\\"b\" <v@x>"},
        {"backslash is doubled", "back\\slash", "\"back\\\\slash\" <v@x>"},
        {"a name quoted by the caller is left alone", "\"a b\"", "\"a b\" <v@x>"},
        {"escapes inside a quoted name are kept", "\"a \\\"b\\\"\"", "\"a \\\"b\\\"\" <v@x>"},
        {"text after the closing quote is quoted with the rest", "\"a\" b",
         "\"\\\"a\\\" b\" <v@x>"},
        {"an unclosed quote cannot take in the address", "\"x <user@example.com>",
         "\"\\\"x <user@example.com>\" <v@x>"},
        {"an escaped last quote does not close the name", "\"x\\\"", "\"\\\"x\\\\\\\"\" <v@x>"},
        {"a lone quote is quoted", "\"", "\"\\\"\" <v@x>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t column = 4;
        EXPECT_EQ(velm::RenderMailbox({"v@x", c.displayName}, column, 4), c.expected);
    }
    int32_t column = 4;
    // The members are not to be disclosed, so v@x is missing and the group closes right after its
    // colon.
    EXPECT_EQ(velm::RenderGroup({"Say \"hi\"", {{"v@x", std::nullopt}}, false}, column, 4),
              "\"Say \\\"hi\\\"\":;");
    // The call above moved the column, so it is set back for an independent second case.
    column = 4;
    // The line break at the end of the name is trimmed before quoting; left inside, it would break
    // the header line.
    EXPECT_EQ(velm::RenderGroup({"Team\r\n", {{"v@x", std::nullopt}}, false}, column, 4),
              "\"Team\":;");
}

TEST(MessageWriter, GroupsAreWrittenWithOrWithoutTheirMembers) {
    const MailboxInput members[] = {{"a@x", "A"}, {"b@x", std::nullopt}};
    ComposedMessage m;
    velm::AddRecipient(m, {"t@x", std::nullopt}, velm::kRecipientTo);
    // The last argument decides whether members are named. Without it a group is written as its
    // name followed by ":;".
    velm::AddRecipientsGroup(m, "Team", members, velm::kRecipientTo, false);
    velm::AddRecipientsGroup(m, "Friends", members, velm::kRecipientCc, true);
    velm::AddRecipientsGroup(m, "\"Quoted\"", members, velm::kRecipientCc, false);
    EXPECT_EQ(Rendered(m), "To: <t@x>, \"Team\":;\r\n"
                           "Cc: \"Friends\": \"A\" <a@x>, <b@x>;, \"Quoted\":;\r\n"
                           "\r\n");
    // One plain address and three groups of two members make 1 + 6 = 7, whichever groups are
    // disclosed.
    EXPECT_EQ(velm::EnvelopeRecipientCount(m), 7); // undisclosed members still receive it
}

TEST(MessageWriter, GroupClosingSemicolonFoldsPastColumn78) {
    const std::string address = std::string(61, 'a') + "@x.com"; // 69 with its brackets
    const velm::MailboxGroup group{"G", {{address, std::nullopt}}, true};
    int32_t column = 4;
    // The group name with colon and space takes 5 columns, so the address ends at 4 + 5 + 69 = 78
    // and still fits. The semicolon would be in column 79, so it folds and ends at 4 + 1 = 5.
    EXPECT_EQ(velm::RenderGroup(group, column, 4), "\"G\": <" + address + ">\r\n    ;");
    EXPECT_EQ(column, 5);
}

TEST(MessageWriter, MessageIdFoldsWhenLongerThan66) {
    struct IdCase {
        const char* name;
        std::optional<std::string> host;
        bool folded;
    };
    // The id takes 30 characters up to and including the @ and one more for the closing bracket,
    // so a host of 35 letters gives 66. With the 12 of "Message-ID: " the line ends exactly at 78;
    // one more letter makes it fold.
    const IdCase cases[] = {
        {"66 characters", std::string(35, 'h'), false},
        {"67 characters", std::string(36, 'h'), true},
        {"no host name: the tick count again", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a host name the tick count takes its place, giving 42 on both sides of the @.
        const std::string id = "<Mon5Jan2004090703.045+020042@" + c.host.value_or("42") + ">";
        EXPECT_EQ(velm::MakeMessageId(FixedClock(c.host)), id);
        ComposedMessage m;
        velm::AddAuthor(m, {"a@x", std::nullopt});
        velm::AddRecipient(m, {"b@x", std::nullopt}, velm::kRecipientTo);
        ASSERT_EQ(velm::Render(m, RenderMode::Sending, FixedClock(c.host)), EML_SUCCESS);
        // A folded field puts one space on its new line. The line breaks around the field make
        // sure that a whole line is matched.
        const std::string field =
            (c.folded ? "\r\nMessage-ID: \r\n " : "\r\nMessage-ID: ") + id + "\r\n";
        EXPECT_NE(m.renderedText->find(field), std::string::npos) << *m.renderedText;
    }
    // The boundary depends on the tick count alone here, so it matches the constant used by the
    // other tests.
    EXPECT_EQ(velm::MakeBoundary(FixedClock()), kBoundary);
}

TEST(MessageWriter, MessageIdOfAHostWithoutANameNamesTheTicksNotAnAddress) {
    // Replaces the host name lookup for as long as this object lives. It must be created before
    // Render, which runs here without FixedClock and so asks the real clock and the lookup.
    const velm::test::ScopedHostNameLookup unresolvable(velm::test::NoHostName);
    ComposedMessage m;
    velm::AddAuthor(m, {"a@x", std::nullopt});
    velm::AddRecipient(m, {"b@x", std::nullopt}, velm::kRecipientTo);
    ASSERT_EQ(velm::Render(m, RenderMode::Sending), EML_SUCCESS);
    const std::string& text = *m.renderedText;
    const std::size_t field = text.find("\r\nMessage-ID: ");
    ASSERT_NE(field, std::string::npos) << text;
    // The author and recipient also contain an @, so the search starts at the Message-ID field.
    const std::size_t at = text.find('@', field);
    const std::size_t end = text.find(">\r\n", at);
    ASSERT_NE(end, std::string::npos) << text;
    const std::string host = text.substr(at + 1, end - at - 1);
    EXPECT_FALSE(host.empty());
    // Digits alone mean a tick count; an address or a name would bring in dots, colons or letters.
    EXPECT_EQ(host.find_first_not_of("0123456789"), std::string::npos) << host;
}

TEST(MessageWriter, SinglePartEndsWithTheLastByteOfTheBody) {
    struct BodyCase {
        const char* name;
        std::string text;
        int32_t encoding;
        std::string transferEncoding;
        std::string body;
    };
    // The body must end with its last byte, with no line break added. In base64, three bytes
    // become the four characters 6XTp. Quoted-printable text encodes the space and the equals sign
    // but keeps CRLF as a real line break.
    const BodyCase cases[] = {
        {"7bit, no line break added", "line one\r\nline two", 1, "7bit", "line one\r\nline two"},
        {"7bit ending in a line break", "text\r\n", 1, "7bit", "text\r\n"},
        {"base64", "\xe9t\xe9", 2, "base64", "6XTp"},
        {"quoted-printable keeps line breaks", "a b\r\nc=d", 3, "quoted-printable",
         "a=20b\r\nc=3Dd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComposedMessage m;
        ASSERT_EQ(velm::SetTextualBody(m, c.text, 2, std::nullopt, "utf-8", c.encoding),
                  EML_SUCCESS);
        EXPECT_EQ(Rendered(m), "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
                               "Content-Transfer-Encoding: " +
                                   c.transferEncoding + "\r\n\r\n" + c.body);
    }
}

TEST(MessageWriter, MixedBodyHoldsTextAttachmentsInOrder) {
    const std::string first = TempPath("data.bin");
    const std::string second = TempPath("two lines.txt");
    std::ofstream(first, std::ios::binary) << "abc";
    std::ofstream(second, std::ios::binary) << "x\r\ny";
    ComposedMessage m;
    velm::SetTextualBody(m, "Hi", 1, std::nullopt, std::nullopt, 1);
    ASSERT_EQ(velm::AddAttachment(m, first, 2, std::nullopt, "D"), EML_SUCCESS);
    ASSERT_EQ(velm::AddAttachment(m, second, 3, std::nullopt, std::nullopt), EML_SUCCESS);
    std::filesystem::remove(first); // the content was read when it was added

    // Attachment bodies end with their own line break before the delimiter's, while the text "Hi"
    // does not. Attachments are encoded as data, so CRLF in the second file becomes =0D=0A instead
    // of staying a line break. A file name containing a space is put in quotes, and a description
    // is written when there is one.
    const std::string expected = MultipartHeader("mixed") + Delimiter() +
                                 "Content-Type: text/plain; charset=US-ASCII\r\n"
                                 "Content-Transfer-Encoding: 7bit\r\n\r\n"
                                 "Hi" +
                                 Delimiter() +
                                 "Content-Type: application/octet-stream\r\n"
                                 "Content-Transfer-Encoding: base64\r\n"
                                 "Content-Disposition: attachment; filename=data.bin\r\n"
                                 "Content-Description: D\r\n"
                                 "\r\n"
                                 "YWJj\r\n" +
                                 Delimiter() +
                                 "Content-Type: application/octet-stream\r\n"
                                 "Content-Transfer-Encoding: quoted-printable\r\n"
                                 "Content-Disposition: attachment; filename=\"two lines.txt\"\r\n"
                                 "\r\n"
                                 "x=0D=0Ay\r\n" +
                                 Close();
    EXPECT_EQ(Rendered(m), expected);

    // Without a textual body the parts start with the first attachment.
    m.textualBody.reset();
    const std::string text = Rendered(m);
    // The message stays multipart/mixed with attachments alone, and no empty text part is left in
    // front.
    EXPECT_EQ(text.rfind(MultipartHeader("mixed") + Delimiter() +
                             "Content-Type: application/octet-stream\r\n",
                         0),
              0u);
}

TEST(MessageWriter, EmptyAttachmentHasAnEmptyBody) {
    const std::string path = TempPath("empty.dat");
    std::ofstream(path, std::ios::binary) << "";
    ComposedMessage m;
    ASSERT_EQ(velm::AddAttachment(m, path, 3, std::nullopt, std::nullopt), EML_SUCCESS);
    // The first empty line ends the part's header, and the second is the line break that closes an
    // attachment's body even when it has no bytes.
    EXPECT_EQ(Rendered(m), MultipartHeader("mixed") + Delimiter() +
                               "Content-Type: application/octet-stream\r\n"
                               "Content-Transfer-Encoding: quoted-printable\r\n"
                               "Content-Disposition: attachment; filename=empty.dat\r\n"
                               "\r\n"
                               "\r\n" +
                               Close());
}

// Fills the three values the entity tests vary and leaves the rest at their defaults. In the tests
// below, format 1 is written as text/plain and 2 as text/html, while 0 leaves the type to the
// entity's own field. Encodings 0 and 1 are written as 7bit, 2 as base64 and 3 as
// quoted-printable.
velm::EntityInput TextEntity(std::string_view body, int32_t format, int32_t encoding) {
    velm::EntityInput e;
    e.body = body;
    e.format = format;
    e.encoding = encoding;
    return e;
}

TEST(MessageWriter, OneAlternativeFlagMakesTheWholeMessageAlternative) {
    ComposedMessage m;
    ASSERT_EQ(velm::AddMimeEntity(m, TextEntity("plain", 1, 0), false), EML_SUCCESS);
    velm::EntityInput html = TextEntity("a=b", 2, 3);
    html.charset = "utf-8";
    ASSERT_EQ(velm::AddMimeEntity(m, html, true), EML_SUCCESS);
    // The first entity was added without the flag, yet the second one's flag sets the subtype for
    // the whole body. The entities keep the order in which they were added, and their bodies get
    // no extra line break, unlike attachments.
    EXPECT_EQ(Rendered(m), MultipartHeader("alternative") + Delimiter() +
                               "Content-Type: text/plain; charset=US-ASCII\r\n"
                               "Content-Transfer-Encoding: 7bit\r\n"
                               "\r\n"
                               "plain" +
                               Delimiter() +
                               "Content-Type: text/html; charset=utf-8\r\n"
                               "Content-Transfer-Encoding: quoted-printable\r\n"
                               "\r\n"
                               "a=3Db" +
                               Close());

    // The flags are consulted at each rendering, so clearing the single one set turns the message
    // back into multipart/mixed.
    m.mimeEntities[1].alternative = false;
    EXPECT_EQ(Rendered(m).rfind(MultipartHeader("mixed"), 0), 0u);
}

TEST(MessageWriter, EntityFieldsOfTheWriterReplaceTheCallersInAnyLetterCase) {
    ComposedMessage m;
    velm::EntityInput picture = TextEntity("abc", 0, 2);
    picture.displayName = "pic.png";
    picture.description = "Pic";
    ASSERT_EQ(velm::AddMimeEntity(m, picture, false), EML_SUCCESS);
    // Encoding, disposition and description also come from the writer, so these fields of the
    // caller give way. Content-Type survives because the entity has no format, and X-Own because
    // the writer has no such field.
    for (auto [name, body] :
         {std::pair{"content-transfer-encoding", "8bit"}, std::pair{"Content-Type", "image/png"},
          std::pair{"CONTENT-DISPOSITION", "inline"}, std::pair{"X-Own", "1"},
          std::pair{"content-description", "old"}})
        ASSERT_EQ(velm::AddMimeEntityHeader(m, 0, name, body), EML_SUCCESS);

    // The writer's fields come first, then the caller's surviving ones in the order they were
    // added.
    const std::string expected = MultipartHeader("mixed") + Delimiter() +
                                 "Content-Transfer-Encoding: base64\r\n"
                                 "Content-Disposition: attachment; filename=pic.png\r\n"
                                 "Content-Description: Pic\r\n"
                                 "Content-Type: image/png\r\n"
                                 "X-Own: 1\r\n"
                                 "\r\n"
                                 "YWJj" +
                                 Close();
    EXPECT_EQ(Rendered(m), expected);
    // Rendering changes the message: the replaced fields are removed from the entity itself, not
    // just skipped in the output.
    EXPECT_EQ(m.mimeEntities[0].headerFields,
              (std::vector<velm::HeaderFieldItem>{{"Content-Type", "image/png"}, {"X-Own", "1"}}));
    EXPECT_EQ(Rendered(m), expected); // the removals leave nothing for a second rendering
}

TEST(MessageWriter, EntityPartsForEachFormatAndEncoding) {
    struct EntityCase {
        const char* name;
        velm::EntityInput entity;
        // Fields added by the caller, which the writer keeps or replaces depending on the format
        // and encoding.
        std::vector<std::pair<const char*, const char*>> ownFields;
        std::string part;
    };
    // Encoding 4 leaves the body unchanged and trusts the entity's own transfer encoding field, or
    // writes 7bit when there is none. The format decides how quoted-printable treats a CRLF:
    // without a format the body is data and gives a=0D=0Ab, with one it is text and keeps its line
    // break.
    const EntityCase cases[] = {
        {"no format, no own type",
         TextEntity("x", 0, 1),
         {},
         "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: 7bit\r\n\r\nx"},
        {"format replaces the own type",
         TextEntity("x", 1, 1),
         {{"CONTENT-TYPE", "text/x"}},
         "Content-Type: text/plain; charset=US-ASCII\r\nContent-Transfer-Encoding: 7bit\r\n\r\nx"},
        {"other encoding keeps its own field",
         TextEntity("x", 0, 4),
         {{"Content-Transfer-Encoding", "x-custom"}},
         "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: x-custom\r\n\r\nx"},
        {"other encoding without a field says 7bit",
         TextEntity("x", 0, 4),
         {},
         "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: 7bit\r\n\r\nx"},
        {"quoted-printable without format encodes line breaks",
         TextEntity("a\r\nb", 0, 3),
         {},
         "Content-Type: application/octet-stream\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\na=0D=0Ab"},
        {"quoted-printable with format keeps line breaks",
         TextEntity("a\r\nb", 1, 3),
         {},
         "Content-Type: text/plain; charset=US-ASCII\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\na\r\nb"},
        {"absent body",
         velm::EntityInput{},
         {},
         "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComposedMessage m;
        ASSERT_EQ(velm::AddMimeEntity(m, c.entity, false), EML_SUCCESS);
        for (auto [name, body] : c.ownFields)
            ASSERT_EQ(velm::AddMimeEntityHeader(m, 0, name, body), EML_SUCCESS);
        EXPECT_EQ(Rendered(m), MultipartHeader("mixed") + Delimiter() + c.part + Close());
    }
}

TEST(MessageWriter, TakingTheTextLeavesItAbsent) {
    ComposedMessage m;
    velm::SetSubject(m, "s");
    ASSERT_EQ(velm::Render(m, RenderMode::Saving, FixedClock()), EML_SUCCESS);
    EXPECT_EQ(velm::RenderedText(m), "Subject: s\r\n\r\n");
    // Taking hands the text over and leaves the message without it, so the message must be
    // rendered again before the text can be read. Reading it on the line above did not use it up.
    EXPECT_EQ(velm::TakeRenderedText(m), "Subject: s\r\n\r\n");
    EXPECT_FALSE(velm::RenderedText(m).has_value());
    ASSERT_EQ(velm::Render(m, RenderMode::Saving, FixedClock()), EML_SUCCESS);
    velm::ClearRenderedText(m);
    EXPECT_FALSE(m.renderedText.has_value());
}

TEST(MessageWriter, EachSaveAddsAnUnsentField) {
    const std::string path = TempPath("twice.eml");
    ComposedMessage m;
    ASSERT_EQ(velm::SaveComposedMessage(m, path.c_str(), false), EML_SUCCESS);
    EXPECT_EQ(ReadFile(path), "X-Unsent: 1\r\n\r\n");
    // The text is dropped once the file is written, so a saved message holds no rendered copy.
    EXPECT_FALSE(m.renderedText.has_value());

    // The file exists and overwriting is not allowed. The field is added before the file is
    // opened, so this failed attempt still leaves one more field in the message.
    EXPECT_EQ(velm::SaveComposedMessage(m, path.c_str(), false), EML_ERROR_FAILED);
    EXPECT_EQ(ReadFile(path), "X-Unsent: 1\r\n\r\n"); // an existing file stays as it was
    ASSERT_EQ(velm::SaveComposedMessage(m, path.c_str(), true), EML_SUCCESS);
    // One field from the first save, one from the failed attempt and one from this save make
    // three.
    EXPECT_EQ(ReadFile(path), "X-Unsent: 1\r\nX-Unsent: 1\r\nX-Unsent: 1\r\n\r\n");
    EXPECT_EQ(m.headerFields.size(), 3u);

    // The keyword struct is needed because a function named stat hides the type.
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type. 0600 lets the owner read and
    // write and gives others no access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(MessageWriter, SaveToFileChecksThePathAndTheFile) {
    ComposedMessage m;
    EXPECT_EQ(velm::SaveToFile(m, nullptr, true), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(velm::SaveComposedMessage(m, nullptr, true), EML_ERROR_INVALID_PARAMETER);
    // The path is checked before the X-Unsent field is added, so a null path leaves the message
    // unchanged.
    EXPECT_TRUE(m.headerFields.empty());
    EXPECT_EQ(velm::SaveToFile(m, "/nonexistent/dir/x.eml", true), EML_ERROR_FAILED);
    EXPECT_EQ(m.lastResult, EML_ERROR_FAILED);
    const std::string path = TempPath("plain.eml");
    EXPECT_EQ(velm::SaveToFile(m, path.c_str(), false), EML_SUCCESS);
    // SaveToFile writes the message as it is; the X-Unsent field comes from SaveComposedMessage.
    EXPECT_EQ(ReadFile(path), "\r\n");
}

// Random bytes drawn mostly from the characters the encoders treat specially.
std::string RandomBytes(std::mt19937& random, std::size_t n) {
    using namespace std::literals;
    // The sv suffix keeps the NUL as part of the text, where a plain literal would end at it. CR
    // and LF appear twice, so they are drawn more often than the others.
    constexpr std::string_view kAlphabet = "ab =-\t\r\n\r\n\xe9\x00."sv;
    // Both ends of the range are included, so one value lies past the last character; the loop
    // uses it to add an arbitrary byte.
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size());
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = pick(random);
        bytes += k == kAlphabet.size() ? static_cast<char>(random() & 0xFF) : kAlphabet[k];
    }
    return bytes;
}

TEST(MessageWriter, PiecewiseEncodingEqualsEncodingAtOnce) {
    // A fixed seed gives the same rounds on each run, so the round number in a failure message can
    // be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        const std::string bytes = RandomBytes(random, random() % 2000);
        // Chunks of 1 to 300 bytes cut the input at awkward places, such as between CR and LF or
        // within a group of three base64 bytes.
        const std::size_t chunk = 1 + random() % 300;
        SCOPED_TRACE(testing::Message() << "round " << round << " chunk " << chunk);
        for (velm::QpMode mode : {velm::QpMode::Text, velm::QpMode::Data}) {
            // Existing text shows that the encoder appends to the string instead of replacing it,
            // and that its 6 characters do not count toward the length of an encoded line.
            std::string piecewise = "prefix";
            velm::AppendQuotedPrintable(piecewise, bytes, mode, chunk);
            // Encoding in one go serves as the reference, so a break or escape that depends on
            // where a chunk ended shows up as a difference.
            ASSERT_EQ(piecewise, "prefix" + velm::EncodeQuotedPrintable(bytes, mode));
            ASSERT_LE(piecewise.size() - 6, velm::QuotedPrintableLengthBound(bytes.size()));
        }
        std::string base64;
        velm::AppendBase64(base64, bytes, chunk);
        ASSERT_EQ(base64, velm::EncodeBase64(bytes));
        // The base64 length is exact, so padding may appear at the end alone and not between
        // chunks. For quoted-printable above, the length is just an upper bound.
        ASSERT_EQ(base64.size(), velm::Base64Length(bytes.size()));
    }
}

TEST(MessageWriter, LinesOfOnlyBreaksAndLongRunsEncodePiecewise) {
    // The lambda is called at once, so the 1000 bytes can be built in a loop and still be held in
    // a constant.
    const std::string breaks = [] {
        std::string s;
        for (int i = 0; i < 500; ++i)
            s += "\r\n";
        return s;
    }();
    for (const std::string& bytes : {breaks, std::string(1000, 'x'), std::string(1000, ' ')}) {
        for (velm::QpMode mode : {velm::QpMode::Text, velm::QpMode::Data}) {
            std::string piecewise;
            // Each input is cut into ten chunks of 100 bytes. A run without line breaks needs soft
            // breaks, so the position in the line must carry over from one chunk to the next.
            velm::AppendQuotedPrintable(piecewise, bytes, mode, 100);
            EXPECT_EQ(piecewise, velm::EncodeQuotedPrintable(bytes, mode));
        }
    }
}

} // namespace

namespace {

const std::string kInnerPath = std::string(VELM_TEST_DATA) + "/compose/inner.eml";

TEST(MessageWriter, EncapsulatedMessagesAreMessagePartsAfterTheAttachments) {
    EmlHandle* parsed = nullptr;
    ASSERT_EQ(EmlMsgLoad(&parsed, kInnerPath.c_str()), EML_SUCCESS);
    EmlHandle* handle = nullptr;
    ASSERT_EQ(EmlMsgCreate(&handle), EML_SUCCESS);
    // One entity is added first so that the test can see when an enclosed message displaces it.
    EmlMimeEntityDescription entity{"x", 0, nullptr, nullptr, 0, nullptr, nullptr};
    ASSERT_EQ(EmlMsgAddMimeEntity(handle, &entity, 0), EML_SUCCESS);

    EXPECT_EQ(EmlMsgAddEncapsulatedMessage(handle, nullptr), EML_ERROR_INVALID_HANDLE);
    // The handle is valid but holds a composed message, and just a parsed one can be enclosed.
    EXPECT_EQ(EmlMsgAddEncapsulatedMessage(handle, handle), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlMsgAddEncapsulatedMessage(nullptr, parsed), EML_ERROR_INVALID_HANDLE);
    ComposedMessage& m = *velm::HandleAs<ComposedMessage>(handle);
    EXPECT_EQ(m.lastResult, EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(m.mimeEntities.size(), 1u); // a refused handle empties nothing

    ASSERT_EQ(EmlMsgAddEncapsulatedMessage(handle, parsed), EML_SUCCESS);
    // A successful call empties the list of entities: an enclosed message and separately added
    // entities do not stay together.
    EXPECT_TRUE(m.mimeEntities.empty());
    EmlHandleDestroy(&parsed); // the message keeps its own copy
    velm::SetTextualBody(m, "See below.", 1, std::nullopt, std::nullopt, 0);
    // Copied before the original is destroyed, to show that the copy owns the enclosed message as
    // well.
    ComposedMessage copy(m);

    // The enclosed message follows the part's blank line unchanged, with its own header, blank
    // line and closing line break.
    const std::string inner = "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: 7bit\r\n"
                              "\r\nSubject: Inner\r\nFrom: <i@x>\r\n\r\nInner body\r\n";
    const std::string expected = MultipartHeader("mixed") + Delimiter() +
                                 "Content-Type: text/plain; charset=US-ASCII\r\n"
                                 "Content-Transfer-Encoding: 7bit\r\n\r\nSee below." +
                                 Delimiter() + inner + Close();
    EXPECT_EQ(Rendered(m), expected);
    EmlHandleDestroy(&handle);
    // The original went with its handle, and the reference m with it; the copy must still render
    // the same text.
    EXPECT_EQ(Rendered(copy), expected);
}

TEST(MessageWriter, SavingThroughTheEngineAddsAnUnsentFieldEachTime) {
    const std::string path = TempPath("engine-save.eml");
    EmlHandle* handle = nullptr;
    ASSERT_EQ(EmlMsgCreate(&handle), EML_SUCCESS);
    // Neither this call nor the next reaches the message's fields, so the first real save below
    // writes a single X-Unsent field.
    EXPECT_EQ(EmlMsgSave(handle, nullptr, 0), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgSave(nullptr, path.c_str(), 0), EML_ERROR_INVALID_HANDLE);
    ASSERT_EQ(EmlMsgSave(handle, path.c_str(), 0), EML_SUCCESS);
    EXPECT_EQ(ReadFile(path), "X-Unsent: 1\r\n\r\n");
    EXPECT_EQ(EmlMsgSave(handle, path.c_str(), 0), EML_ERROR_FAILED);
    EXPECT_EQ(velm::HandleAs<ComposedMessage>(handle)->lastResult, EML_ERROR_FAILED);
    ASSERT_EQ(EmlMsgSave(handle, path.c_str(), 1), EML_SUCCESS);
    // As with the direct call, the refused save in between counts, so the third attempt writes
    // three fields.
    EXPECT_EQ(ReadFile(path), "X-Unsent: 1\r\nX-Unsent: 1\r\nX-Unsent: 1\r\n\r\n");
    EmlHandleDestroy(&handle);
}

} // namespace

namespace {

// The boundary of the rendered text's multipart body, and how many entities a reader finds.
struct RenderedBody {
    std::string boundary;
    // Stays at -1 when the count could not be read, which matches no expected number.
    int32_t entities = -1;
};

// Writes the message and loads it again, so the boundary is judged by what the parser makes of it
// and not just by the text. Overwriting is on because the cases share one path.
RenderedBody RenderAndReadBack(ComposedMessage& m) {
    const std::string path = TempPath("boundary.eml");
    EXPECT_EQ(velm::SaveToFile(m, path.c_str(), true, FixedClock()), EML_SUCCESS);
    const std::string text = ReadFile(path);
    RenderedBody body;
    constexpr std::string_view kKey = "boundary=\"";
    // The first match is the outer message's boundary, since its header precedes whatever it
    // encloses. Without a multipart body the string stays empty.
    if (const std::size_t at = text.find(kKey); at != std::string::npos)
        body.boundary =
            text.substr(at + kKey.size(), text.find('"', at + kKey.size()) - at - kKey.size());
    EmlHandle* loaded = nullptr;
    EXPECT_EQ(EmlMsgLoad(&loaded, path.c_str()), EML_SUCCESS);
    EXPECT_EQ(EmlMsgGetEntityCount(loaded, &body.entities), EML_SUCCESS);
    EmlHandleDestroy(&loaded);
    return body;
}

// A text body and one small base64 attachment, so that the body is multipart/mixed.
void TextAndAttachment(ComposedMessage& m, std::string_view text) {
    const std::string path = TempPath("small.bin");
    // The file holds the starting boundary's own delimiter line. It is written in base64, where
    // that line cannot appear, so it must not affect the choice of boundary.
    std::ofstream(path, std::ios::binary) << "--_____BodyPart_=_4242\r\n";
    // An ASSERT macro returns from the function it stands in, which is why these helpers return
    // void and fill a message passed by reference.
    ASSERT_EQ(velm::SetTextualBody(m, text, 1, std::nullopt, std::nullopt, 0), EML_SUCCESS);
    ASSERT_EQ(velm::AddAttachment(m, path, 2, std::nullopt, std::nullopt), EML_SUCCESS);
}

void TwoEntities(ComposedMessage& m, std::string_view body, int32_t encoding) {
    velm::EntityInput entity;
    entity.body = body;
    entity.format = 1;
    entity.encoding = encoding;
    ASSERT_EQ(velm::AddMimeEntity(m, entity, false), EML_SUCCESS);
    // The same description serves for a second entity with a harmless body, so a correct reading
    // finds exactly two parts.
    entity.body = "second";
    ASSERT_EQ(velm::AddMimeEntity(m, entity, false), EML_SUCCESS);
}

TEST(MessageWriter, BoundaryOccursInNoPartItEncloses) {
    struct BoundaryCase {
        const char* name;
        std::function<void(ComposedMessage&)> build;
        std::string boundary;
        int32_t entities;
    };
    const std::string mine = "_____BodyPart_=_4242";
    // A boundary is taken when a line starts with two hyphens and the boundary, in any letter case
    // and whatever follows. The writer then tries the next number, so 4242 becomes 4343. The
    // shorter _42 does not begin with the full boundary, and a match in the middle of a line is
    // ignored, so both leave 4242 in use.
    const BoundaryCase cases[] = {
        {"nothing enclosed holds it",
         [](ComposedMessage& m) { TextAndAttachment(m, "plain text"); }, mine, 2},
        {"a text line that is the delimiter",
         [](ComposedMessage& m) { TextAndAttachment(m, "a\r\n--_____BodyPart_=_4242\r\nb"); },
         "_____BodyPart_=_4343", 2},
        {"the first text line is the close",
         [](ComposedMessage& m) { TextAndAttachment(m, "--_____BodyPart_=_4242--\r\nb"); },
         "_____BodyPart_=_4343", 2},
        {"another letter case",
         [](ComposedMessage& m) { TextAndAttachment(m, "a\r\n--_____BODYPART_=_4242\r\n"); },
         "_____BodyPart_=_4343", 2},
        {"a longer line that begins with it",
         [](ComposedMessage& m) { TextAndAttachment(m, "a\r\n--_____BodyPart_=_42424242\r\n"); },
         "_____BodyPart_=_4343", 2},
        {"the next number is taken too",
         [](ComposedMessage& m) {
             // Both 43 and 42 are taken, the higher one first, so the search must arrive at 44
             // whatever the order of the lines.
             TextAndAttachment(m, "--_____BodyPart_=_4343\r\n--_____BodyPart_=_4242\r\n");
         },
         "_____BodyPart_=_4444", 2},
        {"a shorter number is no delimiter of it",
         [](ComposedMessage& m) { TextAndAttachment(m, "a\r\n--_____BodyPart_=_42\r\n"); }, mine,
         2},
        {"not at the start of a line",
         [](ComposedMessage& m) { TextAndAttachment(m, "a --_____BodyPart_=_4242\r\n"); }, mine, 2},
        {"a 7bit entity body",
         [](ComposedMessage& m) { TwoEntities(m, "x\r\n--_____BodyPart_=_4242\r\ny", 1); },
         "_____BodyPart_=_4343", 2},
        {"an entity body written unchanged",
         [](ComposedMessage& m) { TwoEntities(m, "x\r\n--_____BodyPart_=_4242", -1); },
         "_____BodyPart_=_4343", 2},
        {"base64 and quoted-printable cannot hold it",
         [](ComposedMessage& m) { TwoEntities(m, "--_____BodyPart_=_4242\r\n\xff", 3); }, mine, 2},
        {"an entity's own field",
         [](ComposedMessage& m) {
             TwoEntities(m, "x", 1);
             // The field's name begins its header line, so the part's header can look like a
             // delimiter just as its body can.
             ASSERT_EQ(velm::AddMimeEntityHeader(m, 1, "--_____BodyPart_=_4242", "x"), EML_SUCCESS);
         },
         "_____BodyPart_=_4343", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComposedMessage m;
        c.build(m);
        const RenderedBody body = RenderAndReadBack(m);
        EXPECT_EQ(body.boundary, c.boundary);
        EXPECT_EQ(body.entities, c.entities);
    }
}

TEST(MessageWriter, MessageWrittenInTheSameTickEnclosesWhole) {
    // Two messages written in the same millisecond start from the same boundary.
    const std::string innerPath = TempPath("inner-multipart.eml");
    ComposedMessage inner;
    TextAndAttachment(inner, "inner text");
    // The enclosed message is written with the starting boundary, 4242, which its lines then
    // contain.
    ASSERT_EQ(velm::SaveToFile(inner, innerPath.c_str(), true, FixedClock()), EML_SUCCESS);
    EmlHandle* parsed = nullptr;
    ASSERT_EQ(EmlMsgLoad(&parsed, innerPath.c_str()), EML_SUCCESS);

    ComposedMessage outer;
    ASSERT_EQ(velm::AddEncapsulatedMessage(outer, *velm::HandleAs<velm::ParsedMessage>(parsed)),
              EML_SUCCESS);
    EmlHandleDestroy(&parsed);
    const RenderedBody alone = RenderAndReadBack(outer);
    // The outer message would start from 4242 as well. A reader would then take the inner
    // delimiters for its own, so the outer one moves on to 4343.
    EXPECT_EQ(alone.boundary, "_____BodyPart_=_4343");
    EXPECT_EQ(alone.entities, 1);

    ASSERT_EQ(velm::SetTextualBody(outer, "See the message.", 1, std::nullopt, std::nullopt, 0),
              EML_SUCCESS);
    const RenderedBody withText = RenderAndReadBack(outer);
    EXPECT_EQ(withText.boundary, "_____BodyPart_=_4343");
    // The text and the enclosed message count as two; the two parts inside the enclosed message
    // stay its own.
    EXPECT_EQ(withText.entities, 2);
}

TEST(MessageWriter, ManyBoundaryLikeLinesAreSteppedOverOnce) {
    // Every number from 42 on is taken once, in a random order: the writer finds the first
    // free one however the lines are arranged.
    std::vector<int> numbers(300);
    // Fills in the numbers 42 to 341, so 342 is the first one left.
    for (std::size_t i = 0; i < numbers.size(); ++i)
        numbers[i] = 42 + static_cast<int>(i);
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
    std::string text;
    // The number is written twice, just as the writer forms its boundary from a tick count, so
    // each line blocks one candidate.
    for (int n : numbers)
        text += "--_____BodyPart_=_" + std::to_string(n) + std::to_string(n) + "\r\n";
    ComposedMessage m;
    TextAndAttachment(m, text);
    const RenderedBody body = RenderAndReadBack(m);
    EXPECT_EQ(body.boundary, "_____BodyPart_=_342342");
    EXPECT_EQ(body.entities, 2);
}

} // namespace
