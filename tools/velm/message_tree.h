// A parsed message read whole through the engine's queries, as the velm command shows it.
#pragma once

#include <velm/velm.h>

#include <optional>
#include <string>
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
    std::string rawBody, decodedBody;
    std::vector<Entity> mimeEntities;
};

struct TextualBody {
    std::string format, charset, text;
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
    std::vector<Entity> attachments;
    std::vector<Message> encapsulatedMessages;
    std::vector<Entity> mimeEntities;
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
};

// Deepest nesting of entities and encapsulated messages read; a hostile message cannot make
// the reader recurse without end.
inline constexpr int kMaxDepth = 64;

// Reads a kind-2 handle whole. Throws EngineFailure when a query fails.
Message ReadMessage(EmlHandle* message, const ReadOptions& options, int depth = 0);

} // namespace velm::cli
