// The writer and the parser together: random composed messages are saved, loaded and read back
// through the queries, and every address, display name, subject, body and attachment byte
// comes back as the rules say.
//   display names: trimmed, tabs read as spaces, special characters and quotes kept
//   subjects: the folds' CR LF pairs removed, everything else as written
//   bodies and entity bodies: exactly the bytes given, in every encoding
//   attachments: exactly the bytes in base64; in quoted-printable with the CR LF that ends the
//   part added
#include "validation.h"

#include <velm/velm.h>

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A missing name is passed to the library as a null pointer and an empty one as "". Both are
// expected to read back as no name.
struct Mailbox {
    std::string address;
    std::optional<std::string> displayName;
};

struct Group {
    std::string name;
    std::vector<Mailbox> members;
    // When false, the members are still handed to the writer, but Expected leaves them out of what
    // the loaded message must show.
    bool disclose = true;
};

struct Attachment {
    std::string bytes;
    int32_t encoding = ATTACH_ENC_BASE64;
    std::optional<std::string> displayName;
};

struct Entity {
    std::string body;
    // Format 0 is expected to read back with the subtype "octet-stream".
    int32_t format = FORMAT_PLAIN; // 0: none
    int32_t encoding = ENTITY_ENC_BASE64;
};

// ---- Generators ---------------------------------------------------------------------------

rc::Gen<std::string> TextOf(const std::string& alphabet, int minLength, int maxLength) {
    // The length is drawn first, then a string of exactly that length; the + 1 is there because
    // inRange excludes its upper bound. The alphabet is captured by value, since the generator
    // runs after this function has returned.
    return rc::gen::mapcat(rc::gen::inRange(minLength, maxLength + 1), [alphabet](int length) {
        return rc::gen::container<std::string>(static_cast<size_t>(length),
                                               rc::gen::elementOf(alphabet));
    });
}

template <class T> rc::Gen<std::optional<T>> Optional(rc::Gen<T> gen) {
    return rc::gen::oneOf(rc::gen::just(std::optional<T>()),
                          rc::gen::map(gen, [](T value) { return std::optional<T>(value); }));
}

// Used for the local part and for the domain in front of ".example". Dots may stand first, last or
// side by side, and the writer is expected to accept such addresses and bring them back unchanged.
const std::string kAddressChars = "abcdefghijklmnopqrstuvwxyz0123456789._+-";
// For attachment names only. Without spaces, quotes or separators such a name needs no trimming,
// so it is compared byte for byte with the "filename" parameter.
const std::string kTokenChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";

// Every printable byte and tab; the characters that need quoting come up often.
std::string NameChars() {
    // The loop adds each printable character once more, so those listed here stand twice in the
    // alphabet and the space three times. As elementOf picks by position, that makes them more
    // frequent.
    std::string chars = "\t,;:<>@()[]\\\"'.  ";
    for (char c = 32; c < 127; ++c)
        chars += c;
    return chars;
}

rc::Gen<std::string> Address() {
    return rc::gen::apply(
        [](std::string local, std::string domain) { return local + "@" + domain + ".example"; },
        TextOf(kAddressChars, 1, 20), TextOf(kAddressChars, 1, 20));
}

// A display name that is not, once trimmed, one complete quoted string (the writer leaves such
// a name as it is: it is the caller's own quoted string). One that merely begins with a double
// quote is quoted like any other and must come back unchanged.
rc::Gen<std::string> DisplayName() {
    // One of the two branches puts a double quote in front, which random text alone would rarely
    // do. The filter then drops a name such as "a" in full quotes but keeps one with the opening
    // quote only.
    return rc::gen::suchThat(
        rc::gen::oneOf(TextOf(NameChars(), 0, 40),
                       rc::gen::map(TextOf(NameChars(), 0, 40),
                                    [](const std::string& name) { return "\"" + name; })),
        [](const std::string& name) {
            return !velm::IsCompleteQuotedString(velm::TrimSpaces(name));
        });
}

rc::Gen<Mailbox> MailboxGen() {
    return rc::gen::build<Mailbox>(rc::gen::set(&Mailbox::address, Address()),
                                   rc::gen::set(&Mailbox::displayName, Optional(DisplayName())));
}

rc::Gen<Group> GroupGen() {
    return rc::gen::build<Group>(
        rc::gen::set(&Group::name, rc::gen::suchThat(DisplayName(),
                                                     [](const std::string& name) {
                                                         // Drops group names that are empty or all spaces.
                                                         // The name is only written: after loading, the tests
                                                         // compare the members and never the group's name.
                                                         return name.find_first_not_of(' ') !=
                                                                std::string::npos;
                                                     })),
        rc::gen::set(&Group::members,
                     rc::gen::resize(4, rc::gen::nonEmpty(rc::gen::container<std::vector<Mailbox>>(
                                            MailboxGen())))),
        rc::gen::set(&Group::disclose, rc::gen::arbitrary<bool>()));
}

// Words and spaces, now and then folded onto a new line (which never holds only white space).
rc::Gen<std::string> Subject() {
    return rc::gen::map(
        rc::gen::container<std::vector<std::string>>(rc::gen::oneOf(
            TextOf(NameChars(), 1, 30), rc::gen::element<std::string>("\r\n x", "\r\n\t."))),
        [](const std::vector<std::string>& pieces) {
            std::string subject;
            // No piece is empty, so piece[0] can be read, and only a fold starts with CR. A fold
            // with no text before it is left out: the pieces "\r\n x", "ab", "\r\n\t." give
            // "ab\r\n\t.", which is expected back as "ab\t.".
            for (const auto& piece : pieces)
                if (piece[0] != '\r' || (!subject.empty() && subject.back() != '\n'))
                    subject += piece;
            if (subject.size() >= 3 && subject.compare(subject.size() - 3, 2, "\r\n") == 0)
                subject += "x"; // a fold may not end the text
            return subject;
        });
}

// Any bytes but NUL (a textual body is a C string).
rc::Gen<std::string> Bytes(int maxLength, bool withNul) {
    // Values are drawn as int because the exclusive bound 256 does not fit in a char. Attachments
    // may hold NUL, since their bytes reach the library through a file.
    return rc::gen::mapcat(rc::gen::inRange(0, maxLength + 1), [withNul](int length) {
        return rc::gen::container<std::string>(
            static_cast<size_t>(length),
            rc::gen::map(rc::gen::inRange(withNul ? 0 : 1, 256),
                         [](int byte) { return static_cast<char>(byte); }));
    });
}

// Lines of printable text of at most 78 bytes joined by CR LF: fit for 7bit.
rc::Gen<std::string> SevenBitText() {
    return rc::gen::map(rc::gen::container<std::vector<std::string>>(TextOf(
                            std::string(" abcdefghijklmnopqrstuvwxyz.,=-") + "ABCXYZ0189", 0, 78)),
                        [](const std::vector<std::string>& lines) {
                            std::string text;
                            // The break goes before every line but the first, so the text ends in
                            // CR LF only when its last line is empty: "a" and "" give "a\r\n". No
                            // lines at all and one empty line both give an empty text.
                            for (size_t i = 0; i < lines.size(); ++i)
                                text += (i ? "\r\n" : "") + lines[i];
                            return text;
                        });
}

// ---- Expectations -------------------------------------------------------------------------

std::string TrimSpaces(std::string text) {
    // Works without velm::TrimSpaces, so the expected names do not depend on the code under test.
    // Text of spaces only returns early, because substr would throw at npos. For "  a b " the
    // first position is 2 and the last 4, which gives the three characters "a b".
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// What a display name reads back as: tabs become spaces, then spaces at both ends go; an empty
// name is no name.
std::optional<std::string> ReadBackName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    std::string text = *name;
    // Tabs must be replaced before trimming: "\ta" becomes " a" and then "a", while the other
    // order would leave a leading space.
    for (char& c : text)
        if (c == '\t') c = ' ';
    text = TrimSpaces(text);
    if (text.empty()) return std::nullopt;
    return text;
}

std::string WithoutLineBreaks(std::string text) {
    // Only the CR LF goes and the white space after it stays, so "ab\r\n x" becomes "ab x".
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.erase(at, 2);
    return text;
}

// ---- Building, saving, loading ------------------------------------------------------------

std::vector<EmlMailboxItem> Items(const std::vector<Mailbox>& mailboxes) {
    // The items only borrow the strings of the mailboxes, so the vector passed in must outlive
    // them and stay unchanged while they are in use.
    std::vector<EmlMailboxItem> items;
    for (const auto& m : mailboxes)
        items.push_back({m.address.c_str(), m.displayName ? m.displayName->c_str() : nullptr});
    return items;
}

// Borrows its strings from m in the same way, so m must not be a temporary that ends before the
// item is used.
EmlMailboxItem Item(const Mailbox& m) {
    return {m.address.c_str(), m.displayName ? m.displayName->c_str() : nullptr};
}

std::string TempPath(const std::string& name) {
    // The process id keeps test programs that run side by side apart. Within one process the same
    // names come up again in every round, so each file is written anew and removed after use.
    return testing::TempDir() + "velm_property_" + std::to_string(getpid()) + "_" + name;
}

// Releases the handle also when a failed RC_ASSERT leaves the property by an exception. Pass it by
// reference: a copy would destroy the same handle a second time.
struct Handle {
    EmlHandle* handle = nullptr;
    ~Handle() { EmlHandleDestroy(&handle); }
};

// Saves composed and loads the file into loaded.
void SaveAndLoad(EmlHandle* composed, Handle& loaded) {
    const std::string path = TempPath("message.eml");
    RC_ASSERT(EmlMsgSave(composed, path.c_str(), 1) == 1);
    RC_ASSERT(EmlMsgLoad(&loaded.handle, path.c_str()) == 1);
    // From here on the queries run with the file gone, so nothing they return may depend on it.
    std::remove(path.c_str());
}

std::string Text(const std::function<int32_t(char*, int32_t*)>& query) {
    // The first call, without a buffer, reports the size to allocate. The second fills the buffer
    // and sets size to the length of the text, which is what the returned string is cut to.
    int32_t size = 0;
    RC_ASSERT(query(nullptr, &size) == 1);
    std::vector<char> buffer(static_cast<size_t>(size));
    RC_ASSERT(query(buffer.data(), &size) == 1);
    return std::string(buffer.data(), static_cast<size_t>(size));
}

std::string DecodedBody(EmlHandle* entity) {
    int32_t size = 0;
    RC_ASSERT(EmlEntityGetDecodedBody(entity, nullptr, &size) == 1);
    // The bytes may include NUL, so the size alone marks their end. The string keeps the size from
    // the first call, which therefore has to be the exact count with no room for a terminator.
    std::string bytes(static_cast<size_t>(size), '\0');
    RC_ASSERT(EmlEntityGetDecodedBody(entity, bytes.data(), &size) == 1);
    return bytes;
}

// The mailboxes an address field reads back as, groups' members after the plain mailboxes.
std::vector<Mailbox> ReadMailboxes(EmlHandle* message, int32_t kind) {
    int32_t count = 0;
    RC_ASSERT(EmlMsgGetMailboxCount(message, kind, 1, &count) == 1);
    std::vector<Mailbox> mailboxes;
    for (int32_t i = 0; i < count; ++i) {
        EmlMailboxPair* pair = nullptr;
        RC_ASSERT(EmlMsgGetMailbox(message, kind, 1, i, &pair) == 1);
        // The strings are copied before the pair is freed below. A null display name has to become
        // nullopt, because a std::string cannot be built from a null pointer.
        mailboxes.push_back({pair->address, pair->displayName
                                                ? std::optional<std::string>(pair->displayName)
                                                : std::nullopt});
        EmlMsgFreeMailboxes(&pair, 1);
    }
    return mailboxes;
}

// What a field of these mailboxes and groups reads back as.
std::vector<Mailbox> Expected(const std::vector<Mailbox>& mailboxes,
                              const std::vector<Group>& groups) {
    // The order matters, as the lists are compared index by index. A plain mailbox a, a disclosed
    // group of b and c and an undisclosed group of d give a, b, c.
    std::vector<Mailbox> expected;
    for (const auto& m : mailboxes)
        expected.push_back({m.address, ReadBackName(m.displayName)});
    for (const auto& g : groups)
        if (g.disclose)
            for (const auto& m : g.members)
                expected.push_back({m.address, ReadBackName(m.displayName)});
    return expected;
}

void ExpectMailboxes(const std::vector<Mailbox>& actual, const std::vector<Mailbox>& expected) {
    // A failed RC_ASSERT stops the case here, so the loop never indexes past the end of the
    // shorter list.
    RC_ASSERT(actual.size() == expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        RC_ASSERT(actual[i].address == expected[i].address);
        RC_ASSERT(actual[i].displayName == expected[i].displayName);
    }
}

} // namespace

// Builds one message from random parts, saves it, loads it into a second handle and compares every
// query with a value worked out from the input. There is always at least one author, while the
// other lists, the subject and the body may be empty.
RC_GTEST_PROP(WriterParserRoundTrip, AddressesSubjectBodyAndAttachmentsComeBack, ()) {
    const auto authors = *rc::gen::resize(
        4, rc::gen::nonEmpty(rc::gen::container<std::vector<Mailbox>>(MailboxGen())));
    const auto to = *rc::gen::resize(4, rc::gen::container<std::vector<Mailbox>>(MailboxGen()));
    const auto cc = *rc::gen::resize(3, rc::gen::container<std::vector<Mailbox>>(MailboxGen()));
    const auto toGroups = *rc::gen::resize(2, rc::gen::container<std::vector<Group>>(GroupGen()));
    const auto replyTo =
        *rc::gen::resize(2, rc::gen::container<std::vector<Mailbox>>(MailboxGen()));
    const auto subject = *Subject();
    const int32_t bodyEncoding =
        *rc::gen::element<int32_t>(BODY_ENC_7BIT, BODY_ENC_BASE64, BODY_ENC_QUOTEDPRINTABLE);
    // 7bit passes nothing through an encoder, so it gets text that already fits. The other
    // encodings take any bytes but NUL, which need not be valid UTF-8 although the body is
    // labelled "utf-8" below, and they must still come back unchanged.
    const std::string body = bodyEncoding == BODY_ENC_7BIT ? *SevenBitText() : *Bytes(400, false);
    const int32_t format = *rc::gen::element<int32_t>(FORMAT_PLAIN, FORMAT_HTML);
    const auto attachments = *rc::gen::resize(
        3,
        rc::gen::container<std::vector<Attachment>>(rc::gen::build<Attachment>(
            rc::gen::set(&Attachment::bytes, Bytes(300, true)),
            rc::gen::set(&Attachment::encoding,
                         rc::gen::element<int32_t>(ATTACH_ENC_BASE64, ATTACH_ENC_QUOTEDPRINTABLE)),
            rc::gen::set(&Attachment::displayName, Optional(TextOf(kTokenChars, 1, 12))))));

    Handle composed;
    RC_ASSERT(EmlMsgCreate(&composed.handle) == 1);
    for (const auto& m : authors) {
        const auto item = Item(m);
        RC_ASSERT(EmlMsgAddAuthor(composed.handle, &item) == 1);
    }
    // The pairs hold pointers to the lists, not copies, so the items point into the strings of to
    // and cc themselves.
    for (const auto& [list, type] : {std::pair{&to, RCPT_TO}, std::pair{&cc, RCPT_CC}})
        for (const auto& m : *list) {
            const auto item = Item(m);
            RC_ASSERT(EmlMsgAddRecipient(composed.handle, &item, type) == 1);
        }
    for (const auto& g : toGroups) {
        const auto items = Items(g.members);
        RC_ASSERT(EmlMsgAddRecipientsGroup(composed.handle, g.name.c_str(), items.data(),
                                           static_cast<int32_t>(items.size()), RCPT_TO,
                                           g.disclose) == 1);
    }
    for (const auto& m : replyTo) {
        const auto item = Item(m);
        RC_ASSERT(EmlMsgAddReplyTo(composed.handle, &item) == 1);
    }
    RC_ASSERT(EmlMsgSetSubject(composed.handle, subject.c_str()) == 1);
    RC_ASSERT(EmlMsgSetTextualBody(composed.handle, body.c_str(), format, nullptr, "utf-8",
                                   bodyEncoding) == 1);
    std::vector<std::string> files;
    for (size_t i = 0; i < attachments.size(); ++i) {
        files.push_back(TempPath("attachment" + std::to_string(i) + ".bin"));
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the file is complete before EmlMsgAddAttachment is given its path.
        std::ofstream(files.back(), std::ios::binary) << attachments[i].bytes;
        const auto& name = attachments[i].displayName;
        RC_ASSERT(EmlMsgAddAttachment(composed.handle, files.back().c_str(),
                                      attachments[i].encoding, name ? name->c_str() : nullptr,
                                      nullptr) == 1);
    }
    // The files go before the message is saved, so the composed message must have taken in their
    // contents by now.
    for (const auto& file : files)
        std::remove(file.c_str());

    Handle loaded;
    SaveAndLoad(composed.handle, loaded);
    EmlHandle* m = loaded.handle;

    ExpectMailboxes(ReadMailboxes(m, EML_ADDRESS_FROM), Expected(authors, {}));
    ExpectMailboxes(ReadMailboxes(m, EML_ADDRESS_TO), Expected(to, toGroups));
    ExpectMailboxes(ReadMailboxes(m, EML_ADDRESS_CC), Expected(cc, {}));
    ExpectMailboxes(ReadMailboxes(m, EML_ADDRESS_REPLY_TO), Expected(replyTo, {}));
    RC_ASSERT(Text([m](char* b, int32_t* s) { return EmlMsgGetSubject(m, b, s); }) ==
              WithoutLineBreaks(subject));
    // FORMAT_PLAIN is asked for even when the body was written as HTML, and the same bytes are
    // expected either way. An empty body must give an empty text and still succeed.
    RC_ASSERT(Text([m](char* b, int32_t* s) {
                  return EmlMsgGetTextualBody(m, b, s, FORMAT_PLAIN, nullptr);
              }) == body);
    // An empty single-part body leaves nothing after the header: no textual body at all.
    const bool textPart = !body.empty() || !attachments.empty();
    // With an empty body and one attachment the body is still a part of its own, so its format is
    // expected. With neither, the query must succeed with an empty text.
    const std::string formatName = format == FORMAT_PLAIN ? "plain" : "html";
    RC_ASSERT(Text([m](char* b, int32_t* s) {
                  return EmlMsgGetTextualBodyFormat(m, b, s, 0, nullptr);
              }) == (textPart ? formatName : ""));

    int32_t count = 0;
    RC_ASSERT(EmlMsgGetAttachmentCount(m, &count) == 1);
    RC_ASSERT(count == static_cast<int32_t>(attachments.size()));
    for (int32_t i = 0; i < count; ++i) {
        Handle part;
        RC_ASSERT(EmlMsgGetAttachment(m, &part.handle, i) == 1);
        const Attachment& expected = attachments[static_cast<size_t>(i)];
        // Parts must come back in the order they were added. For the bytes "ab" the expected
        // result is "ab" in base64 and "ab\r\n" in quoted-printable.
        const std::string tail = expected.encoding == ATTACH_ENC_QUOTEDPRINTABLE ? "\r\n" : "";
        RC_ASSERT(DecodedBody(part.handle) == expected.bytes + tail);
        // Without a name given, the test makes no demand on the "filename" parameter.
        if (expected.displayName) {
            RC_ASSERT(Text([&](char* b, int32_t* s) {
                          return EmlEntityGetDispositionParameter(part.handle, "filename", b, s);
                      }) == *expected.displayName);
        }
    }
}

RC_GTEST_PROP(WriterParserRoundTrip, EntityBodiesComeBackInEveryEncoding, ()) {
    const auto entities = *rc::gen::resize(
        4, rc::gen::nonEmpty(rc::gen::container<std::vector<Entity>>(rc::gen::mapcat(
               rc::gen::pair(rc::gen::element<int32_t>(0, FORMAT_PLAIN, FORMAT_HTML),
                             rc::gen::element<int32_t>(ENTITY_ENC_7BIT, ENTITY_ENC_BASE64,
                                                       ENTITY_ENC_QUOTEDPRINTABLE)),
               [](std::pair<int32_t, int32_t> kind) {
                   // The encoding is drawn before the body because it limits what the body may
                   // hold: 7bit needs short lines of printable text, the others take any bytes but
                   // NUL.
                   const auto body =
                       kind.second == ENTITY_ENC_7BIT ? SevenBitText() : Bytes(300, false);
                   return rc::gen::map(body, [kind](std::string text) {
                       return Entity{std::move(text), kind.first, kind.second};
                   });
               }))));
    const bool alternative = *rc::gen::arbitrary<bool>();

    Handle composed;
    RC_ASSERT(EmlMsgCreate(&composed.handle) == 1);
    for (const auto& e : entities) {
        // The description only points to the body, which lives in entities for the whole test. The
        // null members leave everything but body, format and encoding unspecified.
        const EmlMimeEntityDescription description = {e.body.c_str(), e.format, nullptr, nullptr,
                                                      e.encoding,     nullptr,  nullptr};
        RC_ASSERT(EmlMsgAddMimeEntity(composed.handle, &description, alternative) == 1);
    }

    Handle loaded;
    SaveAndLoad(composed.handle, loaded);
    int32_t count = 0;
    RC_ASSERT(EmlMsgGetEntityCount(loaded.handle, &count) == 1);
    // The count must match whether or not the entities were added as alternatives, so a container
    // around them may not be counted as one of them.
    RC_ASSERT(count == static_cast<int32_t>(entities.size()));
    for (int32_t i = 0; i < count; ++i) {
        Handle part;
        RC_ASSERT(EmlMsgGetEntity(loaded.handle, &part.handle, i) == 1);
        const Entity& expected = entities[static_cast<size_t>(i)];
        // Unlike quoted-printable attachments, entity bodies come back with no CR LF added, in any
        // of the three encodings.
        RC_ASSERT(DecodedBody(part.handle) == expected.body);
        const std::string type = Text(
            [&](char* b, int32_t* s) { return EmlEntityGetContentSubtype(part.handle, b, s); });
        RC_ASSERT(type == (expected.format == FORMAT_PLAIN  ? "plain"
                           : expected.format == FORMAT_HTML ? "html"
                                                            : "octet-stream"));
    }
}
