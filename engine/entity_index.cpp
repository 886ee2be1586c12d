#include "entity_index.h"

#include "entity_queries.h"
#include "header_scanner.h"

#include <string>
#include <typeinfo>

namespace velm {

FieldGroups GroupFields(const MimeNode& node) {
    return node.headerFields.Groups();
}

const std::vector<MimeNode>& EntityIndex::Children(const MimeNode& node) {
    if (!children_) {
        // Only a multipart has parts: the parsed Content-Type tells so without the copy of
        // the entity that splitting makes.
        const MediaValue& media = node.headerFields.Content().contentType;
        if (media.type && EqualsIgnoringCase(*media.type, "multipart"))
            children_ = ChildEntities(node);
        else
            children_.emplace();
    }
    return *children_;
}

const std::string& EntityIndex::Decoded(const MimeNode& node) {
    if (!decoded_) decoded_ = DecodedBytes(node);
    return *decoded_;
}

const std::string& EntityIndex::LentDecoded(const MimeNode& node) {
    if (!lent_) lent_ = DecodedBytes(node);
    return *lent_;
}

EntityIndex* IndexOf(EmlHandle* handle) noexcept {
    const int32_t kind = HandleKindOf(handle);
    if (kind == 0 || handle->object == nullptr) return nullptr;
    HandleObject* object = handle->object.get();
    // Both classes are final, so comparing the dynamic type is exact, and much cheaper than a
    // dynamic_cast on every query of a walk; the kind says which one to compare with.
    if (kind == IndexedMimeNode::kKind) {
        return typeid(*object) == typeid(IndexedMimeNode)
                   ? &static_cast<IndexedMimeNode*>(object)->index
                   : nullptr;
    }
    if (kind == IndexedParsedMessage::kKind) {
        return typeid(*object) == typeid(IndexedParsedMessage)
                   ? &static_cast<IndexedParsedMessage*>(object)->index
                   : nullptr;
    }
    return nullptr;
}

} // namespace velm
