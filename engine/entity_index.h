// What the index-based queries ask of an entity again and again, built once on first use.
//
// Callers walk an entity with index loops (header field i, occurrence n; child entity i), and
// working each answer out afresh would make such a walk quadratic in the size of the entity.
// What depends on the header fields alone is built with them and shared by every copy
// (header_field_list.h); the entities and messages that the queries hand out carry an
// EntityIndex for the rest. The text behind them never changes after they are made, so the
// index stays true for their lifetime.
#pragma once

#include "content_fields.h"
#include "mime_node.h"
#include "parsed_message.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// The groups of node's header fields (built once with them: header_field_list.h), copied.
// Throws std::bad_alloc.
FieldGroups GroupFields(const MimeNode& node);

// The cached forms; a copy starts empty, since it describes the object it is part of.
class EntityIndex {
public:
    EntityIndex() = default;
    EntityIndex(const EntityIndex&) noexcept {}
    EntityIndex& operator=(const EntityIndex&) noexcept {
        children_.reset();
        decoded_.reset();
        lent_.reset();
        utf8_.reset();
        lentUtf8_.reset();
        return *this;
    }

    // Built on first use from node, which must be the entity this index belongs to.
    // Throws std::bad_alloc (the index then stays unbuilt).
    const std::vector<MimeNode>& Children(const MimeNode& node);

    // The decoded body is asked for twice in a row (its size, then the bytes): the first ask
    // keeps it here until ForgetDecoded, called once the bytes are delivered, so that it is
    // decoded once and held no longer than before.
    const std::string& Decoded(const MimeNode& node);
    void ForgetDecoded() noexcept { decoded_.reset(); }

    // The decoded body lent to a caller as a view: decoded on first use and kept, apart from
    // the copy above, until the object is destroyed, so that the view stays valid as long.
    const std::string& LentDecoded(const MimeNode& node);

    // The body's text in UTF-8 (Utf8TextOf) lent to a caller, kept like the decoded body
    // above. Where the decoded body is already that text it is lent itself, decoded once for
    // both views; otherwise the decoded bytes are not kept beside the text.
    // Throws std::bad_alloc. The node must have a body in a transfer encoding that is known.
    std::string_view LentUtf8(const MimeNode& node);

private:
    std::optional<std::vector<MimeNode>> children_;
    std::optional<std::string> decoded_;
    std::optional<std::string> lent_;
    std::optional<std::string> utf8_;          // the text, where it is not the decoded body
    std::optional<std::string_view> lentUtf8_; // into utf8_, lent_ or the stored body
};

// The entity of a kind-3 handle handed out by the queries.
struct IndexedMimeNode final : MimeNode {
    explicit IndexedMimeNode(const MimeNode& node) : MimeNode(node) {}
    EntityIndex index;
};

// The message of a kind-2 handle handed out by the queries (an encapsulated message).
struct IndexedParsedMessage final : ParsedMessage {
    EntityIndex index;
};

// The index that travels with the object behind handle, or null for objects made elsewhere.
EntityIndex* IndexOf(EmlHandle* handle) noexcept;

} // namespace velm
