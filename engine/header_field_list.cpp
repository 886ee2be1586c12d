#include "header_field_list.h"

#include "header_scanner.h"
#include "large_buffer.h"
#include "mime_node.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace velm {

namespace {

constexpr std::string_view kContentType = "Content-Type";
constexpr std::string_view kContentDisposition = "Content-Disposition";
constexpr std::string_view kContentTransferEncoding = "Content-Transfer-Encoding";

// Up to this many fields the grouping compares names directly (at most kFewFields^2 / 2
// comparisons) and a name is found by walking the fields; a longer header gets a hash table.
constexpr std::size_t kFewFields = 32;

// Differs from process to process (the program's load address), so that names chosen to
// collide in one process do not collide in the next.
uint64_t HashSeed() noexcept {
    static const char anchor = 0;
    return reinterpret_cast<std::uintptr_t>(&anchor);
}

// A hash of name that ignores the case of letters: setting bit 5 of every byte folds each
// letter onto its lower case (other bytes may then share a value, which costs no more than a
// comparison). Read eight bytes at a time.
std::size_t NameHash(std::string_view name) noexcept {
    constexpr uint64_t kFold = 0x2020202020202020u;
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
    const auto mix = [](uint64_t hash, uint64_t word) {
        hash = (hash ^ (word | kFold)) * kMultiplier;
        return hash ^ (hash >> 29);
    };
    // A multiplication carries each bit upwards only: the last steps bring the high bits,
    // where the last bytes of a name end up, down to the low ones that pick a slot.
    const auto finish = [](uint64_t hash) {
        hash = (hash ^ (hash >> 32)) * 0xFF51AFD7ED558CCDu;
        return static_cast<std::size_t>(hash ^ (hash >> 32));
    };
    const std::size_t size = name.size();
    uint64_t hash = (size ^ HashSeed()) * kMultiplier;
    uint64_t word = 0;
    if (size < 8) {
        for (std::size_t i = 0; i < size; ++i)
            word |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
        return finish(mix(hash, word));
    }
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::memcpy(&word, name.data() + i, 8);
        hash = mix(hash, word);
    }
    if (i < size) {
        // The last eight bytes, overlapping the ones already read: one load, not a copy.
        std::memcpy(&word, name.data() + size - 8, 8);
        hash = mix(hash, word);
    }
    return finish(hash);
}

// EqualsIgnoringCase, quicker for the usual case of names spelled alike.
bool SameName(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() &&
           (std::memcmp(a.data(), b.data(), a.size()) == 0 || EqualsIgnoringCase(a, b));
}

// Rebuilds nameTable, twice as long, for the first `groups` groups (whose names all differ).
void Rehash(const std::vector<HeaderFieldView>& fields, const uint32_t* firstField, uint32_t groups,
            std::vector<uint32_t>& nameTable) {
    std::vector<uint32_t> larger(2 * nameTable.size(), 0);
    const std::size_t mask = larger.size() - 1;
    for (uint32_t group = 0; group < groups; ++group) {
        std::size_t slot = NameHash(fields[firstField[group]].name) & mask;
        while (larger[slot] != 0)
            slot = (slot + 1) & mask;
        larger[slot] = group + 1;
    }
    nameTable = std::move(larger);
}

// Numbers each field's group (groupOf[position]) and returns the number of groups;
// firstField[g] receives group g's first field. Both arrays hold fields.size() entries.
// A long header is numbered through nameTable (a hash table of group numbers + 1, kept at most
// half full); a short one by comparing names directly.
uint32_t NumberGroups(const std::vector<HeaderFieldView>& fields, std::vector<uint32_t>& nameTable,
                      uint32_t* groupOf, uint32_t* firstField) {
    const auto count = static_cast<uint32_t>(fields.size());
    uint32_t groups = 0;
    if (nameTable.empty()) {
        // A usual header: comparing with the names seen so far beats hashing every name.
        for (uint32_t position = 0; position < count; ++position) {
            const std::string_view name = fields[position].name;
            uint32_t group = 0;
            while (group < groups && !SameName(fields[firstField[group]].name, name))
                ++group;
            if (group == groups) firstField[groups++] = position;
            groupOf[position] = group;
        }
        return groups;
    }
    for (uint32_t position = 0; position < count; ++position) {
        const std::string_view name = fields[position].name;
        const std::size_t mask = nameTable.size() - 1;
        std::size_t slot = NameHash(name) & mask;
        while (nameTable[slot] != 0 &&
               !SameName(fields[firstField[nameTable[slot] - 1]].name, name))
            slot = (slot + 1) & mask;
        if (nameTable[slot] != 0) {
            groupOf[position] = nameTable[slot] - 1;
            continue;
        }
        firstField[groups] = position;
        groupOf[position] = groups;
        nameTable[slot] = ++groups;
        if (2 * groups > nameTable.size()) Rehash(fields, firstField, groups, nameTable);
    }
    return groups;
}

} // namespace

FieldGroups GroupFieldItems(const std::vector<HeaderFieldView>& fields) {
    if (fields.size() >= std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    const std::size_t count = fields.size();
    FieldGroups groups;
    if (count > kFewFields) groups.nameTable.assign(4 * kFewFields, 0); // grows with the groups
    // Scratch for the numbering: on the stack for a usual header.
    uint32_t few[2 * kFewFields];
    std::unique_ptr<uint32_t[]> many;
    if (count > kFewFields) many = std::make_unique_for_overwrite<uint32_t[]>(2 * count);
    uint32_t* groupOf = count > kFewFields ? many.get() : few;
    uint32_t* firstField = groupOf + count;
    const uint32_t number = NumberGroups(fields, groups.nameTable, groupOf, firstField);

    groups.fieldCount = count;
    if (number == count) return groups; // no name repeats: no table needed
    // Each group's range, filled from its end backwards so that its positions come in order.
    groups.positions.resize(number);
    for (std::size_t position = 0; position < count; ++position)
        ++groups.positions[groupOf[position]].count;
    uint32_t end = 0;
    for (FieldGroups::Group& group : groups.positions) {
        end += group.count;
        group.first = end;
    }
    // Fields already in group order (each name once, or repeated names side by side, as in
    // most headers) need no order table.
    bool ordered = true;
    for (std::size_t position = 1; position < count && ordered; ++position)
        ordered = groupOf[position] >= groupOf[position - 1];
    if (ordered) {
        for (FieldGroups::Group& group : groups.positions)
            group.first -= group.count;
        return groups;
    }
    groups.order.reserve(count);
    PopulateReserved(groups.order);
    groups.order.resize(count);
    for (std::size_t position = count; position-- > 0;)
        groups.order[--groups.positions[groupOf[position]].first] = static_cast<uint32_t>(position);
    return groups;
}

std::optional<std::string_view> FieldGroups::Name(const MimeNode& node, int32_t i) const noexcept {
    return Name(node.headerFields.Items(), i);
}

std::optional<std::string_view> FieldGroups::Body(const MimeNode& node, int32_t i,
                                                  int32_t n) const noexcept {
    return Body(node.headerFields.Items(), i, n);
}

std::optional<std::size_t> FieldGroups::Find(const std::vector<HeaderFieldView>& fields,
                                             std::string_view name) const noexcept {
    if (nameTable.empty()) {
        for (std::size_t group = 0; group < GroupCount(); ++group) {
            if (SameName(fields[Position(group, 0)].name, name)) return group;
        }
        return std::nullopt;
    }
    const std::size_t mask = nameTable.size() - 1;
    for (std::size_t slot = NameHash(name) & mask;; slot = (slot + 1) & mask) {
        const uint32_t group = nameTable[slot];
        if (group == 0) return std::nullopt;
        if (SameName(fields[Position(group - 1, 0)].name, name)) return group - 1;
    }
}

const std::vector<HeaderFieldView> HeaderFieldList::kNoFields;
const FieldGroups HeaderFieldList::kNoGroups;
const EntityContent HeaderFieldList::kNoContent;

HeaderFieldList::Table::Table(std::vector<HeaderFieldItem> items, SharedText shared,
                              std::vector<HeaderFieldView> views)
    : owned(std::move(items)), text(std::move(shared)), fields(std::move(views)) {
    if (!owned.empty()) {
        // The views of the items: the items stay where they are from here on.
        fields.reserve(owned.size());
        for (const HeaderFieldItem& item : owned) {
            fields.push_back(HeaderFieldView{
                item.name, item.body ? std::optional<std::string_view>(*item.body) : std::nullopt});
        }
    }
    groups = GroupFieldItems(fields);
    if (const auto body = Nth(kContentType, 0)) {
        content.hasContentType = true;
        ParseMediaType(*body, content.contentType);
    }
    if (const auto body = Nth(kContentDisposition, 0)) {
        content.hasDisposition = true;
        ParseDisposition(*body, content.disposition);
    }
    if (const auto body = Nth(kContentTransferEncoding, 0)) {
        content.encoding = std::string(*body);
        NormalizeStructured(*content.encoding);
    }
}

std::optional<std::string_view> HeaderFieldList::Table::Nth(std::string_view name,
                                                            uint32_t n) const noexcept {
    if (groups.nameTable.empty()) {
        // A short header: walking it is as quick as finding the group.
        for (const HeaderFieldView& field : fields) {
            if (!SameName(field.name, name)) continue;
            if (n-- == 0) return field.body;
        }
        return std::nullopt;
    }
    const auto group = groups.Find(fields, name);
    if (!group || n >= groups.Occurrences(*group)) return std::nullopt;
    return fields[groups.Position(*group, n)].body;
}

HeaderFieldList::HeaderFieldList(std::vector<HeaderFieldItem> fields) {
    if (!fields.empty())
        table_ = std::make_shared<const Table>(std::move(fields), SharedText(),
                                               std::vector<HeaderFieldView>());
}

HeaderFieldList::HeaderFieldList(SharedText text, std::vector<HeaderFieldView> fields) {
    if (!fields.empty())
        table_ = std::make_shared<const Table>(std::vector<HeaderFieldItem>(), std::move(text),
                                               std::move(fields));
}

std::optional<std::string_view> HeaderFieldList::Find(std::string_view name,
                                                      uint32_t n) const noexcept {
    return table_ ? table_->Nth(name, n) : std::nullopt;
}

} // namespace velm
