// The checked operations that fill a ComposedMessage. Each runs its checks in a fixed order,
// the first failing one deciding the result, and records a failure in the message's
// LastResult; a success returns 1 and leaves LastResult alone. Running out of memory gives
// -1 and leaves the list being appended to as it was. None of them throws.
//
// Emptying rule: setting the textual body, adding an attachment or adding an encapsulated
// message first empties the MIME entities; adding a MIME entity first makes the textual body
// absent and empties the attachments and the encapsulated messages. The emptying stays when
// the operation then fails.
#pragma once

#include "composed_message.h"
#include "validation.h"

#include <cstdint>
#include <span>

namespace velm {

// A mailbox as a caller passes it; either part may be absent.
struct MailboxInput {
    OptionalText address;
    OptionalText displayName;
};

// A MIME entity as a caller passes it to AddMimeEntity.
struct EntityInput {
    OptionalText body;
    int32_t format = 0; // BODYFORMAT: 1 plain, 2 html, 3 enriched, 4 otherFormat, else none
    OptionalText otherFormat;
    OptionalText charset;
    int32_t encoding = 0; // ENTITYENCODING: 0 auto, 1 7bit, 2 base64, 3 quoted-printable
    OptionalText displayName;
    OptionalText description;
};

// RECIPIENTTYPE values.
inline constexpr int32_t kRecipientTo = 1;
inline constexpr int32_t kRecipientCc = 2;
inline constexpr int32_t kRecipientBcc = 3;

// Appends to the authors: invalid display name -12, then invalid address -13.
int32_t AddAuthor(ComposedMessage& message, const MailboxInput& mailbox) noexcept;

// Makes the sender absent; with an absent address that is all (1). Otherwise -12 or -13 as
// for AddAuthor (the sender stays absent), else the sender is stored.
int32_t SetSender(ComposedMessage& message, const MailboxInput& mailbox) noexcept;

// As AddAuthor, into the reply-to mailboxes.
int32_t AddReplyTo(ComposedMessage& message, const MailboxInput& mailbox) noexcept;

// -12, -13, then a type other than 1 (to), 2 (cc), 3 (bcc) -14.
int32_t AddRecipient(ComposedMessage& message, const MailboxInput& mailbox, int32_t type) noexcept;

// Adds a group whole or not at all: absent name or no mailbox -14; name not unstructured text
// or only spaces -12; then each member's display name -12 and address -13, in order. The
// name is stored trimmed.
int32_t AddReplyToGroup(ComposedMessage& message, OptionalText name,
                        std::span<const MailboxInput> mailboxes, bool disclose) noexcept;

// As AddReplyToGroup; after every member has passed, a bad type -14.
int32_t AddRecipientsGroup(ComposedMessage& message, OptionalText name,
                           std::span<const MailboxInput> mailboxes, int32_t type,
                           bool disclose) noexcept;

// Makes the subject absent; a given subject that is not unstructured text -15, else stored.
int32_t SetSubject(ComposedMessage& message, OptionalText subject) noexcept;

// Header names the message writes itself, which AddHeader refuses with -14.
bool IsReservedFieldName(std::string_view name) noexcept;

// Appends a header field: name not a field name -16; a reserved name (letter case ignored)
// -14; a body that is not unstructured text -15. The body may be absent.
int32_t AddHeader(ComposedMessage& message, OptionalText name, OptionalText body) noexcept;

// Sets the textual body. format: 1 "plain", 2 "html", 3 "enriched", 4 otherFormat, other
// values none ("plain"); encoding: 0 auto, 1 7bit, 2 base64, 3 quoted-printable, others auto.
// After emptying the entities and making the body absent: 7bit and not short 7-bit text -17;
// a format that is not a MIME token -18; a charset neither token nor quoted string, even
// when quoted, -19. Auto becomes 7bit for short 7-bit text and base64 otherwise.
//   charset "my set" is stored as "\"my set\""; no charset gives "US-ASCII"
int32_t SetTextualBody(ComposedMessage& message, OptionalText text, int32_t format,
                       OptionalText otherFormat, OptionalText charset, int32_t encoding) noexcept;

// Reads the file at path once and appends it. encoding 3 is quoted-printable, anything else
// base64. After emptying the entities: absent path or unreadable file -20; a given display
// name that is no token or quoted string even when quoted -12; a description that is not
// plain -15. Without a display name the file name is used, quoted when it needs it.
int32_t AddAttachment(ComposedMessage& message, OptionalText path, int32_t encoding,
                      OptionalText displayName, OptionalText description) noexcept;

// Empties the entities and appends a deep copy of parsed.
int32_t AddEncapsulatedMessage(ComposedMessage& message, const ParsedMessage& parsed) noexcept;

// Appends a MIME entity after making the body absent and emptying attachments and
// encapsulated messages: an encoding other than auto, base64 and quoted-printable with a body
// that is not short 7-bit text -17; format -18; charset -19; display name -12 (each quoted
// when it needs it, as for SetTextualBody); description -15. Auto becomes 7bit or base64;
// encodings other than 0 to 3 become "other" (the body is written unchanged).
int32_t AddMimeEntity(ComposedMessage& message, const EntityInput& entity,
                      bool alternative) noexcept;

// Appends a field to entity index: bad index -14; name, trimmed, not a field name -16; body
// not unstructured text -15. No names are reserved.
int32_t AddMimeEntityHeader(ComposedMessage& message, int32_t index, OptionalText name,
                            OptionalText body) noexcept;

// The number of MIME entities into *count (EmlMsgGetEntityCount of a composed message).
// count absent: -14.
int32_t ComposedEntityCount(ComposedMessage& message, int32_t* count) noexcept;

} // namespace velm
