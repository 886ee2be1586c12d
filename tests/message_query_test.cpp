/*
 * Exercises the query functions that read addresses, groups, dates, subjects, textual bodies,
 * attachments and enclosed messages from a loaded message. A test loads a fixture into a Handle,
 * puts its questions through the C functions or, for groups, through the velm functions, and
 * compares the answers with literal values. Text answers mostly go through ReadText, which is
 * handed a lambda taking a buffer and a size pointer, so one helper serves functions with
 * different further arguments. Refusals are checked by the returned code and in several tests also
 * by lastResult, which the message keeps and Parsed reaches.
 */
#include "message_queries.h"
#include "query_fixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using query_test::Handle;
using query_test::Load;
using query_test::ReadText;
using query_test::SizeNeeded;

// An owning copy of one address, so that lists can be compared after the library's pair has been
// freed. A null displayName becomes std::nullopt and stays different from an empty name.
struct Mailbox {
    std::string address;
    std::optional<std::string> displayName;
    friend bool operator==(const Mailbox&, const Mailbox&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Mailbox& m) {
        // GoogleTest prints through this operator when a comparison fails; "(none)" marks a
        // mailbox without a name.
        return out << m.address << " \"" << m.displayName.value_or("(none)") << "\"";
    }
};

// Every mailbox of an address field through the counting and pair functions.
std::vector<Mailbox> Mailboxes(EmlHandle* message, int32_t kind, int32_t withGroups) {
    // The start value is neither a valid count nor the -1 written for a bad kind, so an untouched
    // variable shows up. A negative count also makes the loop run zero times.
    int32_t count = -2;
    EXPECT_EQ(EmlMsgGetMailboxCount(message, kind, withGroups, &count), EML_SUCCESS);
    std::vector<Mailbox> mailboxes;
    for (int32_t i = 0; i < count; ++i) {
        EmlMailboxPair* pair = nullptr;
        EXPECT_EQ(EmlMsgGetMailbox(message, kind, withGroups, i, &pair), EML_SUCCESS);
        // EXPECT_EQ does not leave the function, so after a failed call this check keeps the null
        // pair from being dereferenced.
        if (pair == nullptr) break;
        Mailbox mailbox{pair->address, std::nullopt};
        // A std::string must not be built from a null pointer, so a missing name is left as
        // std::nullopt.
        if (pair->displayName) mailbox.displayName = pair->displayName;
        mailboxes.push_back(mailbox);
        // The strings were copied above, so the pair can go now. It is freed as an array of one,
        // and the free sets the variable back to null.
        EXPECT_EQ(EmlMsgFreeMailboxes(&pair, 1), EML_SUCCESS);
        EXPECT_EQ(pair, nullptr);
    }
    return mailboxes;
}

// Gives access to the object behind the handle, needed for lastResult and for the group functions,
// which have no handle argument. The handle must hold a parsed message, and the reference must not
// be used after the handle is reset.
velm::ParsedMessage& Parsed(const Handle& handle) {
    return *velm::HandleAs<velm::ParsedMessage>(handle.get());
}

TEST(MailboxQueries, ListPlainMailboxesFirstAndGroupMembersOnlyWithTheFlag) {
    Handle message(Load("addresses.eml"));
    const Mailbox a{"a@example.com", std::nullopt}, b{"b@example.com", "Bee, B"},
        c{"c@example.com", std::nullopt}, d{"d@example.com", std::nullopt};
    // With the flag, members follow the plain mailboxes whatever group they came from: a and d
    // first, then b and c of the group. Without it the list ends after d.
    EXPECT_EQ(Mailboxes(message.get(), EML_ADDRESS_TO, 1), (std::vector<Mailbox>{a, d, b, c}));
    EXPECT_EQ(Mailboxes(message.get(), EML_ADDRESS_TO, 0), (std::vector<Mailbox>{a, d}));
    // This field holds its addresses in groups, so the same field gives no mailboxes without the
    // flag and two with it.
    EXPECT_EQ(Mailboxes(message.get(), EML_ADDRESS_REPLY_TO, 0), std::vector<Mailbox>{});
    EXPECT_EQ(
        Mailboxes(message.get(), EML_ADDRESS_REPLY_TO, 1),
        (std::vector<Mailbox>{{"h1@example.com", std::nullopt}, {"h2@example.com", std::nullopt}}));
}

TEST(MailboxQueries, NeverCountGroupsOfAuthorsAndReadSenderOnlyFromItsField) {
    Handle message(Load("addresses.eml"));
    const std::vector<Mailbox> authors{{"joe@example.com", "Joe Public"}};
    EXPECT_EQ(Mailboxes(message.get(), EML_ADDRESS_FROM, 1), authors);
    // The message has an author but no sender, and the query does not fall back on the author.
    EXPECT_EQ(Mailboxes(message.get(), EML_ADDRESS_SENDER, 1), std::vector<Mailbox>{});
    EXPECT_EQ(Mailboxes(message.get(), EML_ADDRESS_BCC, 1), std::vector<Mailbox>{});
}

TEST(MailboxQueries, HandOutAnEmptyAddressForAMailboxWithoutOne) {
    Handle message(Load("addresses.eml"));
    // A mailbox with a name but no address still takes a place in the list. Its address is an
    // empty string rather than null, which lets Mailboxes build a std::string from it.
    EXPECT_EQ(Mailboxes(message.get(), EML_ADDRESS_CC, 1), (std::vector<Mailbox>{{"", "Named"}}));
}

TEST(MailboxQueries, RejectBadKindsAndIndicesAndRecordThem) {
    Handle message(Load("addresses.eml"));
    for (const int32_t kind : {0, 7, -1}) {
        SCOPED_TRACE(kind);
        // Starting at 5 proves that the -1 expected below was written by the refused call.
        int32_t count = 5;
        EXPECT_EQ(EmlMsgGetMailboxCount(message.get(), kind, 1, &count),
                  EML_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(count, -1);
        EmlMailboxPair* pair = nullptr;
        EXPECT_EQ(EmlMsgGetMailbox(message.get(), kind, 1, 0, &pair), EML_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(pair, nullptr);
    }
    // The calls in the loop may have left the same code here, so it is reset to show that the
    // index errors below are recorded too.
    Parsed(message).lastResult() = EML_SUCCESS;
    EmlMailboxPair* pair = nullptr;
    EXPECT_EQ(EmlMsgGetMailbox(message.get(), EML_ADDRESS_TO, 0, 2, &pair),
              EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgGetMailbox(message.get(), EML_ADDRESS_TO, 1, -1, &pair),
              EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(pair, nullptr);
    EXPECT_EQ(Parsed(message).lastResult(), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgGetMailbox(message.get(), EML_ADDRESS_TO, 1, 0, nullptr),
              EML_ERROR_INVALID_PARAMETER);
}

TEST(MailboxQueries, FreeingAcceptsAnEmptyVariableButNotAnAbsentOne) {
    EmlMailboxPair* none = nullptr;
    // A null array is accepted whatever length is passed with it, so a caller can free a variable
    // that was never filled.
    EXPECT_EQ(EmlMsgFreeMailboxes(&none, 3), EML_SUCCESS);
    EXPECT_EQ(EmlMsgFreeMailboxes(nullptr, 1), EML_ERROR_INVALID_PARAMETER);
}

TEST(GroupQueries, GiveNamesAndMembersOfTheGroupsOfRecipientFields) {
    Handle message(Load("addresses.eml"));
    velm::ParsedMessage& parsed = Parsed(message);
    EXPECT_EQ(velm::GroupCount(parsed, EML_ADDRESS_TO), 1);
    char name[16];
    // With a buffer the result is the length without the terminator, 4 for "Team". Without one it
    // is the size to allocate, terminator included, so 5.
    EXPECT_EQ(velm::GroupName(parsed, EML_ADDRESS_TO, 0, name, sizeof name), 4);
    EXPECT_STREQ(name, "Team");
    EXPECT_EQ(velm::GroupName(parsed, EML_ADDRESS_TO, 0, nullptr, 0), 5);

    EmlMailboxPair* members = nullptr;
    // The elements are read below, so the test must stop here if the array was not delivered.
    ASSERT_EQ(velm::GroupMembers(parsed, EML_ADDRESS_TO, 0, &members), 2);
    EXPECT_STREQ(members[0].address, "b@example.com");
    EXPECT_STREQ(members[0].displayName, "Bee, B");
    EXPECT_STREQ(members[1].address, "c@example.com");
    EXPECT_EQ(members[1].displayName, nullptr);

    // The variable must be empty before it receives a new array.
    EXPECT_EQ(velm::GroupMembers(parsed, EML_ADDRESS_TO, 0, &members), -1);
    // The refused call leaves the first array in members, so it can still be freed below with its
    // length of 2.
    EXPECT_EQ(parsed.lastResult(), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgFreeMailboxes(&members, 2), EML_SUCCESS);

    EXPECT_EQ(velm::GroupCount(parsed, EML_ADDRESS_CC), 1);
    EXPECT_EQ(velm::GroupName(parsed, EML_ADDRESS_CC, 0, name, sizeof name), 5);
    EXPECT_STREQ(name, "Empty");
    // The free above emptied the variable, so it may be used again. An empty group gives 0 and no
    // array, which leaves nothing to free.
    EXPECT_EQ(velm::GroupMembers(parsed, EML_ADDRESS_CC, 0, &members), 0);
    EXPECT_EQ(members, nullptr);
}

TEST(GroupQueries, RefuseAuthorsSenderAndIndicesOutsideTheList) {
    Handle message(Load("addresses.eml"));
    velm::ParsedMessage& parsed = Parsed(message);
    EmlMailboxPair* members = nullptr;
    // The casts give the elements of the braced list one common type, which the range-for needs to
    // deduce it.
    for (const int32_t kind : {int32_t{EML_ADDRESS_FROM}, int32_t{EML_ADDRESS_SENDER}, 7}) {
        SCOPED_TRACE(kind);
        // Reset in each round, so that one kind's recorded error cannot stand in for the next
        // one's.
        parsed.lastResult() = EML_SUCCESS;
        EXPECT_EQ(velm::GroupCount(parsed, kind), -1);
        EXPECT_EQ(parsed.lastResult(), EML_ERROR_INVALID_PARAMETER);
    }
    // The field has one group, so 0 is its sole valid index; 1 and -1 lie on either side of it.
    EXPECT_EQ(velm::GroupName(parsed, EML_ADDRESS_TO, 1, nullptr, 0), -1);
    EXPECT_EQ(velm::GroupMembers(parsed, EML_ADDRESS_TO, -1, &members), -1);
    // A recipient field without groups gives 0, which callers can tell from the -1 of a refused
    // kind.
    EXPECT_EQ(velm::GroupCount(parsed, EML_ADDRESS_BCC), 0);
}

TEST(DateQuery, FormatsTheFirstDateFieldUnderTheOptions) {
    Handle message(Load("headers.eml"));
    const auto date = [&](int32_t options) {
        return ReadText([&](char* buffer, int32_t* size) {
            return EmlMsgGetDate(message.get(), buffer, size, options);
        });
    };
    EXPECT_EQ(date(DATE_DEFAULT), "Mon, 5 Jan 2004 09:07");
    EXPECT_EQ(date(DATE_INCLUDE_SECONDS | DATE_INCLUDE_TIMEZONE), "Mon, 5 Jan 2004 09:07:03 +0200");
    EXPECT_EQ(date(DATE_NO_TIME | DATE_USE_LONGDAYNAME), "Monday, 5 Jan 2004");
    // Without a buffer the formatter's upper bound is reported: 3 + 3 + 12 and 5 + 2.
    EXPECT_EQ(SizeNeeded([&](char* buffer, int32_t* size) {
                  return EmlMsgGetDate(message.get(), buffer, size, DATE_DEFAULT);
              }),
              25);
}

TEST(DateQuery, FailsForADateThatCannotBeReadOrFormatted) {
    for (const char* name : {"mixed.eml", "no_content_type.eml"}) {
        SCOPED_TRACE(name);
        Handle message(Load(name));
        // The text and the size are set beforehand so that the checks below can show that a failed
        // call changes neither.
        char buffer[64] = "untouched";
        int32_t size = sizeof buffer;
        EXPECT_EQ(EmlMsgGetDate(message.get(), buffer, &size, DATE_DEFAULT), EML_ERROR_FAILED);
        EXPECT_EQ(size, static_cast<int32_t>(sizeof buffer));
        EXPECT_STREQ(buffer, "untouched");
        EXPECT_EQ(Parsed(message).lastResult(), EML_ERROR_FAILED);
    }
}

TEST(DateQuery, GivesAnEmptyTextWithoutADateField) {
    Handle message(Load("addresses.eml"));
    // A missing date gives an empty text, unlike the unreadable dates above, which give
    // EML_ERROR_FAILED.
    EXPECT_EQ(ReadText([&](char* buffer, int32_t* size) {
                  return EmlMsgGetDate(message.get(), buffer, size, DATE_DEFAULT);
              }),
              "");
}

TEST(SubjectQuery, UnfoldsAndKeepsTheContinuationSpace) {
    Handle message(Load("headers.eml"));
    // Unfolding removes the line break alone; the space that began the continuation line remains
    // and separates the words.
    EXPECT_EQ(ReadText([&](char* buffer, int32_t* size) {
                  return EmlMsgGetSubject(message.get(), buffer, size);
              }),
              "A folded subject line");
    Handle other(Load("image_only.eml"));
    EXPECT_EQ(ReadText([&](char* buffer, int32_t* size) {
                  return EmlMsgGetSubject(other.get(), buffer, size);
              }),
              "Picture");
}

// One choice of body with the answers of the three queries about it. They take the same preference
// and must agree on the part they describe.
struct TextualRow {
    const char* name;
    const char* fixture;
    int32_t format;
    // The subtype to look for under FORMAT_OTHER; null in the rows that give no such text.
    const char* otherFormat;
    const char* body;
    const char* subtype;
    const char* charset;
};

// In alternative.eml the HTML body comes last, so a preference that matches nothing ends there:
// "enriched" finds no body and yields the HTML text, while "PLAIN" finds the plain one.
const TextualRow kTextualRows[] = {
    {"html preferred", "alternative.eml", FORMAT_HTML, nullptr, "<p>Html text</p>", "html",
     "utf-8"},
    {"plain preferred, charset as written", "alternative.eml", FORMAT_PLAIN, nullptr, "Plain text",
     "plain", "ISO-8859-1"},
    {"other format without a match takes the last", "alternative.eml", FORMAT_OTHER, "enriched",
     "<p>Html text</p>", "html", "utf-8"},
    {"other format matches ignoring case", "alternative.eml", FORMAT_OTHER, "PLAIN", "Plain text",
     "plain", "ISO-8859-1"},
    {"other format without its text", "alternative.eml", FORMAT_OTHER, nullptr, "<p>Html text</p>",
     "html", "utf-8"},
    {"no preference takes the last", "alternative.eml", 0, nullptr, "<p>Html text</p>", "html",
     "utf-8"},
    {"a single body whatever the preference, decoded", "single_html.eml", FORMAT_PLAIN, nullptr,
     "<p>caf\xC3\xA9</p>\r\n", "html", "utf-8"},
    {"defaults without Content-Type", "no_content_type.eml", FORMAT_HTML, nullptr, "Just text\r\n",
     "plain", "us-ascii"},
    {"base64 text cut at its NUL", "mixed.eml", FORMAT_PLAIN, nullptr, "Hello", "plain",
     "us-ascii"},
    {"no textual body", "image_only.eml", FORMAT_PLAIN, nullptr, "", "", ""},
};

TEST(TextualBodyQueries, ChooseByThePreferredSubtypeElseTheLast) {
    for (const auto& row : kTextualRows) {
        SCOPED_TRACE(row.name);
        Handle message(Load(row.fixture));
        // The three functions share one signature, so a generic lambda can pass each of them the
        // same row.
        const auto read = [&](auto query) {
            return ReadText([&](char* buffer, int32_t* size) {
                return query(message.get(), buffer, size, row.format, row.otherFormat);
            });
        };
        EXPECT_EQ(read(EmlMsgGetTextualBody), row.body);
        EXPECT_EQ(read(EmlMsgGetTextualBodyFormat), row.subtype);
        EXPECT_EQ(read(EmlMsgGetTextualBodyCharSet), row.charset);
    }
}

TEST(TextualBodyQueries, ReportTheSizeNeededWhenTheBufferIsShort) {
    Handle message(Load("alternative.eml"));
    char buffer[4] = "abc";
    int32_t size = sizeof buffer;
    // "Plain text" has 10 characters and needs 11 bytes, but 4 are offered. The call still
    // succeeds and leaves the buffer alone, so a caller must compare the returned size with the
    // size it passed.
    EXPECT_EQ(EmlMsgGetTextualBody(message.get(), buffer, &size, FORMAT_PLAIN, nullptr),
              EML_SUCCESS);
    EXPECT_EQ(size, 11);
    EXPECT_STREQ(buffer, "abc");
}

TEST(AttachmentQueries, HandOutCopiesThatOutliveTheMessage) {
    Handle message(Load("mixed.eml"));
    int32_t count = 0;
    ASSERT_EQ(EmlMsgGetAttachmentCount(message.get(), &count), EML_SUCCESS);
    EXPECT_EQ(count, 3);
    Handle attachment;
    ASSERT_EQ(EmlMsgGetAttachment(message.get(), attachment.out(), 0), EML_SUCCESS);
    EXPECT_EQ(EmlHandleKind(attachment.get()), EML_HANDLE_MIME_NODE);
    // The message goes before the attachment is read, so the answers below must come from data the
    // attachment holds itself.
    message.Reset();

    EXPECT_EQ(ReadText([&](char* buffer, int32_t* size) {
                  return EmlEntityGetContentParameter(attachment.get(), "NAME", buffer, size);
              }),
              "data.bin");
    // The raw body is handed out in its transfer encoding, not decoded.
    EXPECT_EQ(ReadText([&](char* buffer, int32_t* size) {
                  return EmlEntityGetRawBody(attachment.get(), buffer, size);
              }),
              "AAEC/w==");
}

TEST(AttachmentQueries, RejectIndicesOutsideTheList) {
    Handle message(Load("mixed.eml"));
    Handle out;
    // There are three attachments, indices 0 to 2, so these two values lie just outside.
    for (const int32_t index : {-1, 3}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(EmlMsgGetAttachment(message.get(), out.out(), index),
                  EML_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(out.get(), nullptr);
        // There is one enclosed message, so index 3 is turned into 1, the first value past the end
        // of this shorter list.
        EXPECT_EQ(EmlMsgGetEncapsulatedMessage(message.get(), out.out(), index > 0 ? 1 : -1),
                  EML_ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(Parsed(message).lastResult(), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgGetAttachment(message.get(), nullptr, 0), EML_ERROR_INVALID_PARAMETER);
}

TEST(EncapsulatedQueries, ParseTheEntityBodyIntoAMessageOfItsOwn) {
    Handle message(Load("mixed.eml"));
    int32_t count = 0;
    ASSERT_EQ(EmlMsgGetEncapsulatedCount(message.get(), &count), EML_SUCCESS);
    ASSERT_EQ(count, 1);
    Handle inner;
    ASSERT_EQ(EmlMsgGetEncapsulatedMessage(message.get(), inner.out(), 0), EML_SUCCESS);
    message.Reset();
    // The result is a parsed message like the outer one, so the same query functions work on it,
    // even after the outer handle is gone.
    EXPECT_EQ(EmlHandleKind(inner.get()), EML_HANDLE_PARSED_MESSAGE);
    EXPECT_EQ(ReadText([&](char* buffer, int32_t* size) {
                  return EmlMsgGetSubject(inner.get(), buffer, size);
              }),
              "Inside");
    EXPECT_EQ(Mailboxes(inner.get(), EML_ADDRESS_FROM, 0),
              (std::vector<Mailbox>{{"inner@example.com", "Inner"}}));
    EXPECT_EQ(ReadText([&](char* buffer, int32_t* size) {
                  return EmlMsgGetTextualBody(inner.get(), buffer, size, FORMAT_PLAIN, nullptr);
              }),
              "Inner body");
}

TEST(MessageQueries, RefuseAbsentHandlesOtherKindsAndAbsentOutArguments) {
    Handle message(Load("mixed.eml"));
    Handle entity;
    ASSERT_EQ(EmlMsgGetAttachment(message.get(), entity.out(), 0), EML_SUCCESS);
    int32_t number = 0;
    int32_t size = 0;
    EmlMailboxPair* pair = nullptr;
    Handle out;
    // Two kinds of wrong handle: none, and a live one of another type. The out arguments are valid
    // in these calls, so the handle is what gets refused.
    for (EmlHandle* wrong : {static_cast<EmlHandle*>(nullptr), entity.get()}) {
        SCOPED_TRACE(wrong ? "entity handle" : "no handle");
        EXPECT_EQ(EmlMsgGetMailboxCount(wrong, 1, 1, &number), EML_ERROR_INVALID_HANDLE);
        EXPECT_EQ(EmlMsgGetMailbox(wrong, 1, 1, 0, &pair), EML_ERROR_INVALID_HANDLE);
        EXPECT_EQ(EmlMsgGetDate(wrong, nullptr, &size, 0), EML_ERROR_INVALID_HANDLE);
        EXPECT_EQ(EmlMsgGetSubject(wrong, nullptr, &size), EML_ERROR_INVALID_HANDLE);
        EXPECT_EQ(EmlMsgGetTextualBody(wrong, nullptr, &size, 1, nullptr),
                  EML_ERROR_INVALID_HANDLE);
        EXPECT_EQ(EmlMsgGetTextualBodyFormat(wrong, nullptr, &size, 1, nullptr),
                  EML_ERROR_INVALID_HANDLE);
        EXPECT_EQ(EmlMsgGetTextualBodyCharSet(wrong, nullptr, &size, 1, nullptr),
                  EML_ERROR_INVALID_HANDLE);
        EXPECT_EQ(EmlMsgGetAttachmentCount(wrong, &number), EML_ERROR_INVALID_HANDLE);
        EXPECT_EQ(EmlMsgGetAttachment(wrong, out.out(), 0), EML_ERROR_INVALID_HANDLE);
        EXPECT_EQ(EmlMsgGetEncapsulatedCount(wrong, &number), EML_ERROR_INVALID_HANDLE);
        EXPECT_EQ(EmlMsgGetEncapsulatedMessage(wrong, out.out(), 0), EML_ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(EmlMsgGetMailboxCount(message.get(), 1, 1, nullptr), EML_ERROR_INVALID_PARAMETER);
    // A null buffer alone is a valid way to ask for the size. Here the size pointer is missing
    // too, so there is nowhere to put an answer.
    EXPECT_EQ(EmlMsgGetDate(message.get(), nullptr, nullptr, 0), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgGetSubject(message.get(), nullptr, nullptr), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgGetTextualBody(message.get(), nullptr, nullptr, 1, nullptr),
              EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgGetAttachmentCount(message.get(), nullptr), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgGetEncapsulatedCount(message.get(), nullptr), EML_ERROR_INVALID_PARAMETER);
}

} // namespace
