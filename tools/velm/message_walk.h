// Walking the whole tree of a parsed message, however deep, without recursion: an explicit
// stack holds one handle per level, and each entity is handed out, shown and destroyed in turn,
// so that only the entities on the path to the one being shown are held at any time.
#pragma once

#include <velm/velm.h>

#include <cstdint>

namespace velm::cli {

// The lists a message or an entity has, in the order they are walked.
enum class ListKind {
    Attachments,          // of a message: its attachments
    EncapsulatedMessages, // of a message: its encapsulated messages
    MimeEntities,         // of a message: its MIME entities
    Parts,                // of an entity: the parts of its multipart body
};

// What a printer does at each step of the walk. depth is 0 for the message walked, and one
// more for each entity or encapsulated message below it; index is the place in the list.
class TreeVisitor {
public:
    virtual ~TreeVisitor() = default;
    // The message's own fields; index is -1 for the message walked.
    virtual void BeginMessage(EmlHandle* message, int32_t index, int depth) = 0;
    virtual void EndMessage(EmlHandle* message, int depth) = 0;
    // The entity's own fields; parts is the number of parts of its multipart body.
    virtual void BeginEntity(EmlHandle* entity, int32_t index, int32_t parts, int depth) = 0;
    virtual void EndEntity(int depth) = 0;
    // A list of the message or entity at depth, with its number of items.
    virtual void BeginList(ListKind kind, int32_t count, int depth) = 0;
    virtual void EndList(ListKind kind, int32_t count, int depth) = 0;
};

// Walks message: for a message its fields, then its attachments, encapsulated messages and
// MIME entities, each item whole before the next; for an entity its fields, then its parts.
// Throws EngineFailure when a query fails.
void WalkMessage(EmlHandle* message, TreeVisitor& visitor);

} // namespace velm::cli
