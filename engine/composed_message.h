// The outgoing message: what a caller builds piece by piece before it is sent, saved or
// edited in the compose dialog. Values are stored as given (every check happens when they are
// added, see composition.h); the writer (message_writer.h) renders them on demand.
#pragma once

#include "file_buffer.h"
#include "handle.h"
#include "mail_items.h"
#include "parsed_message.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velm {

// A named group of mailboxes. The name is stored trimmed and never empty; there is at least
// one member. Undisclosed groups are written as the name alone.
struct MailboxGroup {
    std::string name;
    std::vector<MailboxItem> mailboxes;
    bool disclose = false;

    friend bool operator==(const MailboxGroup&, const MailboxGroup&) = default;
};

// Transfer encodings of attachments and entities (the ATTACHENCODING, BODYENCODING and
// ENTITYENCODING values), and the "other" encoding under which an entity body goes unchanged.
inline constexpr int32_t kEncodingAuto = 0;
inline constexpr int32_t kEncoding7bit = 1;
inline constexpr int32_t kEncodingBase64 = 2;
inline constexpr int32_t kEncodingQuotedPrintable = 3;
inline constexpr int32_t kEncodingOther = -1;

// A file attachment; its content was read when it was added and is encoded when rendered.
struct ComposedAttachment {
    FileBuffer file;
    int32_t encoding = kEncodingBase64;     // kEncodingBase64 or kEncodingQuotedPrintable
    std::string displayName;                // the filename parameter, quoted when needed
    std::optional<std::string> description; // Content-Description, or none

    friend bool operator==(const ComposedAttachment&, const ComposedAttachment&) = default;
};

// A free-form MIME entity.
struct ComposedEntity {
    std::optional<std::string> body;           // unencoded text
    std::optional<std::string> format;         // subtype after "text/"; none: not a text entity
    std::optional<std::string> charset;        // charset parameter, quoted when needed
    int32_t encoding = kEncoding7bit;          // 7bit, base64, quoted-printable or other
    std::optional<std::string> displayName;    // filename of a Content-Disposition, or none
    std::optional<std::string> description;    // Content-Description, or none
    std::vector<HeaderFieldItem> headerFields; // the entity's own fields, in order added
    bool alternative = false;                  // makes the message multipart/alternative

    friend bool operator==(const ComposedEntity&, const ComposedEntity&) = default;
};

// The 21 fields of an outgoing message. Copying copies every field deeply, the encapsulated
// messages included, so a copy can be edited without touching the original.
struct ComposedMessage final : HandleObject {
    static constexpr int32_t kKind = 1;

    std::vector<MailboxItem> authors;                //  1 From
    std::optional<MailboxItem> sender;               //  2 Sender; set only with an address
    std::vector<MailboxItem> replyTo;                //  3
    std::vector<MailboxGroup> replyToGroups;         //  4
    std::vector<MailboxItem> to;                     //  5
    std::vector<MailboxItem> cc;                     //  6
    std::vector<MailboxItem> bcc;                    //  7
    std::vector<MailboxGroup> toGroups;              //  8
    std::vector<MailboxGroup> ccGroups;              //  9
    std::vector<MailboxGroup> bccGroups;             // 10
    std::optional<std::string> subject;              // 11
    std::vector<HeaderFieldItem> headerFields;       // 12 in the order added
    std::optional<std::string> textualBody;          // 13
    std::optional<std::string> bodyFormat;           // 14 "plain" unless given, once a body is set
    std::optional<std::string> bodyCharset;          // 15 "US-ASCII" unless given, likewise
    int32_t bodyEncoding = kEncodingAuto;            // 16 decided when the body is set
    std::vector<ComposedAttachment> attachments;     // 17
    std::vector<ParsedMessage> encapsulatedMessages; // 18 owned copies
    std::vector<ComposedEntity> mimeEntities;        // 19
    std::optional<std::string> renderedText;         // 20 the last rendering, until used
    int32_t lastResult = 1;                          // 21 the last failure recorded
};

// The MSGCLEAROPTIONS bits of EmlMsgClearContents.
inline constexpr int32_t kClearAuthors = 1;
inline constexpr int32_t kClearReplyTo = 2;    // reply-to mailboxes and groups
inline constexpr int32_t kClearRecipients = 4; // to, cc, bcc and their groups
inline constexpr int32_t kClearHeaders = 8;
inline constexpr int32_t kClearAttachments = 16;
inline constexpr int32_t kClearMessages = 32;
inline constexpr int32_t kClearEntities = 64;

// Empties the lists named by bits; other bits are ignored. Sender, subject, textual body,
// rendered text and LastResult are never touched.
void ClearContents(ComposedMessage& message, int32_t bits) noexcept;

// The i-th author, or null when i is out of range.
const MailboxItem* Author(const ComposedMessage& message, int32_t i) noexcept;

// Every mailbox the message goes to: to, cc, bcc, then the members of each to group, each cc
// group and each bcc group, disclosed or not. The count saturates at the 32-bit maximum.
int32_t EnvelopeRecipientCount(const ComposedMessage& message) noexcept;

// The i-th envelope recipient in the order above, or null when i is out of range.
//   to {a}, bcc {b}, cc group {c, d}  ->  0: a, 1: b, 2: c, 3: d, 4: null
const MailboxItem* EnvelopeRecipient(const ComposedMessage& message, int32_t i) noexcept;

// All envelope recipients in the order above, in one pass (for walking them all without
// the cost of looking each one up). Throws std::bad_alloc.
std::vector<const MailboxItem*> EnvelopeRecipients(const ComposedMessage& message);

} // namespace velm
