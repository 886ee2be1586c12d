// The fields of a parsed message and of its entities, read through the engine's queries as the
// velm command shows them; the lists below them are walked one item at a time (message_walk.h).
#pragma once

#include "owned_handle.h"

#include <velm/velm.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm::cli {

struct Mailbox {
    std::string displayName;
    std::string address;
};

struct Group {
    std::string name;
    std::vector<Mailbox> members;
};

struct Field {
    std::string name;
    std::string body;
};

struct Entity {
    std::string contentType, contentSubtype, description, encoding, dispositionType, contentId,
        charset, filename;
    std::vector<Field> headerFields;
};

struct TextualBody {
    std::string format, charset;
    std::string text;   // the text, unless an entity lends it
    OwnedHandle lender; // the entity lending `lent`, kept as long as it is shown
    std::string_view lent;

    std::string_view Text() const { return lender ? lent : std::string_view(text); }
};

// The address fields that may hold groups, in the order they are shown.
enum class GroupField { ReplyTo, To, Cc, Bcc };

struct Message {
    Mailbox sender;
    std::vector<Mailbox> authors, replyTo, to, cc, bcc; // plain mailboxes, then group members
    std::vector<Group> groups[4];                       // indexed by GroupField
    std::optional<std::string> date; // "" without a Date field, none when it cannot be read
    std::string subject, contentType, contentSubtype, encoding;
    TextualBody textualBody;
    std::vector<Field> headerFields;
};

// The textual body the reader picks: a BODYFORMAT value and, for FORMAT_OTHER, its subtype.
struct BodyPreference {
    int32_t format = FORMAT_PLAIN;
    std::string otherFormat;
};

// "plain", "html", "enriched", "other:SUBTYPE"; anything else ("none") is no preference.
BodyPreference ParseBodyPreference(const std::string& prefer);

struct ReadOptions {
    BodyPreference prefer;
    int32_t dateOptions = DATE_DEFAULT;
    // Mail read as mail readers read it (velm/mail_reading.h): see DecodeMessage, DecodeEntity.
    bool decode = false;
    // For the message walked: the EML_LOAD_... bits that changed something when it was loaded.
    int32_t loadApplied = 0;
};

// The fields of a kind-2 handle; the textual body only when withBody. Throws EngineFailure when
// a query fails.
Message ReadMessage(EmlHandle* message, const ReadOptions& options, bool withBody = true);

// m, read from message, with its display names, group names and subject decoded, the date read
// with zone names, and the best text body in UTF-8 in place of the textual body (all empty when
// there is none), lent by that body's entity. True when the message has a text body. Throws
// EngineFailure.
bool DecodeMessage(EmlHandle* message, const ReadOptions& options, Message& m);

// The file name of an entity as mail readers find it. Throws EngineFailure.
std::string ReadFileName(EmlHandle* entity);

// The body of an entity in UTF-8, lent by the entity (EmlEntityViewUtf8Text) while its handle
// lives; none when its transfer encoding is not known. Throws EngineFailure.
std::optional<std::string_view> ViewUtf8Text(EmlHandle* entity);

// The fields of a kind-3 handle, without its bodies. Throws EngineFailure.
Entity ReadEntity(EmlHandle* entity);

// A body the engine lends (EmlEntityViewRawBody, EmlEntityViewDecodedBody), valid while the
// entity's handle lives. Throws EngineFailure.
std::string_view ViewBody(int32_t (*view)(EmlHandle*, const char**, int32_t*), EmlHandle* entity);

} // namespace velm::cli
