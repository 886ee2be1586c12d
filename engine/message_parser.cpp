#include "message_parser.h"

#include "content_fields.h"
#include "header_scanner.h"
#include "large_buffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

namespace velm {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kCrLf = "\r\n";

bool IsIdentityEncoding(const MimeNode& node) noexcept {
    const std::string_view encoding = TransferEncoding(node);
    return EqualsIgnoringCase(encoding, "7bit") || EqualsIgnoringCase(encoding, "8bit") ||
           EqualsIgnoringCase(encoding, "binary");
}

// ParseHeaderField without the copies: the name and body of the field text, as views of it.
bool SplitHeaderField(std::string_view text, std::string_view& name,
                      std::string_view& body) noexcept {
    const std::size_t colon = text.find(':');
    if (colon == npos || colon == 0) return false;
    name = TrimSpaces(text.substr(0, colon));
    if (name.empty()) return false;
    body = text.substr(colon + 1);
    if (body.size() >= 2 && body.substr(body.size() - 2) == kCrLf) body.remove_suffix(2);
    if (!body.empty() && body.front() == ' ') body.remove_prefix(1);
    return true;
}

// The number of fields header can hold: the CR LF pairs that end a line not continued by a
// space or tab, and one for a last line without CR LF.
std::size_t FieldEnds(std::string_view header) noexcept {
    std::size_t ends = 0;
    for (std::size_t at = header.find('\n'); at != npos; at = header.find('\n', at + 1)) {
        const bool crlf = at > 0 && header[at - 1] == '\r';
        const bool continued =
            at + 1 < header.size() && (header[at + 1] == ' ' || header[at + 1] == '\t');
        if (crlf && !continued) ++ends;
    }
    return header.ends_with("\r\n") ? ends : ends + 1;
}

// Appends each field of header (a field ends at a CR LF not followed by a space or tab), as
// views of header.
void CutHeaderFields(std::string_view header, std::vector<HeaderFieldView>& fields) {
    fields.reserve(fields.size() + FieldEnds(header));
    PopulateReserved(fields);
    std::size_t start = 0;
    std::size_t from = 0;
    while (start < header.size()) {
        const std::size_t crlf = header.find(kCrLf, from);
        std::size_t end = header.size();
        if (crlf != npos) {
            const std::size_t next = crlf + 2;
            if (next < header.size() && (header[next] == ' ' || header[next] == '\t')) {
                from = next; // a folded continuation line
                continue;
            }
            end = next;
        }
        std::string_view name;
        std::string_view body;
        if (SplitHeaderField(header.substr(start, end - start), name, body))
            fields.push_back(HeaderFieldView{name, body});
        start = from = end;
    }
}

unsigned char FoldCase(char c) noexcept {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + 32) : u;
}

// Finds the delimiter lines of a body: CR LF followed by the delimiter, letter case ignored.
// A boundary may itself hold CR LF "--" (a quoted value can carry an escaped line break), so a
// naive search could compare the same bytes again at every candidate; this one is a
// Knuth-Morris-Pratt search and reads each byte of the body a bounded number of times.
class DelimiterSearch {
public:
    explicit DelimiterSearch(std::string_view delimiter) : pattern_("\r\n") {
        pattern_ += delimiter;
        for (char& c : pattern_)
            c = static_cast<char>(FoldCase(c));
        fallback_.assign(pattern_.size() + 1, 0);
        std::size_t k = 0;
        for (std::size_t q = 1; q < pattern_.size(); ++q) {
            while (k > 0 && pattern_[q] != pattern_[k])
                k = fallback_[k];
            if (pattern_[q] == pattern_[k]) ++k;
            fallback_[q + 1] = k;
        }
    }

    // The position of the CR LF before the first delimiter line at or after from; npos when
    // there is none.
    std::size_t Next(std::string_view body, std::size_t from) const noexcept {
        std::size_t k = 0;
        for (std::size_t i = from; i < body.size(); ++i) {
            if (k == 0) {
                // Outside a partial match only a CR can start one.
                i = body.find('\r', i);
                if (i == npos) return npos;
            }
            const auto c = static_cast<char>(FoldCase(body[i]));
            while (k > 0 && c != pattern_[k])
                k = fallback_[k];
            if (c == pattern_[k]) ++k;
            if (k == pattern_.size()) return i + 1 - pattern_.size();
        }
        return npos;
    }

private:
    std::string pattern_;
    std::vector<std::size_t> fallback_;
};

// The multipart delimiter of node ("--" + boundary) when node is a splittable multipart.
std::optional<std::string> MultipartDelimiter(const MimeNode& node) {
    if (!IsIdentityEncoding(node)) return std::nullopt;
    const MediaValue& media = node.headerFields.Content().contentType;
    if (!media.type || !EqualsIgnoringCase(*media.type, "multipart")) return std::nullopt;
    const auto boundary = FindParameter(media.parameters, "boundary");
    if (!boundary) return std::nullopt;
    return "--" + std::string(TrimRight(*boundary));
}

bool IsTextKind(int32_t kind) noexcept {
    return kind == kMediaNoContentType || kind == kMediaNoType || kind == kMediaText;
}

enum class Sort { kText, kAttachment, kEncapsulated };

// Where a top-level part of a multipart of media kind parentKind belongs.
Sort SortPart(const MimeNode& part, int32_t parentKind, bool haveText) {
    if (IsUnrecognisedEncoding(part)) return Sort::kAttachment;
    const int32_t c = MediaKind(part);
    const int32_t d = DispositionKind(part);
    const bool firstText = !haveText && d != kDispositionAttachment && d != kDispositionOther;
    const Sort textOrAttachment = firstText ? Sort::kText : Sort::kAttachment;
    switch (parentKind) {
    case kMediaAlternative:
        if (IsTextKind(c)) return Sort::kText;
        return c == kMediaMessage ? Sort::kEncapsulated : Sort::kAttachment;
    case kMediaDigest:
        if (c == kMediaNoContentType || c == kMediaNoType || c == kMediaMessage)
            return Sort::kEncapsulated;
        return c == kMediaText ? textOrAttachment : Sort::kAttachment;
    default:
        if (IsTextKind(c)) return textOrAttachment;
        return c == kMediaMessage ? Sort::kEncapsulated : Sort::kAttachment;
    }
}

void AddEntity(ParsedMessage& message, MimeNode entity, Sort sort) {
    const auto index = static_cast<int32_t>(message.entities.size());
    std::vector<int32_t>& list = sort == Sort::kText         ? message.textualBodies
                                 : sort == Sort::kAttachment ? message.attachments
                                                             : message.encapsulatedMessages;
    message.entities.push_back(std::move(entity));
    try {
        list.push_back(index);
    } catch (...) {
        message.entities.pop_back(); // every entity is in exactly one list
        throw;
    }
}

// The whole message as its one entity.
void AddWholeMessage(ParsedMessage& message, Sort sort) {
    AddEntity(message, message.node, sort);
}

// What the line at position is: kNone, or a delimiter or close delimiter line whose CR LF (or
// the end of the body) is at lineEnd. The delimiter (letter case ignored) may be followed by
// spaces and tabs only, the close delimiter's "--" likewise.
struct DelimiterLine {
    static constexpr int32_t kNone = 0, kDelimiter = 1, kClose = 2;
    int32_t kind = kNone;
    std::size_t lineEnd = npos;
};

DelimiterLine ReadDelimiterLine(std::string_view body, std::size_t position,
                                std::string_view delimiter) noexcept {
    if (position >= body.size() || body.size() - position < delimiter.size()) return {};
    if (!EqualsIgnoringCase(body.substr(position, delimiter.size()), delimiter)) return {};
    std::size_t at = position + delimiter.size();
    int32_t kind = DelimiterLine::kDelimiter;
    if (body.substr(at, 2) == "--") {
        kind = DelimiterLine::kClose;
        at += 2;
    }
    while (at < body.size() && (body[at] == ' ' || body[at] == '\t'))
        ++at;
    if (at < body.size() && body.substr(at, 2) != kCrLf) return {};
    return {kind, at};
}

// The CR LF before the first delimiter or close delimiter line at or after from; npos when
// there is none. Lines that only begin with the delimiter (a longer boundary) are passed over.
std::size_t NextDelimiterLine(const DelimiterSearch& search, std::string_view body,
                              std::size_t from, std::string_view delimiter) noexcept {
    for (std::size_t at = search.Next(body, from); at != npos; at = search.Next(body, at + 2)) {
        if (ReadDelimiterLine(body, at + 2, delimiter).kind != DelimiterLine::kNone) return at;
    }
    return npos;
}

// The positions of the CR LF before each delimiter line of body, in order, up to and including
// the first close delimiter: the part boundaries, found in one pass.
std::vector<std::size_t> DelimiterLines(const DelimiterSearch& search, std::string_view body,
                                        std::string_view delimiter) {
    std::vector<std::size_t> lines;
    for (std::size_t at = NextDelimiterLine(search, body, 0, delimiter); at != npos;
         at = NextDelimiterLine(search, body, at + 2, delimiter)) {
        lines.push_back(at);
        if (ReadDelimiterLine(body, at + 2, delimiter).kind == DelimiterLine::kClose) break;
    }
    return lines;
}

// -1, 0 or 1 as a sorts before, with or after b, letter case ignored.
int CompareIgnoringCase(std::string_view a, std::string_view b) noexcept {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = FoldCase(a[i]);
        const unsigned char y = FoldCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool IsSpaceOrTab(char c) noexcept {
    return c == ' ' || c == '\t';
}

// A delimiter the index can find: one line that does not end in a space or tab (the index drops
// those from the lines it holds). Others (a quoted boundary may hold any byte) are searched for.
bool IsIndexable(std::string_view delimiter) noexcept {
    return delimiter.find_first_of("\r\n") == npos && !delimiter.empty() &&
           !IsSpaceOrTab(delimiter.back());
}

} // namespace

// Every line of a text that begins with "--" after a CR LF (each may be a delimiter line), by
// content (letter case ignored, trailing spaces and tabs dropped) and then by position.
//
// Nested multiparts each lie inside the one above, and searching each one's body for its own
// delimiter would read the innermost bytes once per level: depth times size. The text is read
// once instead, and the delimiter lines of any multipart inside it are then two binary searches
// away. Parts end where a line ends (at a CR LF or the end of the text), so a line of the text
// that lies in a body is a line of that body too.
class DelimiterLineIndex {
public:
    // Reads nothing yet: the lines are found when first asked for.
    explicit DelimiterLineIndex(const SharedText& text) : text_(text) {}

    // Whether body is a slice of the indexed text.
    bool Covers(std::string_view body) const noexcept {
        const auto start = reinterpret_cast<std::uintptr_t>(text_.View().data());
        const auto at = reinterpret_cast<std::uintptr_t>(body.data());
        return at >= start && at - start <= text_.size() &&
               body.size() <= text_.size() - (at - start);
    }

    // The positions of the CR LF before each delimiter and close delimiter line of body, a
    // slice of the text (Covers), in order; delimiter must be IsIndexable.
    std::vector<std::size_t> Lines(std::string_view body, std::string_view delimiter) const {
        const std::size_t from = static_cast<std::size_t>(body.data() - text_.View().data());
        const std::size_t to = from + body.size();
        std::call_once(built_, [this] { Build(); });
        const Span open = Within(delimiter, from, to);
        const Span closing = Within(std::string(delimiter) + "--", from, to);
        std::vector<std::size_t> lines;
        lines.reserve(static_cast<std::size_t>((open.second - open.first) +
                                               (closing.second - closing.first)));
        auto a = open.first;
        auto b = closing.first;
        while (a != open.second || b != closing.second) {
            const bool takeOpen = b == closing.second || (a != open.second && a->crlf < b->crlf);
            lines.push_back((takeOpen ? a++ : b++)->crlf - from);
        }
        return lines;
    }

private:
    struct Line {
        std::size_t crlf;   // the CR LF before the line
        std::size_t length; // its length without the trailing spaces and tabs
    };
    using Span = std::pair<std::vector<Line>::const_iterator, std::vector<Line>::const_iterator>;

    // Once, however many entities share the index (Lines is const and may run in any thread).
    void Build() const {
        const std::string_view view = text_.View();
        std::vector<Line> lines;
        for (std::size_t at = view.find("\r\n--"); at != npos;) {
            std::size_t end = view.find(kCrLf, at + 2);
            if (end == npos) end = view.size();
            std::size_t last = end;
            while (last > at + 2 && IsSpaceOrTab(view[last - 1]))
                --last;
            lines.push_back(Line{at, last - at - 2});
            at = end == view.size() ? npos : view.find("\r\n--", end);
        }
        std::sort(lines.begin(), lines.end(), [this](const Line& a, const Line& b) {
            const int order = CompareIgnoringCase(Content(a), Content(b));
            return order != 0 ? order < 0 : a.crlf < b.crlf;
        });
        lines_ = std::move(lines);
    }

    std::string_view Content(const Line& line) const noexcept {
        return text_.View().substr(line.crlf + 2, line.length);
    }

    // The lines whose content is key, letter case ignored, with their CR LF in [from, to) and
    // the whole line before to.
    Span Within(std::string_view key, std::size_t from, std::size_t to) const {
        const auto before = [this, key](const Line& line, std::size_t position) {
            const int order = CompareIgnoringCase(Content(line), key);
            return order != 0 ? order < 0 : line.crlf < position;
        };
        auto first = std::lower_bound(lines_.begin(), lines_.end(), from, before);
        auto last = std::lower_bound(first, lines_.end(), to, before);
        // A line that starts in the body but runs past its end is not one of its lines.
        while (last != first && std::prev(last)->crlf + 2 + key.size() > to)
            --last;
        return {first, last};
    }

    SharedText text_; // keeps the buffer, so that no other text can take its addresses
    mutable std::once_flag built_;
    mutable std::vector<Line> lines_;
};

namespace {

// The CR LF before each delimiter line of node's body, in order: every one when complete is
// set, else up to the first close delimiter line (DelimiterLines). A multipart split from a
// text for the first time searches its own body, the cheapest for a single level, and leaves
// its parts an index of that body to share, read only if one of them is split in turn.
std::vector<std::size_t> PartBoundaries(MimeNode& node, const DelimiterSearch& search,
                                        std::string_view delimiter, bool& complete) {
    const std::string_view body = node.body->View();
    complete = IsIndexable(delimiter) && node.delimiterLines && node.delimiterLines->Covers(body);
    if (complete) return node.delimiterLines->Lines(body, delimiter);
    if (!node.delimiterLines || !node.delimiterLines->Covers(body))
        node.delimiterLines = std::make_shared<const DelimiterLineIndex>(*node.body);
    return DelimiterLines(search, body, delimiter);
}

// Calls add(part) with each part of node, split, in order, when node is a splittable
// multipart (the contract of SplitMultipart); returns 0 (before any part) when it is not.
// reserve(n) is told first how many parts there are at most, so that the list they go to
// grows once: moving a long list as it grows costs more than finding the boundaries first.
template <class Reserve, class Add>
int32_t ForEachPart(MimeNode& node, Reserve&& reserve, Add&& add) {
    const auto delimiter = MultipartDelimiter(node);
    if (!delimiter) return 0;
    if (!node.body || node.body->size() < 4) return 1;
    const SharedText shared = *node.body;
    const std::string_view body = shared.View();

    const DelimiterSearch search(*delimiter);
    bool complete = false;
    const std::vector<std::size_t> boundaries = PartBoundaries(node, search, *delimiter, complete);
    reserve(boundaries.size() + 1);
    // The first boundary at or after from (the next delimiter line's CR LF); npos when none.
    // Past the close delimiter that ended an incomplete list (rarely reached), the body is
    // searched.
    auto boundary = boundaries.begin();
    const auto next = [&](std::size_t from) {
        while (boundary != boundaries.end() && *boundary < from)
            ++boundary;
        if (boundary != boundaries.end()) return *boundary;
        return boundaries.empty() || complete
                   ? npos
                   : NextDelimiterLine(search, body, std::max(from, boundaries.back() + 2),
                                       *delimiter);
    };

    // The first delimiter line: at the very start, or after a CR LF. Lines before it are the
    // preamble.
    std::size_t line = 0;
    if (ReadDelimiterLine(body, 0, *delimiter).kind == DelimiterLine::kNone) {
        const std::size_t crlf = next(0);
        if (crlf == npos) return 1;
        line = crlf + 2;
    }
    for (;;) {
        const DelimiterLine found = ReadDelimiterLine(body, line, *delimiter);
        if (found.kind != DelimiterLine::kDelimiter) break;
        if (found.lineEnd + 2 >= body.size()) return 1;
        const std::size_t start = found.lineEnd + 2;
        const std::size_t end = next(start);
        MimeNode part;
        part.delimiterLines = node.delimiterLines;
        SetRawText(part, shared.Slice(start, (end == npos ? body.size() : end) - start));
        SplitEntity(part, false);
        add(std::move(part));
        if (end == npos) return 1;
        line = end + 2;
    }
    return 1; // the close delimiter; the epilogue after it is ignored
}

} // namespace

void SplitEntity(MimeNode& node, bool headerOnly) {
    node.body.reset();
    node.headerFields.clear();
    if (!node.rawText) return;
    const SharedText raw = std::move(*node.rawText);
    node.rawText.reset();
    const std::string_view text = raw.View();
    if (text.empty()) return;

    const std::size_t first = text.find_first_not_of(' ');
    if (first != npos && text.substr(first, 2) == kCrLf) {
        if (!headerOnly && first + 2 < text.size()) node.body = raw.Slice(first + 2);
        return;
    }
    std::string_view header = text;
    const std::size_t blank = text.find("\r\n\r\n");
    if (blank != npos && blank + 4 < text.size()) {
        header = text.substr(0, blank + 2);
        if (!headerOnly) node.body = raw.Slice(blank + 4);
    }
    std::vector<HeaderFieldView> fields;
    CutHeaderFields(header, fields);
    // The fields are views of the raw text, which the list shares.
    node.headerFields = HeaderFieldList(raw.Slice(0, header.size()), std::move(fields));
}

std::optional<HeaderFieldItem> ParseHeaderField(std::string_view text) {
    std::string_view name;
    std::string_view body;
    if (!SplitHeaderField(text, name, body)) return std::nullopt;
    return HeaderFieldItem{std::string(name), std::string(body)};
}

std::optional<std::string_view>
FindField(const MimeNode& node, std::optional<std::string_view> name, int32_t n) noexcept {
    if (!name) return std::nullopt;
    // |n| as an unsigned count, so that the most negative n does not overflow.
    return node.headerFields.Find(*name,
                                  n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n));
}

std::string_view TransferEncoding(const MimeNode& node) noexcept {
    const auto& encoding = node.headerFields.Content().encoding;
    return encoding ? std::string_view(*encoding) : std::string_view("7bit");
}

bool HasTransferEncoding(const MimeNode& node, std::string_view encoding) noexcept {
    return EqualsIgnoringCase(TransferEncoding(node), encoding);
}

bool IsUnrecognisedEncoding(const MimeNode& node) noexcept {
    const std::string_view encoding = TransferEncoding(node);
    for (const std::string_view known : {"7bit", "8bit", "binary", "quoted-printable", "base64"}) {
        if (EqualsIgnoringCase(encoding, known)) return false;
    }
    return true;
}

int32_t MediaKind(const MimeNode& node) noexcept {
    const EntityContent& content = node.headerFields.Content();
    if (!content.hasContentType) return kMediaNoContentType;
    const MediaValue& media = content.contentType;
    if (!media.type) return kMediaNoType;
    const std::string_view type = *media.type;
    if (EqualsIgnoringCase(type, "text")) return kMediaText;
    for (const std::string_view discrete : {"image", "audio", "video", "application"}) {
        if (EqualsIgnoringCase(type, discrete)) return kMediaDiscrete;
    }
    if (EqualsIgnoringCase(type, "message")) return kMediaMessage;
    if (!EqualsIgnoringCase(type, "multipart")) return kMediaOther;
    if (media.subtype && EqualsIgnoringCase(*media.subtype, "alternative"))
        return kMediaAlternative;
    if (media.subtype && EqualsIgnoringCase(*media.subtype, "digest")) return kMediaDigest;
    return kMediaMultipart;
}

int32_t DispositionKind(const MimeNode& node) noexcept {
    const EntityContent& content = node.headerFields.Content();
    if (!content.hasDisposition) return kDispositionNone;
    const DispositionValue& disposition = content.disposition;
    if (!disposition.dispositionType) return kDispositionNoType;
    if (EqualsIgnoringCase(*disposition.dispositionType, "inline")) return kDispositionInline;
    if (EqualsIgnoringCase(*disposition.dispositionType, "attachment"))
        return kDispositionAttachment;
    return kDispositionOther;
}

int32_t SplitMultipart(MimeNode& node, std::vector<MimeNode>& children, bool split) {
    children.clear();
    if (split) SplitEntity(node, false);
    return ForEachPart(
        node,
        [&](std::size_t parts) {
            children.reserve(parts);
            PopulateReserved(children);
        },
        [&](MimeNode&& part) { children.push_back(std::move(part)); });
}

int32_t MatchDelimiter(std::string_view body, std::size_t position,
                       std::string_view delimiter) noexcept {
    return ReadDelimiterLine(body, position, delimiter).kind;
}

void AnalyzeMessage(ParsedMessage& message, bool split) {
    message.entities.clear();
    message.textualBodies.clear();
    message.attachments.clear();
    message.encapsulatedMessages.clear();
    for (AddressField& field : message.addressFields)
        field = AddressField{};
    if (split) {
        message.text = message.node.rawText;
        SplitEntity(message.node, false);
    }

    for (std::size_t k = 0; k < kAddressFieldNames.size(); ++k) {
        AddressField& field = message.addressFields[k];
        if (const auto body = FindField(message.node, kAddressFieldNames[k]))
            field.sourceText = std::string(*body);
        ParseAddressList(field);
    }
    if (!message.node.body) return;

    const int32_t t = MediaKind(message.node);
    if (IsUnrecognisedEncoding(message.node)) {
        AddWholeMessage(message, Sort::kAttachment);
    } else if (IsTextKind(t)) {
        const int32_t d = DispositionKind(message.node);
        const bool attached = d == kDispositionAttachment || d == kDispositionOther;
        AddWholeMessage(message, attached ? Sort::kAttachment : Sort::kText);
    } else if (t == kMediaMessage) {
        AddWholeMessage(message, Sort::kEncapsulated);
    } else if (t == kMediaMultipart || t == kMediaAlternative || t == kMediaDigest) {
        // Each part is sorted as soon as it is split, while its fields are at hand.
        const int32_t splittable = ForEachPart(
            message.node,
            [&](std::size_t parts) {
                message.entities.reserve(parts);
                PopulateReserved(message.entities);
            },
            [&](MimeNode&& part) {
                const Sort sort = SortPart(part, t, !message.textualBodies.empty());
                AddEntity(message, std::move(part), sort);
            });
        if (splittable == 0) AddWholeMessage(message, Sort::kAttachment);
    } else {
        AddWholeMessage(message, Sort::kAttachment);
    }
    message.node.body.reset();
}

} // namespace velm
