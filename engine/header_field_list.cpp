#include "header_field_list.h"

#include "header_scanner.h"
#include "mime_node.h"

#include <limits>
#include <new>

namespace velm {

namespace {

// Up to this many fields the grouping compares names directly (at most kFewFields^2 / 2
// comparisons) and a name is found by walking the fields; a longer header gets a hash table.
constexpr std::size_t kFewFields = 32;

std::size_t NameHash(std::string_view name) noexcept {
    std::size_t hash = 14695981039346656037u; // FNV-1a over the lower-cased bytes
    for (char c : name)
        hash = (hash ^ static_cast<unsigned char>(AsciiLower(c))) * 1099511628211u;
    return hash;
}

// The slot of name in slots (a power of two long): the one holding its group, or the empty
// one where it would go.
std::size_t SlotOf(const std::vector<uint32_t>& slots, const std::vector<HeaderFieldItem>& fields,
                   const std::vector<uint32_t>& firstField, std::string_view name) noexcept {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t slot = NameHash(name) & mask;; slot = (slot + 1) & mask) {
        const uint32_t group = slots[slot];
        if (group == 0) return slot;
        if (EqualsIgnoringCase(fields[firstField[group - 1]].name, name)) return slot;
    }
}

// Numbers each field's group in groupOf and counts the groups' fields; firstField receives
// each group's first field.
void NumberGroups(const std::vector<HeaderFieldItem>& fields, FieldGroups& groups,
                  std::vector<uint32_t>& groupOf, std::vector<uint32_t>& firstField) {
    const auto count = static_cast<uint32_t>(fields.size());
    groupOf.resize(count);
    if (count <= kFewFields) {
        // A usual header: comparing with the names seen so far beats hashing every name.
        for (uint32_t position = 0; position < count; ++position) {
            const std::string_view name = fields[position].name;
            uint32_t group = 0;
            while (group < firstField.size() &&
                   !EqualsIgnoringCase(fields[firstField[group]].name, name))
                ++group;
            if (group == firstField.size()) {
                firstField.push_back(position);
                groups.positions.emplace_back();
            }
            ++groups.positions[group].count;
            groupOf[position] = group;
        }
        return;
    }
    std::size_t size = 1;
    while (size < 2 * fields.size())
        size *= 2;
    groups.slots.assign(size, 0);
    for (uint32_t position = 0; position < count; ++position) {
        const std::string_view name = fields[position].name;
        const std::size_t slot = SlotOf(groups.slots, fields, firstField, name);
        if (groups.slots[slot] == 0) {
            firstField.push_back(position);
            groups.positions.emplace_back();
            groups.slots[slot] = static_cast<uint32_t>(groups.positions.size());
        }
        const uint32_t group = groups.slots[slot] - 1;
        ++groups.positions[group].count;
        groupOf[position] = group;
    }
}

// The body of field position, as FindField reads it.
std::optional<std::string_view> BodyOf(const HeaderFieldItem& field) noexcept {
    return field.body ? std::optional<std::string_view>(*field.body) : std::nullopt;
}

} // namespace

FieldGroups GroupFieldItems(const std::vector<HeaderFieldItem>& fields) {
    if (fields.size() >= std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    FieldGroups groups;
    std::vector<uint32_t> groupOf;
    std::vector<uint32_t> firstField;
    NumberGroups(fields, groups, groupOf, firstField);
    // Each group's range, filled from its end backwards so that its positions come in order.
    uint32_t end = 0;
    for (FieldGroups::Group& group : groups.positions) {
        end += group.count;
        group.first = end;
    }
    groups.order.resize(fields.size());
    for (std::size_t position = fields.size(); position-- > 0;)
        groups.order[--groups.positions[groupOf[position]].first] = static_cast<uint32_t>(position);
    return groups;
}

std::optional<std::string_view> FieldGroups::Name(const MimeNode& node, int32_t i) const noexcept {
    if (i < 0 || static_cast<std::size_t>(i) >= positions.size()) return std::nullopt;
    return node.headerFields[order[positions[static_cast<std::size_t>(i)].first]].name;
}

std::optional<std::string_view> FieldGroups::Body(const MimeNode& node, int32_t i,
                                                  int32_t n) const noexcept {
    if (i < 0 || static_cast<std::size_t>(i) >= positions.size()) return std::nullopt;
    const Group& group = positions[static_cast<std::size_t>(i)];
    const uint32_t occurrence = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    if (occurrence >= group.count) return std::nullopt;
    return BodyOf(node.headerFields[order[group.first + occurrence]]);
}

std::optional<std::size_t> FieldGroups::Find(const std::vector<HeaderFieldItem>& fields,
                                             std::string_view name) const noexcept {
    if (slots.empty()) {
        for (std::size_t group = 0; group < positions.size(); ++group) {
            if (EqualsIgnoringCase(fields[order[positions[group].first]].name, name)) return group;
        }
        return std::nullopt;
    }
    const std::size_t mask = slots.size() - 1;
    for (std::size_t slot = NameHash(name) & mask;; slot = (slot + 1) & mask) {
        const uint32_t group = slots[slot];
        if (group == 0) return std::nullopt;
        if (EqualsIgnoringCase(fields[order[positions[group - 1].first]].name, name))
            return group - 1;
    }
}

struct HeaderFieldList::Table {
    std::vector<HeaderFieldItem> fields;
    FieldGroups groups;
    EntityContent content;

    explicit Table(std::vector<HeaderFieldItem> items)
        : fields(std::move(items)), groups(GroupFieldItems(fields)) {
        if (const auto body = First("Content-Type")) {
            content.contentType.sourceText = std::string(*body);
            ParseMediaType(content.contentType);
        }
        if (const auto body = First("Content-Disposition")) {
            content.disposition.sourceText = std::string(*body);
            ParseDisposition(content.disposition);
        }
        if (const auto body = First("Content-Transfer-Encoding")) {
            content.encoding = std::string(*body);
            NormalizeStructured(*content.encoding);
        }
    }

    std::optional<std::string_view> Nth(std::string_view name, uint32_t n) const noexcept {
        if (groups.slots.empty()) {
            // A short header: walking it is as quick as finding the group.
            for (const HeaderFieldItem& field : fields) {
                if (!EqualsIgnoringCase(field.name, name)) continue;
                if (n-- == 0) return BodyOf(field);
            }
            return std::nullopt;
        }
        const auto group = groups.Find(fields, name);
        if (!group || n >= groups.positions[*group].count) return std::nullopt;
        return BodyOf(fields[groups.order[groups.positions[*group].first + n]]);
    }
    std::optional<std::string_view> First(std::string_view name) const noexcept {
        return Nth(name, 0);
    }
};

HeaderFieldList::HeaderFieldList(std::vector<HeaderFieldItem> fields) {
    if (!fields.empty()) table_ = std::make_shared<const Table>(std::move(fields));
}

const std::vector<HeaderFieldItem>& HeaderFieldList::Items() const noexcept {
    static const std::vector<HeaderFieldItem> kNone;
    return table_ ? table_->fields : kNone;
}

const FieldGroups& HeaderFieldList::Groups() const noexcept {
    static const FieldGroups kNone;
    return table_ ? table_->groups : kNone;
}

const EntityContent& HeaderFieldList::Content() const noexcept {
    static const EntityContent kNone;
    return table_ ? table_->content : kNone;
}

std::optional<std::string_view> HeaderFieldList::Find(std::string_view name,
                                                      uint32_t n) const noexcept {
    return table_ ? table_->Nth(name, n) : std::nullopt;
}

} // namespace velm
