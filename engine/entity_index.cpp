#include "entity_index.h"

#include "entity_queries.h"

#include <string>
#include <unordered_map>

namespace velm {
namespace {

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

} // namespace

FieldGroups GroupFields(const MimeNode& node) {
    FieldGroups groups;
    std::unordered_map<std::string, size_t> groupOfName;
    for (size_t position = 0; position < node.headerFields.size(); ++position) {
        const auto [at, added] = groupOfName.try_emplace(
            LowerCase(node.headerFields[position].name), groups.positions.size());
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
    if (!children_) children_ = ChildEntities(node);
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
    if (auto* node = dynamic_cast<IndexedMimeNode*>(object)) return &node->index;
    if (auto* message = dynamic_cast<IndexedParsedMessage*>(object)) return &message->index;
    return nullptr;
}

} // namespace velm
