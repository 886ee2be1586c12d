// Queries on a parsed message: mailboxes and groups of its address fields, date, subject,
// textual body, attachments and encapsulated messages.
//
// These are the engine's own forms of the Eml... query functions (velm/query.h), also used by
// the view dialog. They read the message and never change it, except for its LastResult where
// a function says so. Address fields and content fields are read as parsed with the message.
#pragma once

#include "mime_node.h"
#include "parsed_message.h"

#include <velm/query.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velm {

// ---- Mailboxes and groups --------------------------------------------------------------------

// The number of mailboxes of AddressKind kind; with withGroups and kinds 3 to 6 the members of
// every group are counted too (never for From and Sender). None for a kind outside 1..6.
//   To: a, Team: b, c;   ->  3 with groups, 1 without
std::optional<int32_t> MailboxCount(const ParsedMessage& message, int32_t kind, bool withGroups);

// Mailbox index in the order plain mailboxes first, then (as for MailboxCount) the group
// members in group order. Null for a bad kind or index.
const MailboxItem* MailboxAt(const ParsedMessage& message, int32_t kind, bool withGroups,
                             int32_t index) noexcept;

// Group queries for kinds 3 to 6. A kind outside that range or a group index outside the list:
// LastResult -14 and -1.
//   GroupCount: the number of groups.
//   GroupName: the name of group index under the text rule (the text rule's result).
//   GroupMembers: the members as a new array of pairs in *members (which must be empty, else
//   -14), their number as the result; an empty group gives 0 and no array; no memory: -1.
int32_t GroupCount(ParsedMessage& message, int32_t kind) noexcept;
int32_t GroupName(ParsedMessage& message, int32_t kind, int32_t index, char* buffer,
                  int32_t capacity) noexcept;
int32_t GroupMembers(ParsedMessage& message, int32_t kind, int32_t index,
                     EmlMailboxPair** members) noexcept;

// count mailboxes as a new array of pairs, each text separately allocated. Throws
// std::bad_alloc (nothing is left allocated then). Released by FreeMailboxPairs.
EmlMailboxPair* NewMailboxPairs(const MailboxItem* mailboxes, size_t count);
void FreeMailboxPairs(EmlMailboxPair* pairs, size_t count) noexcept;

// ---- Date and subject ------------------------------------------------------------------------

// The first Date field read and formatted under DATEOPTIONS options into buffer (the
// formatter's conventions: characters written, or the size needed). No Date field: the text
// rule with no text. A date that cannot be read or formatted: LastResult -5 and -1; no memory:
// LastResult -1 and -1.
int32_t DateText(ParsedMessage& message, char* buffer, int32_t capacity, int32_t options) noexcept;

// The first Subject field body with every CR LF removed; none without the field.
// Throws std::bad_alloc.
std::optional<std::string> SubjectText(const ParsedMessage& message);

// ---- Textual body ----------------------------------------------------------------------------

// The subtype a BODYFORMAT value prefers: "plain", "html", "enriched", otherFormat for
// FORMAT_OTHER; none for any other value.
std::optional<std::string_view> PreferredSubtype(int32_t format,
                                                 std::optional<std::string_view> otherFormat);

// The textual body the preference chooses: the first whose subtype equals preferred (letter
// case ignored), else the last one. Null when the message has none.
const MimeNode* ChooseTextualBody(const ParsedMessage& message,
                                  std::optional<std::string_view> preferred);

// The subtype of a text entity ("plain" without a Content-Type subtype) and its charset
// ("us-ascii" without the parameter, the field or a subtype). Throw std::bad_alloc.
std::string TextSubtype(const MimeNode& node);
std::string TextCharset(const MimeNode& node);

// ---- Attachments and encapsulated messages ---------------------------------------------------

// A new ParsedMessage analysed from the body of entity, as stored. Throws std::bad_alloc.
std::unique_ptr<ParsedMessage> EncapsulatedMessageOf(const MimeNode& entity);

} // namespace velm
