#include "entity_index.h"

#include "entity_queries.h"
#include "header_scanner.h"

#include <algorithm>
#include <string>
#include <typeinfo>
#include <unordered_map>

namespace velm {
namespace {

char Lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Field names as keys, letter case ignored, read in place: no lower-cased copy per field.
struct NameHash {
    size_t operator()(std::string_view name) const noexcept {
        size_t hash = 14695981039346656037u; // FNV-1a
        for (char c : name)
            hash = (hash ^ static_cast<unsigned char>(Lower(c))) * 1099511628211u;
        return hash;
    }
};

// Up to this many fields the grouping compares names directly (at most kFewFields^2 / 2
// comparisons); a longer header is grouped through a hash table.
constexpr size_t kFewFields = 32;

struct NameEqual {
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        return EqualsIgnoringCase(a, b);
    }
};

} // namespace

FieldGroups GroupFields(const MimeNode& node) {
    FieldGroups groups;
    const std::vector<HeaderFieldItem>& fields = node.headerFields;
    if (fields.size() <= kFewFields) {
        // A usual header: comparing with the names seen so far beats hashing every name.
        for (size_t position = 0; position < fields.size(); ++position) {
            auto group =
                std::find_if(groups.positions.begin(), groups.positions.end(), [&](const auto& g) {
                    return EqualsIgnoringCase(fields[g.front()].name, fields[position].name);
                });
            if (group == groups.positions.end())
                group = groups.positions.emplace(groups.positions.end());
            group->push_back(position);
        }
        return groups;
    }
    std::unordered_map<std::string_view, size_t, NameHash, NameEqual> groupOfName;
    groupOfName.reserve(fields.size());
    for (size_t position = 0; position < fields.size(); ++position) {
        const auto [at, added] =
            groupOfName.try_emplace(fields[position].name, groups.positions.size());
        if (added) groups.positions.emplace_back();
        groups.positions[at->second].push_back(position);
    }
    return groups;
}

std::optional<std::string_view> FieldGroups::Name(const MimeNode& node, int32_t i) const noexcept {
    if (i < 0 || static_cast<size_t>(i) >= positions.size()) return std::nullopt;
    return node.headerFields[positions[static_cast<size_t>(i)].front()].name;
}

std::optional<std::string_view> FieldGroups::Body(const MimeNode& node, int32_t i,
                                                  int32_t n) const noexcept {
    if (i < 0 || static_cast<size_t>(i) >= positions.size()) return std::nullopt;
    const std::vector<size_t>& group = positions[static_cast<size_t>(i)];
    const uint32_t occurrence = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    if (occurrence >= group.size()) return std::nullopt;
    const auto& body = node.headerFields[group[occurrence]].body;
    return body ? std::optional<std::string_view>(*body) : std::nullopt;
}

const FieldGroups& EntityIndex::Fields(const MimeNode& node) {
    if (!fields_) fields_ = GroupFields(node);
    return *fields_;
}

const std::vector<MimeNode>& EntityIndex::Children(const MimeNode& node) {
    if (!children_) {
        // Only a multipart has parts: the Content-Type kept here tells so without the copy of
        // the entity that splitting makes.
        const MediaField& media = ContentType(node);
        if (media.type && EqualsIgnoringCase(*media.type, "multipart"))
            children_ = ChildEntities(node);
        else
            children_.emplace();
    }
    return *children_;
}

const MediaField& EntityIndex::ContentType(const MimeNode& node) {
    if (!contentType_) contentType_ = ParsedContentType(node);
    return *contentType_;
}

const DispositionField& EntityIndex::Disposition(const MimeNode& node) {
    if (!disposition_) disposition_ = ParsedDisposition(node);
    return *disposition_;
}

const std::string& EntityIndex::Decoded(const MimeNode& node) {
    if (!decoded_) decoded_ = DecodedBytes(node);
    return *decoded_;
}

EntityIndex* IndexOf(EmlHandle* handle) noexcept {
    if (handle == nullptr || handle->object == nullptr) return nullptr;
    HandleObject* object = handle->object.get();
    // Both classes are final, so comparing the dynamic type is exact, and much cheaper than a
    // dynamic_cast on every query of a walk.
    const std::type_info& type = typeid(*object);
    if (type == typeid(IndexedMimeNode)) return &static_cast<IndexedMimeNode*>(object)->index;
    if (type == typeid(IndexedParsedMessage))
        return &static_cast<IndexedParsedMessage*>(object)->index;
    return nullptr;
}

} // namespace velm
