// Messages composed and saved by the writer, loaded again by the parser and read back through
// the queries: addresses, names, subject, body and attachment bytes come back as they went in.
#include "compose_scratch.h"

#include <velm/query.h>
#include <velm/velm.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// The round-trip tests expect this file to have the subject "Inner" and the plain body "Inner
// body\r\n", so an edit to it must keep both or change the expectations too.
const std::string kInnerPath = std::string(VELM_TEST_DATA) + "/compose/inner.eml";

// A text through the text rule: ask for the size, then fetch.
std::string Text(const std::function<int32_t(char*, int32_t*)>& query) {
    // The first call passes no buffer and only learns the size. The second gets the same variable
    // as the buffer's capacity and may lower it, so the final resize cuts the text to what was
    // really written; without it, spare NUL bytes at the end would break the comparisons.
    int32_t size = 0;
    EXPECT_EQ(query(nullptr, &size), EML_SUCCESS);
    std::string text(static_cast<std::size_t>(size), '\0');
    EXPECT_EQ(query(text.data(), &size), EML_SUCCESS);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// Unlike Text, the size from the first call is taken as exact and nothing is cut afterwards. The
// bytes may hold NULs, so the string is built from that size and not from a terminator.
std::string DecodedBody(EmlHandle* entity) {
    int32_t size = 0;
    EXPECT_EQ(EmlEntityGetDecodedBody(entity, nullptr, &size), EML_SUCCESS);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    EXPECT_EQ(EmlEntityGetDecodedBody(entity, bytes.data(), &size), EML_SUCCESS);
    return bytes;
}

// Holds its own copies of the strings, so a value stays good after the library's pair has been
// freed. A missing display name is nullopt, which does not compare equal to an empty one.
struct Mailbox {
    std::string address;
    std::optional<std::string> displayName;
    bool operator==(const Mailbox&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Mailbox& m) {
    return out << "{" << m.address << ", " << m.displayName.value_or("<none>") << "}";
}

// Reads the count first and then fetches by index, passing the same kind and the same third
// argument to both calls so that the indexes match the count. The order of the result is the order
// in the message, and the tests compare it as well.
std::vector<Mailbox> Mailboxes(EmlHandle* message, int32_t kind) {
    int32_t count = 0;
    EXPECT_EQ(EmlMsgGetMailboxCount(message, kind, 1, &count), EML_SUCCESS);
    std::vector<Mailbox> mailboxes;
    for (int32_t i = 0; i < count; ++i) {
        EmlMailboxPair* pair = nullptr;
        EXPECT_EQ(EmlMsgGetMailbox(message, kind, 1, i, &pair), EML_SUCCESS);
        // The strings are copied here, before the pair that owns them is freed below; the null
        // check is needed because a std::string cannot be built from a null pointer.
        mailboxes.push_back({pair->address, pair->displayName
                                                ? std::optional<std::string>(pair->displayName)
                                                : std::nullopt});
        EmlMsgFreeMailboxes(&pair, 1);
    }
    return mailboxes;
}

// Builds 3287 bytes: each byte value once, then 31 bytes of awkward line structure, then 3000
// patterned bytes. An encoder or parser that mishandles NUL, eight-bit bytes or bare line breaks
// changes the result.
std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // A line holding only a dot, a line that looks like a part delimiter, a bare LF and a final
    // CR: each could be mistaken for structure or be normalised if the bytes were not encoded.
    bytes += "\r\n.\r\n--_____BodyPart_=_\r\nline\n\r";
    // 7919 is odd, so the low byte runs through all 256 values before it repeats: 0, 239, 222 and
    // so on. Neighbouring bytes therefore differ, and a lost or moved byte shows up.
    for (int i = 0; i < 3000; ++i)
        bytes += static_cast<char>((i * 7919) & 0xFF);
    return bytes;
}

struct BodyCase {
    const char* name;
    std::string text;
    int32_t encoding;
};

// Each test fills composed_, calls SaveAndLoad and then queries loaded_ only, so what it sees has
// been through the saved file. SetUp supplies an empty composed_, and loaded_ stays null until the
// first load.
class ComposeRoundTrip : public testing::Test {
protected:
    void SetUp() override {
        // ScratchDir ends with a slash and so does dir_, which lets file names be appended
        // directly. It belongs to this process, so test programs running side by side do not
        // collide.
        dir_ = compose_test::ScratchDir() + "round-trip/";
        std::filesystem::create_directories(dir_);
        ASSERT_EQ(EmlMsgCreate(&composed_), EML_SUCCESS);
    }
    void TearDown() override {
        EmlHandleDestroy(&composed_);
        // loaded_ is still null when a test stops before its load, hence the check.
        if (loaded_) EmlHandleDestroy(&loaded_);
        std::filesystem::remove_all(dir_);
    }

    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before the path is handed to the library.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Uses one fixed file name and overwrites loaded_. A test that calls this more than once must
    // destroy the earlier loaded_ first, as the loop over the body cases does.
    void SaveAndLoad() {
        const std::string path = dir_ + "message.eml";
        ASSERT_EQ(EmlMsgSave(composed_, path.c_str(), 1), EML_SUCCESS);
        ASSERT_EQ(EmlMsgLoad(&loaded_, path.c_str()), EML_SUCCESS);
    }

    std::string dir_;
    EmlHandle* composed_ = nullptr;
    EmlHandle* loaded_ = nullptr;
};

// Fits the functions that take just a handle and a mailbox; EmlMsgAddRecipient also needs a type
// and is called directly instead. The item only points into m, so it must not be used after m is
// gone.
void Add(int32_t (*add)(EmlHandle*, const EmlMailboxItem*), EmlHandle* h, const Mailbox& m) {
    const EmlMailboxItem item{m.address.c_str(), m.displayName ? m.displayName->c_str() : nullptr};
    ASSERT_EQ(add(h, &item), EML_SUCCESS);
}

TEST_F(ComposeRoundTrip, AddressesNamesAndGroupsComeBack) {
    // These names hold double quotes, a comma, a backslash and parentheses, all with a meaning of
    // their own in an address header. Written without quoting, "Smith, Bob" would read back as two
    // entries.
    const std::vector<Mailbox> authors = {
        {"ann@example.com", "Ann \"The Hammer\" O'Neil"},
        {"bob@example.com", "Smith, Bob"},
        {"carol@example.com", "back\\slash (not a comment)"},
    };
    for (const Mailbox& m : authors)
        Add(EmlMsgAddAuthor, composed_, m);
    Add(EmlMsgSetSender, composed_, {"sec@example.com", "Secretary"});
    Add(EmlMsgAddReplyTo, composed_, {"reply@example.com", std::nullopt});

    // The second name imitates the end of a quoted name followed by another address. Only if its
    // quotes are escaped does the loaded list hold one mailbox here and not several.
    const std::vector<Mailbox> to = {
        {"to1@example.com", std::nullopt},
        {"to2@example.com", "a\" <evil@example.com>, \"b"},
        {"to3@example.com", std::string(60, 'n')}, // folded onto lines of its own
    };
    for (const Mailbox& m : to) {
        const EmlMailboxItem item{m.address.c_str(),
                                  m.displayName ? m.displayName->c_str() : nullptr};
        ASSERT_EQ(EmlMsgAddRecipient(composed_, &item, RCPT_TO), EML_SUCCESS);
    }
    // A semicolon ends a group in an address header, so this member's name must be quoted or the
    // group would stop before its second member.
    const EmlMailboxItem team[] = {{"m1@example.org", "Member; One"}, {"m2@example.org", nullptr}};
    ASSERT_EQ(EmlMsgAddRecipientsGroup(composed_, " Team: \"Leads\" ", team, 2, RCPT_TO, 1),
              EML_SUCCESS);
    const EmlMailboxItem hidden[] = {{"h@example.org", "Hidden"}};
    ASSERT_EQ(EmlMsgAddRecipientsGroup(composed_, "Undisclosed", hidden, 1, RCPT_CC, 0),
              EML_SUCCESS);
    const EmlMailboxItem blind = {"bcc@example.com", "Blind"};
    ASSERT_EQ(EmlMsgAddRecipient(composed_, &blind, RCPT_BCC), EML_SUCCESS);
    // The subject holds a fold, CR LF and a space. Reading it back removes the CR LF but keeps the
    // space, which gives "and a fold" in the expectation below.
    ASSERT_EQ(EmlMsgSetSubject(composed_, "Round trip: \"quotes\", commas; and\r\n a fold"),
              EML_SUCCESS);
    SaveAndLoad();

    EXPECT_EQ(Mailboxes(loaded_, EML_ADDRESS_FROM), authors);
    EXPECT_EQ(Mailboxes(loaded_, EML_ADDRESS_SENDER),
              (std::vector<Mailbox>{{"sec@example.com", "Secretary"}}));
    EXPECT_EQ(Mailboxes(loaded_, EML_ADDRESS_REPLY_TO),
              (std::vector<Mailbox>{{"reply@example.com", std::nullopt}}));
    // The disclosed group's members follow the three single recipients, in the order they were
    // given, so five mailboxes are expected.
    std::vector<Mailbox> toWithGroup = to;
    toWithGroup.push_back({"m1@example.org", "Member; One"});
    toWithGroup.push_back({"m2@example.org", std::nullopt});
    EXPECT_EQ(Mailboxes(loaded_, EML_ADDRESS_TO), toWithGroup);
    EXPECT_TRUE(Mailboxes(loaded_, EML_ADDRESS_CC).empty()); // the group shows no members
    EXPECT_TRUE(Mailboxes(loaded_, EML_ADDRESS_BCC).empty());
    EXPECT_EQ(Text([&](char* b, int32_t* s) { return EmlMsgGetSubject(loaded_, b, s); }),
              "Round trip: \"quotes\", commas; and a fold");
}

TEST_F(ComposeRoundTrip, BodiesAndAttachmentsKeepTheirBytes) {
    const std::string bytes = AllBytes();
    const std::string base64Path = WriteFile("binary data.bin", bytes);
    const std::string qpPath = WriteFile("say \"hi\".bin", bytes);
    // Longer than the 76 characters a quoted-printable line may have, so the writer must break it
    // and the parser must join it again without a trace.
    const std::string longLine(200, 'x');
    // Each text strains its own encoding: a dot line and a delimiter look-alike sent unencoded,
    // eight-bit characters in base64, and in quoted-printable an equals sign and white space
    // before a line break.
    const BodyCase bodies[] = {
        {"7bit", "Plain text.\r\nSecond line.\r\n.\r\n--_____BodyPart_=_\r\n", BODY_ENC_7BIT},
        {"base64", "Caf\xc3\xa9 \xe2\x82\xac 100\r\n" + longLine, BODY_ENC_BASE64},
        {"quoted-printable", "a=b \t\r\n" + longLine + "\r\n-- \r\nend", BODY_ENC_QUOTEDPRINTABLE},
    };
    for (const BodyCase& body : bodies) {
        SCOPED_TRACE(body.name);
        // Each case starts from a fresh message. The first pass discards the one SetUp made, and
        // later passes also release the message loaded by the pass before.
        EmlHandleDestroy(&composed_);
        if (loaded_) EmlHandleDestroy(&loaded_);
        ASSERT_EQ(EmlMsgCreate(&composed_), EML_SUCCESS);
        ASSERT_EQ(EmlMsgSetTextualBody(composed_, body.text.c_str(), FORMAT_PLAIN, nullptr, "utf-8",
                                       body.encoding),
                  EML_SUCCESS);
        ASSERT_EQ(EmlMsgAddAttachment(composed_, base64Path.c_str(), ATTACH_ENC_BASE64, nullptr,
                                      "in base64"),
                  EML_SUCCESS);
        ASSERT_EQ(EmlMsgAddAttachment(composed_, qpPath.c_str(), ATTACH_ENC_QUOTEDPRINTABLE,
                                      nullptr, nullptr),
                  EML_SUCCESS);
        EmlHandle* inner = nullptr;
        ASSERT_EQ(EmlMsgLoad(&inner, kInnerPath.c_str()), EML_SUCCESS);
        ASSERT_EQ(EmlMsgAddEncapsulatedMessage(composed_, inner), EML_SUCCESS);
        // The inner handle is released before the save, so the saved file proves that the composed
        // message does not need it any longer.
        EmlHandleDestroy(&inner);
        SaveAndLoad();

        EXPECT_EQ(Text([&](char* b, int32_t* s) {
                      return EmlMsgGetTextualBody(loaded_, b, s, FORMAT_PLAIN, nullptr);
                  }),
                  body.text);
        EXPECT_EQ(Text([&](char* b, int32_t* s) {
                      return EmlMsgGetTextualBodyCharSet(loaded_, b, s, FORMAT_PLAIN, nullptr);
                  }),
                  "utf-8");

        int32_t count = 0;
        ASSERT_EQ(EmlMsgGetAttachmentCount(loaded_, &count), EML_SUCCESS);
        // The encapsulated message is not counted as an attachment; it has its own count, checked
        // below.
        ASSERT_EQ(count, 2);
        // Listed in the order the attachments were added. The names are expected without the
        // quotes and escapes that the header needs around them.
        const struct {
            const char* filename;
            std::string decoded;
        } expected[] = {
            {"binary data.bin", bytes},
            // The line break before the next delimiter stays in a quoted-printable part.
            {"say \"hi\".bin", bytes + "\r\n"},
        };
        for (int32_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(expected[i].filename);
            EmlHandle* attachment = nullptr;
            ASSERT_EQ(EmlMsgGetAttachment(loaded_, &attachment, i), EML_SUCCESS);
            EXPECT_EQ(DecodedBody(attachment), expected[i].decoded);
            EXPECT_EQ(Text([&](char* b, int32_t* s) {
                          return EmlEntityGetDispositionParameter(attachment, "filename", b, s);
                      }),
                      expected[i].filename);
            EmlHandleDestroy(&attachment);
        }

        ASSERT_EQ(EmlMsgGetEncapsulatedCount(loaded_, &count), EML_SUCCESS);
        ASSERT_EQ(count, 1);
        EmlHandle* message = nullptr;
        ASSERT_EQ(EmlMsgGetEncapsulatedMessage(loaded_, &message, 0), EML_SUCCESS);
        EXPECT_EQ(Text([&](char* b, int32_t* s) { return EmlMsgGetSubject(message, b, s); }),
                  "Inner");
        EXPECT_EQ(Text([&](char* b, int32_t* s) {
                      return EmlMsgGetTextualBody(message, b, s, FORMAT_PLAIN, nullptr);
                  }),
                  "Inner body\r\n");
        EmlHandleDestroy(&message);
    }
}

// A plain text and an HTML version, the second added with the alternative flag set, must come back
// as one multipart/alternative message whose two texts can be asked for by format.
TEST_F(ComposeRoundTrip, AlternativeEntitiesComeBackAsEntities) {
    EmlMimeEntityDescription plain{"plain text",    FORMAT_PLAIN, nullptr, nullptr,
                                   ENTITY_ENC_AUTO, nullptr,      nullptr};
    EmlMimeEntityDescription html{"<p>caf\xc3\xa9</p>",       FORMAT_HTML, nullptr, "utf-8",
                                  ENTITY_ENC_QUOTEDPRINTABLE, nullptr,     nullptr};
    ASSERT_EQ(EmlMsgAddMimeEntity(composed_, &plain, 0), EML_SUCCESS);
    ASSERT_EQ(EmlMsgAddMimeEntity(composed_, &html, 1), EML_SUCCESS);
    // Adding this field succeeds, yet the HTML query below still finds the second entity, so the
    // given content-type does not replace the one that comes from its description.
    ASSERT_EQ(EmlMsgAddMimeEntityHeader(composed_, 1, "content-type", "text/x-ignored"),
              EML_SUCCESS);
    SaveAndLoad();

    EXPECT_EQ(Text([&](char* b, int32_t* s) { return EmlEntityGetContentSubtype(loaded_, b, s); }),
              "alternative");
    int32_t count = 0;
    ASSERT_EQ(EmlMsgGetEntityCount(loaded_, &count), EML_SUCCESS);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(Text([&](char* b, int32_t* s) {
                  return EmlMsgGetTextualBody(loaded_, b, s, FORMAT_HTML, nullptr);
              }),
              "<p>caf\xc3\xa9</p>");
    EXPECT_EQ(Text([&](char* b, int32_t* s) {
                  return EmlMsgGetTextualBody(loaded_, b, s, FORMAT_PLAIN, nullptr);
              }),
              "plain text");
}

} // namespace
