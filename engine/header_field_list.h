// The header fields of a parsed entity, with what the queries ask of them again and again
// worked out once: the fields grouped by name and the content fields parsed.
//
// An entity's header never changes once it is split, and its copies (the entity list of a
// message, the entities that handles hold) all carry the same fields. The list therefore keeps
// them in one immutable table that copies share: copying an entity costs no field, and a
// header is grouped and its content fields parsed once, however many copies ask.
#pragma once

#include "content_fields.h"
#include "mail_items.h"
#include "shared_text.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

struct MimeNode;

// A header field as views of text that its list keeps alive: the name as written and the body
// (absent when there is none).
struct HeaderFieldView {
    std::string_view name;
    std::optional<std::string_view> body;

    friend bool operator==(const HeaderFieldView&, const HeaderFieldView&) = default;
    friend bool operator==(const HeaderFieldView& a, const HeaderFieldItem& b) noexcept {
        return a.name == b.name && a.body.has_value() == b.body.has_value() &&
               (!a.body || *a.body == *b.body);
    }
};

// Header fields grouped by name (letter case ignored): one group per distinct name, in the
// order of first appearance, each holding the positions of that name's fields in order.
//   Received, Subject, RECEIVED  ->  {0, 2}, {1}
struct FieldGroups {
    // Group i's field positions are order[first .. first + count), or first .. first + count
    // themselves when order is empty (the fields are in group order already). Without
    // positions, each of the fields is a group of its own (no name repeats).
    struct Group {
        uint32_t first = 0;
        uint32_t count = 0;
        std::size_t size() const noexcept { return count; }
    };
    std::vector<Group> positions;
    std::vector<uint32_t> order;
    std::size_t fieldCount = 0;
    // For long headers: a hash table of group numbers + 1 (0: an empty slot), at most half
    // full, so that finding a name does not walk the whole header. Empty for short headers.
    std::vector<uint32_t> nameTable;

    std::size_t GroupCount() const noexcept {
        return positions.empty() ? fieldCount : positions.size();
    }
    std::size_t Occurrences(std::size_t i) const noexcept {
        return positions.empty() ? 1 : positions[i].count;
    }
    // The position of occurrence n (below Occurrences) of group i (below GroupCount).
    std::size_t Position(std::size_t i, uint32_t n) const noexcept {
        if (positions.empty()) return i;
        const uint32_t at = positions[i].first + n;
        return order.empty() ? at : order[at];
    }

    // The name of group i as spelled at its first appearance, and the body of its occurrence
    // n (a negative n counts as -n); none outside the groups or the occurrences.
    std::optional<std::string_view> Name(const MimeNode& node, int32_t i) const noexcept;
    std::optional<std::string_view> Body(const MimeNode& node, int32_t i, int32_t n) const noexcept;
    // The same over fields, the fields these groups describe.
    std::optional<std::string_view> Name(const std::vector<HeaderFieldView>& fields,
                                         int32_t i) const noexcept {
        if (i < 0 || static_cast<std::size_t>(i) >= GroupCount()) return std::nullopt;
        return fields[Position(static_cast<std::size_t>(i), 0)].name;
    }
    std::optional<std::string_view> Body(const std::vector<HeaderFieldView>& fields, int32_t i,
                                         int32_t n) const noexcept {
        if (i < 0 || static_cast<std::size_t>(i) >= GroupCount()) return std::nullopt;
        const uint32_t occurrence =
            n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
        if (occurrence >= Occurrences(static_cast<std::size_t>(i))) return std::nullopt;
        const auto& body = fields[Position(static_cast<std::size_t>(i), occurrence)].body;
        return body ? std::optional<std::string_view>(*body) : std::nullopt;
    }

    // The number of the group named name among fields (the fields these groups describe);
    // none when there is no such field.
    std::optional<std::size_t> Find(const std::vector<HeaderFieldView>& fields,
                                    std::string_view name) const noexcept;
};

// Groups fields. Throws std::bad_alloc.
FieldGroups GroupFieldItems(const std::vector<HeaderFieldView>& fields);

// The content fields of an entity, each from the first field of its name (their source texts
// are the fields' bodies).
struct EntityContent {
    MediaValue contentType;              // ParseMediaType of Content-Type (nothing without it)
    DispositionValue disposition;        // ParseDisposition of Content-Disposition
    std::optional<std::string> encoding; // Content-Transfer-Encoding normalised; none without
    bool hasContentType = false;
    bool hasDisposition = false;
};

// The header fields of an entity, in the order of the text; names may repeat. Reads as a
// std::vector<HeaderFieldView>; a new value replaces the whole list. Parsed fields are views of
// the entity's text, which the list shares (no copy of a name or body); fields given as items
// are copied once into the list.
class HeaderFieldList {
public:
    using value_type = HeaderFieldView;
    using const_iterator = std::vector<HeaderFieldView>::const_iterator;
    using iterator = const_iterator;
    using size_type = std::size_t;

    HeaderFieldList() noexcept = default;
    // Groups the fields and parses the content fields. Throws std::bad_alloc.
    HeaderFieldList(std::vector<HeaderFieldItem> fields);
    HeaderFieldList(std::initializer_list<HeaderFieldItem> fields)
        : HeaderFieldList(std::vector<HeaderFieldItem>(fields)) {}
    // Fields whose names and bodies are views of text (which the list keeps alive). Throws
    // std::bad_alloc.
    HeaderFieldList(SharedText text, std::vector<HeaderFieldView> fields);

    const std::vector<HeaderFieldView>& Items() const noexcept {
        return table_ ? table_->fields : kNoFields;
    }
    operator const std::vector<HeaderFieldView>&() const noexcept { return Items(); }

    const_iterator begin() const noexcept { return Items().begin(); }
    const_iterator end() const noexcept { return Items().end(); }
    std::size_t size() const noexcept { return Items().size(); }
    bool empty() const noexcept { return Items().empty(); }
    const HeaderFieldView& operator[](std::size_t i) const noexcept { return Items()[i]; }
    void clear() noexcept { table_.reset(); }

    const FieldGroups& Groups() const noexcept { return table_ ? table_->groups : kNoGroups; }
    const EntityContent& Content() const noexcept { return table_ ? table_->content : kNoContent; }

    // The body of occurrence n of the fields named name (letter case ignored); none when there
    // is no such field or it has no body.
    std::optional<std::string_view> Find(std::string_view name, uint32_t n) const noexcept;

    friend bool operator==(const HeaderFieldList& a, const HeaderFieldList& b) noexcept {
        return a.table_ == b.table_ || a.Items() == b.Items();
    }
    friend bool operator==(const HeaderFieldList& a,
                           const std::vector<HeaderFieldItem>& b) noexcept {
        const std::vector<HeaderFieldView>& fields = a.Items();
        if (fields.size() != b.size()) return false;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!(fields[i] == b[i])) return false;
        return true;
    }

private:
    struct Table {
        std::vector<HeaderFieldItem> owned; // the texts of fields given as items
        SharedText text;                    // the text of parsed fields
        std::vector<HeaderFieldView> fields;
        FieldGroups groups;
        EntityContent content;

        Table(std::vector<HeaderFieldItem> items, SharedText shared,
              std::vector<HeaderFieldView> views);
        std::optional<std::string_view> Nth(std::string_view name, uint32_t n) const noexcept;
    };
    static const std::vector<HeaderFieldView> kNoFields;
    static const FieldGroups kNoGroups;
    static const EntityContent kNoContent;

    std::shared_ptr<const Table> table_;
};

} // namespace velm
