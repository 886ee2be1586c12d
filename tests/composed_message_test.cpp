/*
 * Checks what the composition calls store in a message and which error they give, without saving
 * anything. Each test makes a message through the C interface, calls the functions on its handle
 * and then reads the lists, texts and lastResult of the ComposedMessage behind it. Many tests are
 * tables whose cases each get a fresh message. When a case has several bad arguments, the expected
 * code shows which check comes first, so reordering the checks in the library breaks these tables.
 * Files to attach are written to the process's scratch directory.
 */
#include "compose_scratch.h"
#include "composed_message.h"
#include "composition.h"

#include <velm/query.h>
#include <velm/velm.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using velm::ComposedMessage;

const std::string kData = std::string(VELM_TEST_DATA) + "/compose/";

// A composed message behind a handle, destroyed at the end of the test.
class Message {
public:
    // EXPECT and not ASSERT, because a fatal GoogleTest assertion cannot be used in a constructor.
    Message() { EXPECT_EQ(EmlMsgCreate(&handle_), EML_SUCCESS); }
    ~Message() { EmlHandleDestroy(&handle_); }
    EmlHandle* handle() const { return handle_; }
    // Gives the object behind the handle, so a test can read fields that the C interface does not
    // return. The reference is mutable although the method is const; CopyIsDeepAndIndependent
    // relies on that to set lastResult.
    ComposedMessage& operator*() const { return *velm::HandleAs<ComposedMessage>(handle_); }
    ComposedMessage* operator->() const { return &**this; }

private:
    EmlHandle* handle_ = nullptr;
};

// Stores the pointers only. The strings must outlive the item, which holds for the literals passed
// in this file.
EmlMailboxItem Box(const char* address, const char* name = nullptr) {
    return EmlMailboxItem{address, name};
}

struct MailboxCase {
    const char* name;
    EmlMailboxItem item;
    int32_t expected;
};

// Shared by every function that takes one mailbox: the display name is tested first.
const MailboxCase kMailboxCases[] = {
    {"valid without a name", {"joe@example.com", nullptr}, EML_SUCCESS},
    {"valid with a name", {"joe@example.com", "Joe Public"}, EML_SUCCESS},
    {"at sign first", {"@example.com", nullptr}, EML_ERROR_INVALID_EMAIL_ADDRESS},
    {"at sign last", {"joe@", nullptr}, EML_ERROR_INVALID_EMAIL_ADDRESS},
    {"two at signs", {"a@b@c", nullptr}, EML_ERROR_INVALID_EMAIL_ADDRESS},
    {"empty address", {"", "Joe"}, EML_ERROR_INVALID_EMAIL_ADDRESS},
    {"absent address", {nullptr, "Joe"}, EML_ERROR_INVALID_EMAIL_ADDRESS},
    {"eight-bit name beats a bad address", {"joe@", "Jos\xe9"}, EML_ERROR_INVALID_DISPLAY_NAME},
    {"name with a bare LF", {"joe@x", "a\nb"}, EML_ERROR_INVALID_DISPLAY_NAME},
};

// Runs the same table through three functions that fill three different lists, so they cannot
// drift apart in what they accept or in the order of their checks.
TEST(Composition, MailboxFunctionsTestTheNameBeforeTheAddress) {
    using Add = int32_t (*)(EmlHandle*, const EmlMailboxItem*);
    // EmlMsgAddRecipient takes one argument more than the others; a lambda without captures fixes
    // the type and still converts to the plain function pointer.
    const Add adders[] = {
        EmlMsgAddAuthor, EmlMsgAddReplyTo,
        [](EmlHandle* h, const EmlMailboxItem* i) { return EmlMsgAddRecipient(h, i, RCPT_CC); }};
    for (Add add : adders) {
        for (const auto& c : kMailboxCases) {
            SCOPED_TRACE(c.name);
            Message m;
            EXPECT_EQ(add(m.handle(), &c.item), c.expected);
            // A new message starts with lastResult 1 and a success leaves it alone, while a
            // failure stores its negative code.
            EXPECT_EQ(m->lastResult, c.expected < 0 ? c.expected : 1);
            // Each function fills just one of these lists, so the sum is 1 after a success and 0
            // after a refusal, whichever function is under test.
            const std::size_t stored = m->authors.size() + m->replyTo.size() + m->cc.size();
            EXPECT_EQ(stored, c.expected == EML_SUCCESS ? 1u : 0u);
        }
    }
}

// Authors and recipients end up in SMTP commands, so their addresses follow a stricter rule than
// the sender and reply-to mailboxes, which appear only in the header. The same five addresses are
// refused for the first kind and accepted for the second.
TEST(Composition, EnvelopeMailboxesRefuseWhatWouldChangeTheSmtpCommands) {
    // Each address has an angle bracket or white space outside quotes. The first would close the
    // path of a MAIL FROM command early and add parameters after it.
    const char* const refused[] = {"a@example.com> BODY=8BITMIME AUTH=<>", "<x@y>", "joe smith@x",
                                   "joe\t@x", " joe@x"};
    for (const char* address : refused) {
        SCOPED_TRACE(address);
        const EmlMailboxItem box = Box(address);
        // The good member comes first, so a group function that stored members while still
        // checking would leave "ok@x" behind and fail the zero count below.
        const EmlMailboxItem members[] = {Box("ok@x"), box};
        Message m;
        EXPECT_EQ(EmlMsgAddAuthor(m.handle(), &box), EML_ERROR_INVALID_EMAIL_ADDRESS);
        for (int32_t type : {RCPT_TO, RCPT_CC, RCPT_BCC}) {
            EXPECT_EQ(EmlMsgAddRecipient(m.handle(), &box, type), EML_ERROR_INVALID_EMAIL_ADDRESS);
            EXPECT_EQ(EmlMsgAddRecipientsGroup(m.handle(), "G", members, 2, type, 1),
                      EML_ERROR_INVALID_EMAIL_ADDRESS);
        }
        EXPECT_EQ(velm::EnvelopeRecipientCount(*m), 0);
        EXPECT_TRUE(m->authors.empty());
        // Header-only mailboxes are never sent in a command and keep the plain address rule.
        EXPECT_EQ(EmlMsgSetSender(m.handle(), &box), EML_SUCCESS);
        EXPECT_EQ(EmlMsgAddReplyTo(m.handle(), &box), EML_SUCCESS);
        EXPECT_EQ(EmlMsgAddReplyToGroup(m.handle(), "G", members, 2, 1), EML_SUCCESS);
    }
    Message m;
    // Inside a quoted local part a space is allowed, so the strict rule must look at the quoting
    // and not simply refuse each space.
    const EmlMailboxItem quoted = Box("\"joe smith\"@example.com");
    EXPECT_EQ(EmlMsgAddAuthor(m.handle(), &quoted), EML_SUCCESS);
    EXPECT_EQ(EmlMsgAddRecipient(m.handle(), &quoted, RCPT_TO), EML_SUCCESS);
}

// A null handle wins over bad or missing arguments. With a valid handle, a null item gives the
// parameter error, which is also kept in lastResult.
TEST(Composition, HandleIsCheckedBeforeEverythingElse) {
    EmlMailboxItem bad = Box("bad");
    EXPECT_EQ(EmlMsgAddAuthor(nullptr, &bad), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlMsgAddAuthor(nullptr, nullptr), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlMsgSetSubject(nullptr, "x"), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlMsgClearContents(nullptr, MSG_CLEAR_ALL), EML_ERROR_INVALID_HANDLE);
    // The argument here is the place for the new handle and not a handle itself, hence the
    // parameter error.
    EXPECT_EQ(EmlMsgCreate(nullptr), EML_ERROR_INVALID_PARAMETER);

    Message m;
    EXPECT_EQ(EmlMsgAddAuthor(m.handle(), nullptr), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgSetSender(m.handle(), nullptr), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgAddMimeEntity(m.handle(), nullptr, 0), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m->lastResult, EML_ERROR_INVALID_PARAMETER);
}

// lastResult keeps the latest failure: the good author is added and returns success, yet the
// earlier address error can still be read.
TEST(Composition, SuccessDoesNotResetLastResult) {
    Message m;
    EmlMailboxItem bad = Box("joe@");
    EmlMailboxItem good = Box("joe@x");
    EXPECT_EQ(EmlMsgAddAuthor(m.handle(), &bad), EML_ERROR_INVALID_EMAIL_ADDRESS);
    EXPECT_EQ(EmlMsgAddAuthor(m.handle(), &good), EML_SUCCESS);
    EXPECT_EQ(m->lastResult, EML_ERROR_INVALID_EMAIL_ADDRESS);
}

// Type 4 with a bad address reports the address, and only with a good mailbox does the type error
// appear. The three list sizes at the end also show that the two calls refused for their type
// stored nothing.
TEST(Composition, RecipientTypeIsCheckedAfterTheMailbox) {
    Message m;
    EmlMailboxItem bad = Box("nobody");
    EmlMailboxItem good = Box("a@x", "A");
    EXPECT_EQ(EmlMsgAddRecipient(m.handle(), &bad, 4), EML_ERROR_INVALID_EMAIL_ADDRESS);
    EXPECT_EQ(EmlMsgAddRecipient(m.handle(), &good, 4), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgAddRecipient(m.handle(), &good, 0), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgAddRecipient(m.handle(), &good, RCPT_TO), EML_SUCCESS);
    EXPECT_EQ(EmlMsgAddRecipient(m.handle(), &good, RCPT_CC), EML_SUCCESS);
    EXPECT_EQ(EmlMsgAddRecipient(m.handle(), &good, RCPT_BCC), EML_SUCCESS);
    EXPECT_EQ(m->to.size(), 1u);
    EXPECT_EQ(m->cc.size(), 1u);
    EXPECT_EQ(m->bcc.size(), 1u);
    EXPECT_EQ(m->to[0], (velm::MailboxItem{"a@x", "A"}));
}

// Setting a sender first drops the old one, so after a failure there is no sender at all and not
// the previous one.
TEST(Composition, SetSenderClearsFirstAndStoresOnlyAValidMailbox) {
    Message m;
    EmlMailboxItem valid = Box("s@x", "Sender");
    EXPECT_EQ(EmlMsgSetSender(m.handle(), &valid), EML_SUCCESS);
    ASSERT_TRUE(m->sender.has_value());
    EXPECT_EQ(m->sender->address, "s@x");

    // Without an address this call succeeds and simply leaves the sender empty, whereas the
    // functions that add to a list refuse a null address.
    EmlMailboxItem nameOnly = Box(nullptr, "Only a name");
    EXPECT_EQ(EmlMsgSetSender(m.handle(), &nameOnly), EML_SUCCESS);
    EXPECT_FALSE(m->sender.has_value());

    // Puts a sender back first, so that the empty field after the failing call below proves the
    // clearing.
    EXPECT_EQ(EmlMsgSetSender(m.handle(), &valid), EML_SUCCESS);
    EmlMailboxItem invalid = Box("s@", "Sender");
    EXPECT_EQ(EmlMsgSetSender(m.handle(), &invalid), EML_ERROR_INVALID_EMAIL_ADDRESS);
    EXPECT_FALSE(m->sender.has_value());
}

// One bad member refuses the entire group. The table also fixes the order of checks: missing
// arguments and the count, then the group name, then the members one after another, then the
// recipient type.
TEST(Composition, GroupsAreAddedWholeOrNotAtAll) {
    const EmlMailboxItem members[] = {Box("a@x", "A"), Box("b@x")};
    const EmlMailboxItem badSecond[] = {Box("a@x"), Box("b@")};
    // The first member has a bad address and the second a bad name. Within a single mailbox the
    // name is tested first, but the first member is finished before the second is looked at, so
    // the address error is expected.
    const EmlMailboxItem badNameAndAddress[] = {Box("a@"), Box("b@x", "\xe9")};
    struct GroupCase {
        const char* name;
        const char* groupName;
        const EmlMailboxItem* mailboxes;
        int32_t count;
        int32_t type;
        int32_t expected;
    };
    const GroupCase cases[] = {
        {"valid", "  Team  ", members, 2, RCPT_TO, EML_SUCCESS},
        {"absent name", nullptr, members, 2, RCPT_TO, EML_ERROR_INVALID_PARAMETER},
        {"absent array", "Team", nullptr, 2, RCPT_TO, EML_ERROR_INVALID_PARAMETER},
        {"count 0", "Team", members, 0, RCPT_TO, EML_ERROR_INVALID_PARAMETER},
        {"name only spaces", "   ", members, 2, RCPT_TO, EML_ERROR_INVALID_DISPLAY_NAME},
        {"empty name", "", members, 2, RCPT_TO, EML_ERROR_INVALID_DISPLAY_NAME},
        {"eight-bit name", "T\xe9", members, 2, RCPT_TO, EML_ERROR_INVALID_DISPLAY_NAME},
        {"bad second member", "Team", badSecond, 2, RCPT_TO, EML_ERROR_INVALID_EMAIL_ADDRESS},
        {"members in order", "Team", badNameAndAddress, 2, RCPT_TO,
         EML_ERROR_INVALID_EMAIL_ADDRESS},
        {"bad type after members", "Team", members, 2, 7, EML_ERROR_INVALID_PARAMETER},
        {"bad member before bad type", "Team", badSecond, 2, 7, EML_ERROR_INVALID_EMAIL_ADDRESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Message m;
        EXPECT_EQ(
            EmlMsgAddRecipientsGroup(m.handle(), c.groupName, c.mailboxes, c.count, c.type, 1),
            c.expected);
        // Looking at toGroups is enough because the cases that succeed all use RCPT_TO.
        EXPECT_EQ(m->toGroups.size(), c.expected == EML_SUCCESS ? 1u : 0u);
        // The reply-to version takes no type, so type 7 cannot make it fail: "bad type after
        // members" becomes a success here. "bad member before bad type" keeps its address error,
        // as the other cases keep their codes.
        EXPECT_EQ(EmlMsgAddReplyToGroup(m.handle(), c.groupName, c.mailboxes, c.count, 0),
                  c.type == 7 && c.expected == EML_ERROR_INVALID_PARAMETER ? EML_SUCCESS
                                                                           : c.expected);
    }

    Message m;
    ASSERT_EQ(EmlMsgAddRecipientsGroup(m.handle(), " Team ", members, 2, RCPT_BCC, 0), EML_SUCCESS);
    ASSERT_EQ(m->bccGroups.size(), 1u);
    // The group name is stored without the spaces around it, and the disclose argument 0 becomes
    // false. A member without a name is stored as nullopt.
    EXPECT_EQ(m->bccGroups[0].name, "Team");
    EXPECT_FALSE(m->bccGroups[0].disclose);
    EXPECT_EQ(m->bccGroups[0].mailboxes[0], (velm::MailboxItem{"a@x", "A"}));
    EXPECT_EQ(m->bccGroups[0].mailboxes[1], (velm::MailboxItem{"b@x", std::nullopt}));
}

// Header text may contain a line break only as a fold, CR LF followed by white space and then by
// more text. The same rule is tried through the subject, a display name and extra header fields.
TEST(Composition, SubjectAndHeaderFieldsAreHeaderText) {
    Message m;
    EXPECT_EQ(EmlMsgSetSubject(m.handle(), "Two\r\n lines"), EML_SUCCESS);
    EXPECT_EQ(m->subject, "Two\r\n lines");
    // A refused subject also removes the one set before, so no old text stays behind after an
    // error.
    EXPECT_EQ(EmlMsgSetSubject(m.handle(), "bad\nline"), EML_ERROR_INVALID_HEADER_FIELD_BODY);
    EXPECT_FALSE(m->subject.has_value());
    // An empty subject is a subject that is present with no text; a null one removes it. The two
    // checks keep these states apart.
    EXPECT_EQ(EmlMsgSetSubject(m.handle(), ""), EML_SUCCESS);
    EXPECT_EQ(m->subject, "");
    EXPECT_EQ(EmlMsgSetSubject(m.handle(), nullptr), EML_SUCCESS);
    EXPECT_FALSE(m->subject.has_value());
    // A fold onto a line of only white space would end the header for some readers.
    EXPECT_EQ(EmlMsgSetSubject(m.handle(), "a\r\n \t\r\n b"), EML_ERROR_INVALID_HEADER_FIELD_BODY);
    // The fold leads to nothing but a space, which a display name may not do either; the error is
    // then the one for names.
    const EmlMailboxItem blankFold = Box("joe@x", "Joe\r\n ");
    EXPECT_EQ(EmlMsgAddReplyTo(m.handle(), &blankFold), EML_ERROR_INVALID_DISPLAY_NAME);

    struct HeaderCase {
        const char* name;
        const char* fieldName;
        const char* body;
        int32_t expected;
    };
    // The field name is checked first, then whether it is reserved, in any letter case, and only
    // then the body. So "Subject:" fails for its colon, and "To" with a bad body fails for being
    // reserved.
    const HeaderCase cases[] = {
        {"ordinary", "X-Mailer", "velm", EML_SUCCESS},
        {"absent body", "X-Empty", nullptr, EML_SUCCESS},
        {"reserved in other case", "subject", "x", EML_ERROR_INVALID_PARAMETER},
        {"reserved content-type", "CONTENT-TYPE", "x", EML_ERROR_INVALID_PARAMETER},
        {"reserved message-id", "message-id", "x", EML_ERROR_INVALID_PARAMETER},
        {"bcc is reserved", "Bcc", "x", EML_ERROR_INVALID_PARAMETER},
        {"near miss is not reserved", "Subjects", "x", EML_SUCCESS},
        {"space in name", "X Mailer", "x", EML_ERROR_INVALID_HEADER_FIELD_NAME},
        {"colon in name", "X:Mailer", "x", EML_ERROR_INVALID_HEADER_FIELD_NAME},
        {"absent name", nullptr, "x", EML_ERROR_INVALID_HEADER_FIELD_NAME},
        {"bad name before reserved check", "Subject:", "x", EML_ERROR_INVALID_HEADER_FIELD_NAME},
        {"reserved before bad body", "To", "a\nb", EML_ERROR_INVALID_PARAMETER},
        {"bare LF in body", "X-A", "a\nb", EML_ERROR_INVALID_HEADER_FIELD_BODY},
        {"fold to a line of spaces", "X-A", "a\r\n  \r\n b", EML_ERROR_INVALID_HEADER_FIELD_BODY},
        {"fold to trailing spaces", "X-A", "a\r\n ", EML_ERROR_INVALID_HEADER_FIELD_BODY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases add to the same message, so the growth of the list is compared and not its
        // size: one more after a success, none after a refusal.
        const std::size_t before = m->headerFields.size();
        EXPECT_EQ(EmlMsgAddHeader(m.handle(), c.fieldName, c.body), c.expected);
        EXPECT_EQ(m->headerFields.size(), before + (c.expected == EML_SUCCESS ? 1 : 0));
    }
    // Index 1 is the second case of the table, "absent body"; new successful cases must go after
    // it or this index has to change. The null body is kept as nullopt.
    EXPECT_EQ(m->headerFields[1], (velm::HeaderFieldItem{"X-Empty", std::nullopt}));
}

// The encoding is settled first, then the format, then the charset; cases with several bad
// arguments show this. On a fresh message a failure leaves format and charset unset and the
// encoding 0.
TEST(Composition, TextualBodyChecksEncodingFormatAndCharsetInOrder) {
    // Plain ASCII but too long a line for an unencoded body: refused when 7bit is asked for, and
    // turned into base64 when the choice is left to the library.
    const std::string line79(79, 'a');
    struct BodyCase {
        const char* name;
        const char* text;
        int32_t format;
        const char* other;
        const char* charset;
        int32_t encoding;
        int32_t expected;
        const char* storedFormat;
        const char* storedCharset;
        int32_t storedEncoding;
    };
    // In "encoding out of range is auto", 17 counts as automatic; the text has an eight-bit byte,
    // so base64, stored as 2, is chosen. A plain "hi" under the same choice is stored as 1. A
    // charset with a space gets quotes, but one with a stray quote inside is refused.
    const BodyCase cases[] = {
        {"defaults", "hi", FORMAT_PLAIN, nullptr, nullptr, BODY_ENC_AUTO, EML_SUCCESS, "plain",
         "US-ASCII", 1},
        {"79-byte line under auto is base64", line79.c_str(), FORMAT_HTML, nullptr, nullptr,
         BODY_ENC_AUTO, EML_SUCCESS, "html", "US-ASCII", 2},
        {"79-byte line under 7bit", line79.c_str(), FORMAT_PLAIN, nullptr, nullptr, BODY_ENC_7BIT,
         EML_ERROR_MUST_ENCODE_BODY, nullptr, nullptr, 0},
        {"7bit beats a bad format and charset", "\xe9", FORMAT_OTHER, "a/b", "\xe9", BODY_ENC_7BIT,
         EML_ERROR_MUST_ENCODE_BODY, nullptr, nullptr, 0},
        {"other format", "x", FORMAT_OTHER, "x-custom", nullptr, BODY_ENC_QUOTEDPRINTABLE,
         EML_SUCCESS, "x-custom", "US-ASCII", 3},
        {"bad other format", "x", FORMAT_OTHER, "a/b", nullptr, BODY_ENC_AUTO,
         EML_ERROR_INVALID_FORMAT, nullptr, nullptr, 0},
        {"format before charset", "x", FORMAT_OTHER, "a b", "\xe9", BODY_ENC_AUTO,
         EML_ERROR_INVALID_FORMAT, nullptr, nullptr, 0},
        {"unknown format value means plain", "x", 9, nullptr, nullptr, BODY_ENC_AUTO, EML_SUCCESS,
         "plain", "US-ASCII", 1},
        {"charset with a space is quoted", "x", FORMAT_PLAIN, nullptr, "my set", BODY_ENC_AUTO,
         EML_SUCCESS, "plain", "\"my set\"", 1},
        {"quoted charset kept", "x", FORMAT_PLAIN, nullptr, "\"a b\"", BODY_ENC_AUTO, EML_SUCCESS,
         "plain", "\"a b\"", 1},
        {"eight-bit charset", "x", FORMAT_PLAIN, nullptr, "caf\xe9", BODY_ENC_AUTO,
         EML_ERROR_INVALID_CHARSET, nullptr, nullptr, 0},
        {"charset with an inner quote", "x", FORMAT_PLAIN, nullptr, "a\"b", BODY_ENC_AUTO,
         EML_ERROR_INVALID_CHARSET, nullptr, nullptr, 0},
        {"encoding out of range is auto", "\xe9", FORMAT_PLAIN, nullptr, nullptr, 17, EML_SUCCESS,
         "plain", "US-ASCII", 2},
        {"absent text", nullptr, FORMAT_PLAIN, nullptr, nullptr, BODY_ENC_AUTO, EML_SUCCESS,
         "plain", "US-ASCII", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Message m;
        EXPECT_EQ(
            EmlMsgSetTextualBody(m.handle(), c.text, c.format, c.other, c.charset, c.encoding),
            c.expected);
        // An absent text is a success that stores no body, although format, charset and encoding
        // are still set to their defaults.
        EXPECT_EQ(m->textualBody.has_value(), c.expected == EML_SUCCESS && c.text != nullptr);
        EXPECT_EQ(m->bodyFormat,
                  c.storedFormat ? std::optional<std::string>(c.storedFormat) : std::nullopt);
        EXPECT_EQ(m->bodyCharset,
                  c.storedCharset ? std::optional<std::string>(c.storedCharset) : std::nullopt);
        EXPECT_EQ(m->bodyEncoding, c.storedEncoding);
    }
}

// A failing call removes the old text but does not touch the three settings that went with it, so
// after the error they still describe the earlier body.
TEST(Composition, FailedBodyKeepsTheOldFormatCharsetAndEncoding) {
    Message m;
    ASSERT_EQ(EmlMsgSetTextualBody(m.handle(), "x", FORMAT_HTML, nullptr, "utf-8", BODY_ENC_BASE64),
              EML_SUCCESS);
    EXPECT_EQ(EmlMsgSetTextualBody(m.handle(), "y", FORMAT_PLAIN, nullptr, "\xe9", BODY_ENC_AUTO),
              EML_ERROR_INVALID_CHARSET);
    EXPECT_FALSE(m->textualBody.has_value());
    EXPECT_EQ(m->bodyFormat, "html");
    EXPECT_EQ(m->bodyCharset, "utf-8");
    EXPECT_EQ(m->bodyEncoding, BODY_ENC_BASE64);
}

// The smallest description that is accepted: plain text, automatic encoding, nothing else. It
// keeps the pointer to the body, and tests may change a field before using it.
EmlMimeEntityDescription Entity(const char* body) {
    return EmlMimeEntityDescription{body,    FORMAT_PLAIN, nullptr, nullptr, ENTITY_ENC_AUTO,
                                    nullptr, nullptr};
}

// Beyond the encoding rules, cases with two bad fields show the order format, charset, display
// name, description: the earlier field names the error. An entity is added only when all its
// fields pass.
TEST(Composition, MimeEntitiesChecksInOrderAndDefaults) {
    const std::string line79(79, 'a');
    // storedEncoding is compared only after a success; in the failing cases it is a filler 0.
    struct EntityCase {
        const char* name;
        EmlMimeEntityDescription entity;
        int32_t expected;
        int32_t storedEncoding;
    };
    // An expected value of 1 is success. The encodings 4 and 9 are both stored as -1, and such a
    // body must already be 7-bit because the library does not encode it; "\xe9" with encoding 4 is
    // therefore refused, but with base64 it is accepted.
    const EntityCase cases[] = {
        {"auto text", {"x", FORMAT_PLAIN, nullptr, nullptr, 0, nullptr, nullptr}, 1, 1},
        {"auto eight-bit", {"\xe9", 0, nullptr, nullptr, 0, nullptr, nullptr}, 1, 2},
        {"other encoding stays unchanged", {"x", 0, nullptr, nullptr, 4, nullptr, nullptr}, 1, -1},
        {"out-of-range encoding is other", {"x", 0, nullptr, nullptr, 9, nullptr, nullptr}, 1, -1},
        {"other encoding must be 7-bit",
         {"\xe9", 0, nullptr, nullptr, 4, nullptr, nullptr},
         EML_ERROR_MUST_ENCODE_BODY,
         0},
        {"7bit long line",
         {line79.c_str(), 0, nullptr, nullptr, 1, nullptr, nullptr},
         EML_ERROR_MUST_ENCODE_BODY,
         0},
        {"base64 need not be 7-bit", {"\xe9", 0, nullptr, nullptr, 2, nullptr, nullptr}, 1, 2},
        {"bad format", {"x", 4, "a=b", "\xe9", 0, nullptr, nullptr}, EML_ERROR_INVALID_FORMAT, 0},
        {"bad charset",
         {"x", 1, nullptr, "\xe9", 0, "\xe9", nullptr},
         EML_ERROR_INVALID_CHARSET,
         0},
        {"bad display name",
         {"x", 1, nullptr, nullptr, 0, "a\"b", "\r"},
         EML_ERROR_INVALID_DISPLAY_NAME,
         0},
        {"bad description",
         {"x", 1, nullptr, nullptr, 0, "a b", "line\r\nbreak"},
         EML_ERROR_INVALID_HEADER_FIELD_BODY,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Message m;
        EXPECT_EQ(EmlMsgAddMimeEntity(m.handle(), &c.entity, 0), c.expected);
        // A fatal check, because the encoding is read from element 0 right after it.
        ASSERT_EQ(m->mimeEntities.size(), c.expected == EML_SUCCESS ? 1u : 0u);
        if (c.expected == EML_SUCCESS) {
            EXPECT_EQ(m->mimeEntities[0].encoding, c.storedEncoding);
        }
    }

    Message m;
    // The charset and the display name contain spaces and are stored with quotes around them,
    // ready for use as header parameters; the format "x-y" is a plain token and stays as it is.
    EmlMimeEntityDescription full{"x", FORMAT_OTHER, "x-y", "my set", 0, "a b", "desc"};
    ASSERT_EQ(EmlMsgAddMimeEntity(m.handle(), &full, 1), EML_SUCCESS);
    // A reference into the vector, good only until the next entity is added. The checks on it must
    // stay before the second EmlMsgAddMimeEntity below, which may move the elements.
    const velm::ComposedEntity& e = m->mimeEntities[0];
    EXPECT_EQ(e.format, "x-y");
    EXPECT_EQ(e.charset, "\"my set\"");
    EXPECT_EQ(e.displayName, "\"a b\"");
    EXPECT_EQ(e.description, "desc");
    EXPECT_TRUE(e.alternative);
    // Format 0 and a null charset stay unset for an entity, whereas a textual body falls back to
    // plain and US-ASCII.
    EmlMimeEntityDescription bare{"x", 0, nullptr, nullptr, 0, nullptr, nullptr};
    ASSERT_EQ(EmlMsgAddMimeEntity(m.handle(), &bare, 0), EML_SUCCESS);
    EXPECT_FALSE(m->mimeEntities[1].format.has_value());
    EXPECT_FALSE(m->mimeEntities[1].charset.has_value());
}

TEST(Composition, EntityCountOfAComposedMessage) {
    Message m;
    // Starts at -1 so that the 0 expected next must have been written by the call.
    int32_t count = -1;
    EXPECT_EQ(EmlMsgGetEntityCount(m.handle(), &count), EML_SUCCESS);
    EXPECT_EQ(count, 0);
    EmlMimeEntityDescription e = Entity("x");
    EmlMsgAddMimeEntity(m.handle(), &e, 0);
    EmlMsgAddMimeEntity(m.handle(), &e, 0);
    EXPECT_EQ(EmlMsgGetEntityCount(m.handle(), &count), EML_SUCCESS);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(EmlMsgGetEntityCount(m.handle(), nullptr), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m->lastResult, EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgGetEntityCount(nullptr, &count), EML_ERROR_INVALID_HANDLE);
}

// The index must name an entity already added: 0 fails while there are none, and 1 fails when
// there is one. Name and body are checked as well, and only one field is stored in the end.
TEST(Composition, EntityHeaderFieldsNeedAnExistingIndex) {
    Message m;
    EXPECT_EQ(EmlMsgAddMimeEntityHeader(m.handle(), 0, "X-A", "b"), EML_ERROR_INVALID_PARAMETER);
    EmlMimeEntityDescription e = Entity("x");
    ASSERT_EQ(EmlMsgAddMimeEntity(m.handle(), &e, 0), EML_SUCCESS);
    EXPECT_EQ(EmlMsgAddMimeEntityHeader(m.handle(), 1, "X-A", "b"), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgAddMimeEntityHeader(m.handle(), -1, "X-A", "b"), EML_ERROR_INVALID_PARAMETER);
    // Spaces around the name are removed before it is checked and stored. Content-Type is allowed
    // on an entity, though EmlMsgAddHeader refuses it as reserved for the message itself.
    EXPECT_EQ(EmlMsgAddMimeEntityHeader(m.handle(), 0, "  Content-Type  ", "text/x"), EML_SUCCESS);
    // Trimming leaves "A B", and a space inside a name is still an error; the name made only of
    // spaces below trims to nothing and fails the same way.
    EXPECT_EQ(EmlMsgAddMimeEntityHeader(m.handle(), 0, " A B ", "x"),
              EML_ERROR_INVALID_HEADER_FIELD_NAME);
    EXPECT_EQ(EmlMsgAddMimeEntityHeader(m.handle(), 0, "   ", "x"),
              EML_ERROR_INVALID_HEADER_FIELD_NAME);
    // A CR LF at the very end is not a fold, since no white space and text follow it.
    EXPECT_EQ(EmlMsgAddMimeEntityHeader(m.handle(), 0, "X-B", "a\r\n"),
              EML_ERROR_INVALID_HEADER_FIELD_BODY);
    ASSERT_EQ(m->mimeEntities[0].headerFields.size(), 1u);
    EXPECT_EQ(m->mimeEntities[0].headerFields[0],
              (velm::HeaderFieldItem{"Content-Type", "text/x"}));
}

// ScratchPath removes an older file of that name first, and the temporary stream is closed when
// its statement ends, so the library reads just this content.
std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = compose_test::ScratchPath(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// The content is taken over when the attachment is added, so the file may change or vanish before
// the message is saved. The test deletes it before looking at the stored bytes.
TEST(Composition, AttachmentsAreReadOnceWhenAdded) {
    // The length 5 is given because the content has a NUL in it; from the literal alone the string
    // would stop after "a".
    const std::string path = WriteFile("report.txt", std::string("a\0b\r\n", 5));
    Message m;
    EXPECT_EQ(EmlMsgAddAttachment(m.handle(), path.c_str(), ATTACH_ENC_QUOTEDPRINTABLE, nullptr,
                                  "The report"),
              EML_SUCCESS);
    std::filesystem::remove(path);
    ASSERT_EQ(m->attachments.size(), 1u);
    const velm::ComposedAttachment& a = m->attachments[0];
    EXPECT_EQ(a.file.content, std::string("a\0b\r\n", 5));
    EXPECT_EQ(a.file.size, 5);
    EXPECT_EQ(a.file.path, path);
    EXPECT_EQ(a.file.fileName, "report.txt");
    EXPECT_EQ(a.displayName, "report.txt");
    EXPECT_EQ(a.encoding, ATTACH_ENC_QUOTEDPRINTABLE);
    EXPECT_EQ(a.description, "The report");
}

// The file is read before the names are looked at, so a missing file wins over a bad display name.
// Without a given name the file's own name is used, with quotes added when it is not a plain
// token.
TEST(Composition, AttachmentChecksAndDisplayNames) {
    const std::string plain = WriteFile("plain.bin", "x");
    const std::string spaced = WriteFile("my file.txt", "x");
    const std::string tricky = WriteFile("say \"hi\" \\o.txt", "x");
    // Quotes and backslashes in a file name can be escaped, but a line break cannot be put into a
    // header this way, so that file is refused for its name.
    const std::string broken = WriteFile("two\nlines.txt", "x");
    const std::string empty = WriteFile("empty.dat", "");
    // A null storedName marks a case that must fail; the loop takes the expected number of
    // attachments from it.
    struct AttachCase {
        const char* name;
        const char* path;
        int32_t encoding;
        const char* displayName;
        const char* description;
        int32_t expected;
        const char* storedName;
    };
    // File names and given names differ on inner quotes: those in a file name are escaped, while a
    // given name such as a"b is refused. A given name already in quotes is kept as it stands and
    // not quoted twice.
    const AttachCase cases[] = {
        {"missing file", "/nonexistent/x", 2, nullptr, nullptr, EML_ERROR_ADDING_ATTACHMENT_FAILED,
         nullptr},
        {"absent path", nullptr, 2, nullptr, nullptr, EML_ERROR_ADDING_ATTACHMENT_FAILED, nullptr},
        {"a directory", "/tmp", 2, nullptr, nullptr, EML_ERROR_ADDING_ATTACHMENT_FAILED, nullptr},
        {"missing file before a bad name", "/nonexistent/x", 2, "a\"b", nullptr,
         EML_ERROR_ADDING_ATTACHMENT_FAILED, nullptr},
        {"token file name", plain.c_str(), 2, nullptr, nullptr, 1, "plain.bin"},
        {"file name with a space is quoted", spaced.c_str(), 2, nullptr, nullptr, 1,
         "\"my file.txt\""},
        {"quotes and backslashes are escaped", tricky.c_str(), 2, nullptr, nullptr, 1,
         R"("say \"hi\" \\o.txt")"},
        {"file name with a line break", broken.c_str(), 2, nullptr, nullptr,
         EML_ERROR_INVALID_DISPLAY_NAME, nullptr},
        {"given name is quoted", plain.c_str(), 2, "Q3 report", nullptr, 1, "\"Q3 report\""},
        {"given quoted name is kept", plain.c_str(), 2, "\"a b\"", nullptr, 1, "\"a b\""},
        {"given name with an inner quote", plain.c_str(), 2, "a\"b", nullptr,
         EML_ERROR_INVALID_DISPLAY_NAME, nullptr},
        {"bad description", plain.c_str(), 2, nullptr, "\xe9", EML_ERROR_INVALID_HEADER_FIELD_BODY,
         nullptr},
        {"empty file", empty.c_str(), 2, nullptr, nullptr, 1, "empty.dat"},
        {"unknown encoding is base64", plain.c_str(), 0, nullptr, nullptr, 1, "plain.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Message m;
        EXPECT_EQ(EmlMsgAddAttachment(m.handle(), c.path, c.encoding, c.displayName, c.description),
                  c.expected);
        ASSERT_EQ(m->attachments.size(), c.storedName ? 1u : 0u);
        if (!c.storedName) continue;
        EXPECT_EQ(m->attachments[0].displayName, c.storedName);
        // Only 3, quoted-printable, is kept; other values such as 0 are stored as base64, 2.
        EXPECT_EQ(m->attachments[0].encoding, c.encoding == 3 ? 3 : 2);
    }
}

// A message holds either a text with attachments or a list of entities. Calling a function of one
// kind empties the other kind first, even when that call then fails.
TEST(Composition, BodyAttachmentsAndEntitiesEmptyEachOther) {
    const std::string path = WriteFile("e.txt", "x");
    Message m;
    EmlMimeEntityDescription e = Entity("part");
    ASSERT_EQ(EmlMsgAddMimeEntity(m.handle(), &e, 0), EML_SUCCESS);
    ASSERT_EQ(EmlMsgAddMimeEntity(m.handle(), &e, 0), EML_SUCCESS);
    ASSERT_EQ(m->mimeEntities.size(), 2u);

    // A failing body still empties the entities.
    EXPECT_EQ(EmlMsgSetTextualBody(m.handle(), "x", 1, nullptr, "\xe9", 0),
              EML_ERROR_INVALID_CHARSET);
    EXPECT_TRUE(m->mimeEntities.empty());

    // Adds an entity again, since the failed body call above removed them; the failing attachment
    // must then empty a list that is not already empty.
    ASSERT_EQ(EmlMsgAddMimeEntity(m.handle(), &e, 0), EML_SUCCESS);
    EXPECT_EQ(EmlMsgAddAttachment(m.handle(), "/nonexistent/x", 2, nullptr, nullptr),
              EML_ERROR_ADDING_ATTACHMENT_FAILED);
    EXPECT_TRUE(m->mimeEntities.empty());

    // Text and attachment can stand together, so both are set here; the entity that fails on its
    // format must remove both and add nothing.
    ASSERT_EQ(EmlMsgSetTextualBody(m.handle(), "body", 1, nullptr, nullptr, 0), EML_SUCCESS);
    ASSERT_EQ(EmlMsgAddAttachment(m.handle(), path.c_str(), 2, nullptr, nullptr), EML_SUCCESS);
    EmlMimeEntityDescription bad = Entity("x");
    bad.format = FORMAT_OTHER;
    bad.otherFormat = "a/b";
    EXPECT_EQ(EmlMsgAddMimeEntity(m.handle(), &bad, 0), EML_ERROR_INVALID_FORMAT);
    EXPECT_FALSE(m->textualBody.has_value());
    EXPECT_TRUE(m->attachments.empty());
    EXPECT_TRUE(m->mimeEntities.empty());
    EXPECT_EQ(m->bodyFormat, "plain"); // only the text goes
}

// Each bit empties its own group of lists and leaves the rest. Bit 2 covers reply-to mailboxes and
// groups, and bit 4 the six recipient lists.
TEST(Composition, ClearContentsEmptiesTheNamedListsOnly) {
    const std::string path = WriteFile("c.txt", "x");
    // Puts one item into each of the eleven lists that sizes reports, so a 0 afterwards can only
    // come from the clearing. It adds no entity, as that would remove the text and the attachment.
    const auto fill = [&](EmlHandle* h) {
        EmlMailboxItem box = Box("a@x", "A");
        EmlMsgAddAuthor(h, &box);
        EmlMsgSetSender(h, &box);
        EmlMsgAddReplyTo(h, &box);
        EmlMsgAddReplyToGroup(h, "R", &box, 1, 1);
        for (int32_t type : {RCPT_TO, RCPT_CC, RCPT_BCC}) {
            EmlMsgAddRecipient(h, &box, type);
            EmlMsgAddRecipientsGroup(h, "G", &box, 1, type, 1);
        }
        EmlMsgSetSubject(h, "s");
        EmlMsgAddHeader(h, "X-A", "b");
        EmlMsgSetTextualBody(h, "t", 1, nullptr, nullptr, 0);
        EmlMsgAddAttachment(h, path.c_str(), 2, nullptr, nullptr);
    };
    // The order of these sizes is the order of the columns in the cases below; a change here must
    // be made there too.
    const auto sizes = [](const ComposedMessage& m) {
        return std::vector<std::size_t>{
            m.authors.size(),   m.replyTo.size(),      m.replyToGroups.size(), m.to.size(),
            m.cc.size(),        m.bcc.size(),          m.toGroups.size(),      m.ccGroups.size(),
            m.bccGroups.size(), m.headerFields.size(), m.attachments.size()};
    };
    struct ClearCase {
        const char* name;
        int32_t bits;
        std::vector<std::size_t> expected;
    };
    // The last case sets the bits up to 64 and also 256, that is 383; the unknown bit must neither
    // fail the call nor change its effect.
    const ClearCase cases[] = {
        {"nothing", 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"authors", 1, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"reply-to", 2, {1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"recipients", 4, {1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1}},
        {"headers", 8, {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}},
        {"attachments", 16, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {"all, unknown bits ignored", 127 | 256, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Message m;
        fill(m.handle());
        EXPECT_EQ(EmlMsgClearContents(m.handle(), c.bits), EML_SUCCESS);
        EXPECT_EQ(sizes(*m), c.expected);
        // The sender, subject and text outlive all of these cases, even the one that empties each
        // list.
        EXPECT_TRUE(m->sender.has_value());
        EXPECT_EQ(m->subject, "s");
        EXPECT_EQ(m->textualBody, "t");
    }

    // Entities need a message of their own, because they cannot stay beside the text and
    // attachment that fill adds.
    Message m;
    EmlMimeEntityDescription e = Entity("x");
    EmlMsgAddMimeEntity(m.handle(), &e, 0);
    EXPECT_EQ(EmlMsgClearContents(m.handle(), MSG_CLEAR_ENTITIES), EML_SUCCESS);
    EXPECT_TRUE(m->mimeEntities.empty());
}

// The order of the envelope comes from the kind of recipient and not from the order of the calls:
// single To, Cc and Bcc mailboxes first, then the members of the groups in the same order.
TEST(Composition, EnvelopeListsToCcBccThenGroupMembers) {
    Message m;
    EmlMailboxItem t = Box("t@x"), c = Box("c@x"), b = Box("b@x");
    const EmlMailboxItem toGroup[] = {Box("g1@x"), Box("g2@x")};
    const EmlMailboxItem bccGroup[] = {Box("h1@x")};
    // The calls run almost backwards on purpose: hidden group first, To mailbox last. A list kept
    // in call order would start with h1@x and not with t@x.
    EmlMsgAddRecipientsGroup(m.handle(), "Hidden", bccGroup, 1, RCPT_BCC, 0);
    EmlMsgAddRecipientsGroup(m.handle(), "Team", toGroup, 2, RCPT_TO, 1);
    EmlMsgAddRecipient(m.handle(), &b, RCPT_BCC);
    EmlMsgAddRecipient(m.handle(), &c, RCPT_CC);
    EmlMsgAddRecipient(m.handle(), &t, RCPT_TO);
    EmlMailboxItem author = Box("me@x");
    EmlMsgAddAuthor(m.handle(), &author); // authors and reply-to are not recipients
    EmlMsgAddReplyTo(m.handle(), &author);

    // Three single recipients and three group members make six. The member of the undisclosed
    // group counts as well, since hiding a group affects the header and not the delivery.
    const std::vector<std::string> expected = {"t@x", "c@x", "b@x", "g1@x", "g2@x", "h1@x"};
    ASSERT_EQ(velm::EnvelopeRecipientCount(*m), 6);
    const auto all = velm::EnvelopeRecipients(*m);
    ASSERT_EQ(all.size(), 6u);
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Fatal on null, because the next line reads through the pointer.
        ASSERT_NE(velm::EnvelopeRecipient(*m, i), nullptr);
        EXPECT_EQ(velm::EnvelopeRecipient(*m, i)->address, expected[static_cast<std::size_t>(i)]);
        // Compares pointers, so the list and the access by index must lead to the same stored
        // mailboxes and not to copies.
        EXPECT_EQ(all[static_cast<std::size_t>(i)], velm::EnvelopeRecipient(*m, i));
    }
    // Index 6 is one past the last of six recipients. Out-of-range indexes give null, as they do
    // for authors below, so callers can test the result.
    EXPECT_EQ(velm::EnvelopeRecipient(*m, 6), nullptr);
    EXPECT_EQ(velm::EnvelopeRecipient(*m, -1), nullptr);
    EXPECT_EQ(velm::Author(*m, 0)->address, "me@x");
    EXPECT_EQ(velm::Author(*m, 1), nullptr);
}

// A copied message takes over lists, groups, body settings, attachment content and lastResult, and
// later changes to the source must not reach it.
TEST(Composition, CopyIsDeepAndIndependent) {
    const std::string path = WriteFile("copy.txt", "content");
    Message m;
    EmlMailboxItem box = Box("a@x", "A");
    EmlMsgAddAuthor(m.handle(), &box);
    EmlMsgAddRecipientsGroup(m.handle(), "G", &box, 1, RCPT_CC, 1);
    EmlMsgSetTextualBody(m.handle(), "t", 2, nullptr, "utf-8", 3);
    EmlMsgAddAttachment(m.handle(), path.c_str(), 2, nullptr, nullptr);
    EmlMsgAddHeader(m.handle(), "X-A", "b");
    // A value set by hand, different from the starting 1, so that the check on the copy shows
    // lastResult was really carried over.
    m->lastResult = -13;

    ComposedMessage copy(*m);
    EXPECT_EQ(copy.authors, m->authors);
    EXPECT_EQ(copy.ccGroups, m->ccGroups);
    EXPECT_EQ(copy.attachments, m->attachments);
    EXPECT_EQ(copy.textualBody, "t");
    EXPECT_EQ(copy.bodyFormat, "html");
    EXPECT_EQ(copy.bodyEncoding, 3);
    EXPECT_EQ(copy.lastResult, -13);
    // The content is equal, as checked above, but must lie at another address: the copy has its
    // own bytes.
    EXPECT_NE(copy.attachments[0].file.content.data(), m->attachments[0].file.content.data());

    // Emptying the source would also empty a copy that shared its lists; the copy must still have
    // its author and attachment.
    EmlMsgClearContents(m.handle(), MSG_CLEAR_ALL);
    EXPECT_EQ(copy.authors.size(), 1u);
    EXPECT_EQ(copy.attachments.size(), 1u);
}

} // namespace
