/*
 * Calls the compose dialog's text rules as plain functions, without a window: how recipients fill
 * a box and split into tokens, which importance a header list gives, what clearing a message
 * leaves, and how subject and body text change between message and box. Tables of cases run in one
 * loop under SCOPED_TRACE, so a failure names its row. Messages are built with the composition
 * calls, and their result 1 is asserted first, so that a later mismatch points to the rule under
 * test and not to the setup.
 */
#include "compose_rules.h"

#include "composition.h"
#include "validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velm::dialogs {
namespace {

TEST(ComposeRecipientBox, ShowsAddressesOfTheTypeThenDisclosedGroupMembers) {
    ComposedMessage message;
    ASSERT_EQ(AddRecipient(message, {"a@x.org", "Ann"}, kRecipientTo), 1);
    ASSERT_EQ(AddRecipient(message, {"b@x.org", std::nullopt}, kRecipientTo), 1);
    ASSERT_EQ(AddRecipient(message, {"c@x.org", std::nullopt}, kRecipientCc), 1);
    const MailboxInput team[] = {{"d@x.org", "Dee"}, {"e@x.org", std::nullopt}};
    const MailboxInput hidden[] = {{"f@x.org", std::nullopt}};
    ASSERT_EQ(AddRecipientsGroup(message, "Team", team, kRecipientTo, true), 1);
    ASSERT_EQ(AddRecipientsGroup(message, "Hidden", hidden, kRecipientTo, false), 1);
    ASSERT_EQ(AddRecipientsGroup(message, "Quiet", hidden, kRecipientBcc, false), 1);

    // Each address is followed by "; ", the last one too, and display names such as Ann and Dee
    // are left out. The trailing separator does no harm when the text is read back, since
    // ParseRecipientBox makes no empty token.
    EXPECT_EQ(FillRecipientBox(message, kRecipientTo), "a@x.org; b@x.org; d@x.org; e@x.org; ");
    EXPECT_EQ(FillRecipientBox(message, kRecipientCc), "c@x.org; ");
    EXPECT_EQ(FillRecipientBox(message, kRecipientBcc), "");
    EXPECT_EQ(FillRecipientBox(message, 4), "");
}

TEST(ComposeRecipientBox, TokensAreSplitAtSemicolonsAndSpacesOnly) {
    struct Case {
        const char* name;
        std::string_view text;
        std::vector<std::string_view> tokens;
    };
    const Case cases[] = {
        {"as filled", "a@x; b@y; ", {"a@x", "b@y"}},
        {"runs of separators give no empty token", " ;; a@x ;;; b@y;", {"a@x", "b@y"}},
        {"a comma does not separate", "a@x,b@y", {"a@x,b@y"}},
        {"a tab does not separate", "a@x\tb@y c", {"a@x\tb@y", "c"}},
        {"only separators", " ; ;", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parsed tokens are compared as string views, which stay valid here because the texts
        // are literals that outlive the loop.
        EXPECT_EQ(ParseRecipientBox(c.text), c.tokens);
    }
}

// Only the number of at signs counts. "word" has none and "a@x,b@y" has two, which also catches a
// comma typed as a separator, because the parser leaves that text in one token.
TEST(ComposeRecipientBox, ATokenIsAcceptableWithExactlyOneAtSign) {
    EXPECT_TRUE(IsAcceptableRecipient("a@x"));
    EXPECT_TRUE(IsAcceptableRecipient("@x")); // the address rules refuse it later
    EXPECT_FALSE(IsAcceptableRecipient("word"));
    EXPECT_FALSE(IsAcceptableRecipient("a@x,b@y"));
    EXPECT_FALSE(IsAcceptableRecipient(""));
}

// Fields are read in order until one decides, and Normal is the result when none does. X-Priority
// is matched without regard to case and read as a leading number: 1 and 2 give High, 3 Normal, 4
// and 5 Low. Zero, a negative or a huge number passes the decision on to the next field.
TEST(ComposeImportance, TheFirstDecidingFieldGivesTheLevel) {
    using Fields = std::vector<HeaderFieldItem>;
    struct Case {
        const char* name;
        Fields fields;
        ImportanceLevel level;
    };
    // Importance is compared as a whole word in any case: "low" and "HIGH" decide, "Low " with its
    // trailing space does not. The huge number ends in 1 and must not be wrapped or shortened into
    // a valid priority.
    const Case cases[] = {
        {"no field", {}, ImportanceLevel::Normal},
        {"priority 2 with a comment", {{"X-Priority", "2 (High)"}}, ImportanceLevel::High},
        {"priority 1", {{"x-priority", "1"}}, ImportanceLevel::High},
        {"priority 3", {{"X-Priority", "3"}}, ImportanceLevel::Normal},
        {"priority 4", {{"X-PRIORITY", "4"}}, ImportanceLevel::Low},
        {"priority 5 after white space and a sign",
         {{"X-Priority", " \t+5"}},
         ImportanceLevel::Low},
        {"priority 0 decides nothing, then importance low",
         {{"X-Priority", "0"}, {"Importance", "low"}},
         ImportanceLevel::Low},
        {"no digits reads as 0",
         {{"X-Priority", "high"}, {"Importance", "High"}},
         ImportanceLevel::High},
        {"negative decides nothing", {{"X-Priority", "-1"}}, ImportanceLevel::Normal},
        {"a huge number decides nothing",
         {{"X-Priority", "99999999999999999999991"}},
         ImportanceLevel::Normal},
        {"a field without a body decides nothing",
         {{"X-Priority", std::nullopt}, {"Importance", "HIGH"}},
         ImportanceLevel::High},
        {"importance needs the whole word", {{"Importance", "Low "}}, ImportanceLevel::Normal},
        {"importance normal decides before a later priority",
         {{"Importance", "Normal"}, {"X-Priority", "1"}},
         ImportanceLevel::Normal},
        {"other fields are ignored",
         {{"Priority", "urgent"}, {"X-Priority", "4"}},
         ImportanceLevel::Low},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadImportance(c.fields), c.level);
    }
}

// Three presses lead back to the starting level. Each written number reads back as its own level,
// but 2 and 5 are accepted only when reading: a priority of 5 is Low and would be written again as
// 4.
TEST(ComposeImportance, TheButtonCyclesLowNormalHighAndEachLevelWritesItsPriority) {
    EXPECT_EQ(NextImportance(ImportanceLevel::Low), ImportanceLevel::Normal);
    EXPECT_EQ(NextImportance(ImportanceLevel::Normal), ImportanceLevel::High);
    EXPECT_EQ(NextImportance(ImportanceLevel::High), ImportanceLevel::Low);
    EXPECT_EQ(PriorityBody(ImportanceLevel::Low), "4");
    EXPECT_EQ(PriorityBody(ImportanceLevel::Normal), "3");
    EXPECT_EQ(PriorityBody(ImportanceLevel::High), "1");
}

TEST(ComposeClearForEditing, KeepsAuthorsReplyToAndSenderOnly) {
    ComposedMessage message;
    ASSERT_EQ(AddAuthor(message, {"me@x.org", "Me"}), 1);
    ASSERT_EQ(AddReplyTo(message, {"back@x.org", std::nullopt}), 1);
    ASSERT_EQ(SetSender(message, {"sec@x.org", std::nullopt}), 1);
    ASSERT_EQ(AddRecipient(message, {"a@x.org", std::nullopt}, kRecipientCc), 1);
    ASSERT_EQ(AddHeader(message, "X-Mine", "1"), 1);
    ASSERT_EQ(SetSubject(message, "Hi"), 1);
    // The charset set here differs from the one expected after the clear, so US-ASCII below shows
    // that it is reset along with the body and was not simply left alone.
    ASSERT_EQ(SetTextualBody(message, "<p>x</p>", 2, std::nullopt, "UTF-8", 2), 1);

    ClearForEditing(message);

    EXPECT_EQ(message.authors.size(), 1u);
    EXPECT_EQ(message.replyTo.size(), 1u);
    EXPECT_TRUE(message.sender.has_value());
    EXPECT_TRUE(message.cc.empty());
    EXPECT_TRUE(message.headerFields.empty());
    EXPECT_FALSE(message.subject.has_value());
    EXPECT_FALSE(message.textualBody.has_value());
    EXPECT_EQ(message.bodyFormat, "plain");
    EXPECT_EQ(message.bodyCharset, "US-ASCII");
}

TEST(ComposeBodyText, LineEndsChangeBetweenMessageAndBox) {
    // Only the pair CR LF becomes LF. The lone LF after b and the lone CR before the last pair
    // stay as they are.
    EXPECT_EQ(BodyTextForBox("a\r\nb\n\r\r\n"), "a\nb\n\r\n");
    // An LF gains a CR unless it already has one, so "b\r\n" is not doubled. The round trip below
    // is exact only for text whose line ends are all CR LF; a lone LF would come back as CR LF.
    EXPECT_EQ(BodyTextFromBox("a\nb\r\n\n"), "a\r\nb\r\n\r\n");
    EXPECT_EQ(BodyTextFromBox("\n"), "\r\n");
    EXPECT_EQ(BodyTextFromBox(BodyTextForBox("x\r\ny\r\n")), "x\r\ny\r\n");
}

TEST(ComposeSubjectText, TextBeyondAsciiBecomesEncodedWordsThatNeverSplitACharacter) {
    EXPECT_EQ(SubjectFromBox("Plans"), "Plans");
    EXPECT_EQ(SubjectFromBox(""), "");
    // The literal is split before the e because a hex escape takes in all hex digits that follow,
    // so \x9f and e would otherwise be read as one escape.
    EXPECT_EQ(SubjectFromBox("Gr\xc3\xbc\xc3\x9f"
                             "e"),
              "=?UTF-8?B?R3LDvMOfZQ==?=");
    // 30 two-byte characters: more than one word holds.
    std::string long_text;
    // These 60 bytes make 80 base64 characters, and "=?UTF-8?B?" with "?=" adds 12, which is more
    // than the 75 characters RFC 2047 allows for one encoded word.
    for (int i = 0; i < 30; ++i)
        long_text += "\xc3\xa9";
    const std::string subject = SubjectFromBox(long_text);
    EXPECT_TRUE(IsUnstructuredText(subject));
    EXPECT_NE(subject.find("?=\r\n =?UTF-8?B?"), std::string::npos);
    // The body sets next before the loop step uses it. On the last line next becomes the size, so
    // line moves past the end and the loop stops. The limit of 69 is 78 less the 9 characters of
    // "Subject: ".
    for (std::size_t line = 0, next; line < subject.size(); line = next + 2) {
        next = subject.find("\r\n", line);
        if (next == std::string::npos) next = subject.size();
        EXPECT_LE(next - line, 69u) << "Subject: and a word within 78 columns";
    }
    // The line break and space between two encoded words belong to the folding and must vanish on
    // decoding, or the text would come back with a gap.
    EXPECT_EQ(SubjectForBox(subject), long_text);
}

TEST(ComposeSubjectText, TheBoxShowsTheSubjectDecodedAndUnfolded) {
    // Unfolding drops the line break but keeps the space after it. In the next case the single
    // Latin-1 byte E9 comes out as the two UTF-8 bytes the box uses.
    EXPECT_EQ(SubjectForBox("a\r\n b"), "a b");
    EXPECT_EQ(SubjectForBox("=?ISO-8859-1?Q?caf=E9?="), "caf\xc3\xa9");
    EXPECT_EQ(SubjectForBox(""), "");
}

TEST(ComposeBodyText, TheCharsetSaysWhatTheBoxHolds) {
    EXPECT_EQ(BodyCharsetFor("plain\n"), "US-ASCII");
    EXPECT_EQ(BodyCharsetFor(""), "US-ASCII");
    EXPECT_EQ(BodyCharsetFor("caf\xc3\xa9"), "UTF-8");
}

} // namespace
} // namespace velm::dialogs
