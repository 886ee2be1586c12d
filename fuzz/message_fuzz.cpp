// Whole messages on arbitrary bytes: the text is analysed, every query walks the result (down
// into entities and encapsulated messages to a bounded depth), then the message is written
// back and parsed again; the rewritten text must read back to itself.
#include "entity_queries.h"
#include "fuzz_check.h"
#include "handle.h"
#include "message_file.h"
#include "message_parser.h"
#include "parsed_message.h"

#include <velm/query.h>
#include <velm/velm.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velm::fuzz::AsText;

// Depth of entities and encapsulated messages walked, and the items walked per list: enough to
// reach every kind of nesting, short of letting one input take seconds.
constexpr int kMaxDepth = 4;
constexpr int32_t kMaxItems = 8;

// Asks a text query for its size, then fetches into exactly that much and checks the text rule:
// the size needed covers the text and its NUL, and nothing is written past the NUL.
template <class Query> void CheckText(Query query) {
    int32_t size = 0;
    if (query(nullptr, &size) != 1) return;
    FUZZ_CHECK(size >= 1);
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '#');
    int32_t capacity = size;
    if (query(buffer.data(), &capacity) != 1) return;
    FUZZ_CHECK(capacity >= 0 && capacity < size);
    FUZZ_CHECK(buffer[static_cast<size_t>(capacity)] == '\0');
    FUZZ_CHECK(buffer[static_cast<size_t>(size)] == '#');
}

struct HandleOwner {
    EmlHandle* handle = nullptr;
    ~HandleOwner() { EmlHandleDestroy(&handle); }
};

void WalkEntity(EmlHandle* entity, int depth);
void WalkMessage(EmlHandle* message, int depth);

void WalkFields(EmlHandle* node) {
    int32_t count = 0;
    if (EmlMsgGetHeaderFieldCount(node, &count) == 1) {
        FUZZ_CHECK(count >= 0);
        for (int32_t i = 0; i < count && i < kMaxItems; ++i) {
            for (int32_t occurrence = 0; occurrence < 2; ++occurrence) {
                int32_t nameSize = 0, bodySize = 0;
                FUZZ_CHECK(EmlMsgGetHeaderField(node, i, nullptr, &nameSize, nullptr, &bodySize,
                                                occurrence) == 1);
                std::vector<char> name(static_cast<size_t>(nameSize)),
                    body(static_cast<size_t>(bodySize));
                FUZZ_CHECK(EmlMsgGetHeaderField(node, i, name.data(), &nameSize, body.data(),
                                                &bodySize, occurrence) == 1);
            }
        }
    }
    CheckText([&](char* b, int32_t* s) { return EmlEntityGetContentType(node, b, s); });
    CheckText([&](char* b, int32_t* s) { return EmlEntityGetContentSubtype(node, b, s); });
    for (const char* name : {"boundary", "charset", "name", static_cast<const char*>(nullptr)})
        CheckText(
            [&](char* b, int32_t* s) { return EmlEntityGetContentParameter(node, name, b, s); });
    CheckText([&](char* b, int32_t* s) { return EmlEntityGetDescription(node, b, s); });
    CheckText([&](char* b, int32_t* s) { return EmlEntityGetEncoding(node, b, s); });
    CheckText([&](char* b, int32_t* s) { return EmlEntityGetDispositionType(node, b, s); });
    for (const char* name : {"filename", "size"})
        CheckText([&](char* b, int32_t* s) {
            return EmlEntityGetDispositionParameter(node, name, b, s);
        });
    CheckText([&](char* b, int32_t* s) { return EmlEntityGetContentId(node, b, s); });
}

void WalkChildren(EmlHandle* node, int depth) {
    int32_t count = 0;
    if (EmlMsgGetEntityCount(node, &count) != 1) return;
    FUZZ_CHECK(count >= 0);
    for (int32_t i = 0; i < count && i < kMaxItems; ++i) {
        HandleOwner child;
        FUZZ_CHECK(EmlMsgGetEntity(node, &child.handle, i) == 1);
        WalkEntity(child.handle, depth + 1);
    }
    HandleOwner none;
    FUZZ_CHECK(EmlMsgGetEntity(node, &none.handle, count) == -14 && none.handle == nullptr);
}

void WalkEntity(EmlHandle* entity, int depth) {
    WalkFields(entity);
    CheckText([&](char* b, int32_t* s) { return EmlEntityGetRawBody(entity, b, s); });
    int32_t size = 0;
    if (EmlEntityGetDecodedBody(entity, nullptr, &size) == 1) {
        FUZZ_CHECK(size >= 0);
        std::vector<char> bytes(static_cast<size_t>(size) + 1, '#');
        int32_t capacity = size;
        FUZZ_CHECK(EmlEntityGetDecodedBody(entity, bytes.data(), &capacity) == 1);
        FUZZ_CHECK(capacity == size && bytes[static_cast<size_t>(size)] == '#');
    }
    // What the view dialog reads: the file name made safe to use, and the body as text.
    const velm::MimeNode& node = *velm::EntityNodeOf(entity);
    if (const auto name = velm::DispositionParameter(node, "filename", true))
        FUZZ_CHECK(name->find_first_of("\\/:*?\"<>|") == std::string::npos);
    std::optional<std::string> text;
    (void)velm::DecodedText(node, text);
    if (depth < kMaxDepth) WalkChildren(entity, depth);
}

void WalkMailboxes(EmlHandle* message) {
    for (int32_t kind = 0; kind <= 7; ++kind) {
        for (int32_t withGroups = 0; withGroups < 2; ++withGroups) {
            int32_t count = 0;
            const int32_t result = EmlMsgGetMailboxCount(message, kind, withGroups, &count);
            FUZZ_CHECK(result == ((kind >= 1 && kind <= 6) ? 1 : -14));
            if (result != 1) continue;
            for (int32_t i = 0; i < count && i < kMaxItems; ++i) {
                EmlMailboxPair* pair = nullptr;
                FUZZ_CHECK(EmlMsgGetMailbox(message, kind, withGroups, i, &pair) == 1);
                FUZZ_CHECK(pair != nullptr && pair->address != nullptr);
                EmlMsgFreeMailboxes(&pair, 1);
            }
            EmlMailboxPair* pair = nullptr;
            FUZZ_CHECK(EmlMsgGetMailbox(message, kind, withGroups, count, &pair) == -14);
        }
    }
}

void WalkGroups(EmlHandle* message) {
    for (int32_t kind = 1; kind <= 6; ++kind) {
        int32_t count = 0;
        const int32_t result = EmlMsgGetGroupCount(message, kind, &count);
        FUZZ_CHECK(result == (kind >= 3 ? 1 : -14));
        if (result != 1) continue;
        for (int32_t j = 0; j < count && j < kMaxItems; ++j) {
            CheckText(
                [&](char* b, int32_t* s) { return EmlMsgGetGroupName(message, kind, j, b, s); });
            EmlMailboxPair* members = nullptr;
            int32_t found = -1;
            FUZZ_CHECK(EmlMsgGetGroupMembers(message, kind, j, &members, &found) == 1);
            FUZZ_CHECK(found >= 0 && (found == 0) == (members == nullptr));
            EmlMsgFreeMailboxes(&members, found);
        }
        int32_t size = 0;
        FUZZ_CHECK(EmlMsgGetGroupName(message, kind, count, nullptr, &size) == -14);
    }
}

void WalkBodies(EmlHandle* message) {
    // Every DATEOPTIONS value is the date target's work; here the shortest and longest forms.
    for (const int32_t options : {0, 1, 30}) { // default, no time, all but no time
        int32_t size = 0;
        const int32_t result = EmlMsgGetDate(message, nullptr, &size, options);
        FUZZ_CHECK(result == 1 || result == -5);
        if (result == 1)
            CheckText([&](char* b, int32_t* s) { return EmlMsgGetDate(message, b, s, options); });
    }
    CheckText([&](char* b, int32_t* s) { return EmlMsgGetSubject(message, b, s); });
    struct Preference {
        int32_t format;
        const char* other;
    };
    for (const Preference& p :
         {Preference{0, nullptr}, Preference{FORMAT_PLAIN, nullptr},
          Preference{FORMAT_HTML, nullptr}, Preference{FORMAT_OTHER, "enriched"},
          Preference{FORMAT_OTHER, nullptr}}) {
        CheckText([&](char* b, int32_t* s) {
            return EmlMsgGetTextualBody(message, b, s, p.format, p.other);
        });
        CheckText([&](char* b, int32_t* s) {
            return EmlMsgGetTextualBodyFormat(message, b, s, p.format, p.other);
        });
        CheckText([&](char* b, int32_t* s) {
            return EmlMsgGetTextualBodyCharSet(message, b, s, p.format, p.other);
        });
    }
}

void WalkMessage(EmlHandle* message, int depth) {
    WalkMailboxes(message);
    WalkGroups(message);
    WalkBodies(message);
    WalkFields(message);
    int32_t count = 0;
    FUZZ_CHECK(EmlMsgGetAttachmentCount(message, &count) == 1 && count >= 0);
    for (int32_t i = 0; i < count && i < kMaxItems; ++i) {
        HandleOwner attachment;
        FUZZ_CHECK(EmlMsgGetAttachment(message, &attachment.handle, i) == 1);
        WalkEntity(attachment.handle, depth + 1);
    }
    FUZZ_CHECK(EmlMsgGetEncapsulatedCount(message, &count) == 1 && count >= 0);
    for (int32_t i = 0; i < count && i < kMaxItems && depth < kMaxDepth; ++i) {
        HandleOwner inner;
        FUZZ_CHECK(EmlMsgGetEncapsulatedMessage(message, &inner.handle, i) == 1);
        WalkMessage(inner.handle, depth + 1);
    }
    if (depth < kMaxDepth) WalkChildren(message, depth);
}

// Each entity sits in exactly one index list, each list in entity order.
void CheckSorting(const velm::ParsedMessage& message) {
    const auto entities = static_cast<int32_t>(message.entities.size());
    FUZZ_CHECK(message.textualBodies.size() + message.attachments.size() +
                   message.encapsulatedMessages.size() ==
               message.entities.size());
    for (const auto* list :
         {&message.textualBodies, &message.attachments, &message.encapsulatedMessages}) {
        int32_t previous = -1;
        for (const int32_t index : *list) {
            FUZZ_CHECK(index > previous && index < entities);
            previous = index;
        }
    }
}

// A name that spans a folded line ("X\r\n Y: z") is kept as written, but cannot be written
// back on one line; the round trip is promised only for messages without such a name.
bool HasFoldedName(const velm::MimeNode& node) {
    for (const auto& field : node.headerFields)
        if (field.name.find("\r\n") != std::string::npos) return true;
    return false;
}

bool AnyFoldedName(const velm::ParsedMessage& message) {
    if (HasFoldedName(message.node)) return true;
    for (const auto& entity : message.entities)
        if (HasFoldedName(entity)) return true;
    return false;
}

std::unique_ptr<velm::ParsedMessage> Parse(std::string text) {
    auto message = std::make_unique<velm::ParsedMessage>();
    velm::SetRawText(message->node, std::move(text));
    velm::AnalyzeMessage(*message, true);
    return message;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto message = Parse(std::string(AsText(data, size)));
    CheckSorting(*message);
    const std::string rewritten = velm::SerializeMessage(*message);
    const bool foldedName = AnyFoldedName(*message);
    const auto fields = message->node.headerFields;

    HandleOwner owner;
    owner.handle = velm::NewHandle(std::move(message));
    WalkMessage(owner.handle, 0);

    // Written back once, the text is in the form the serializer keeps: it reads back to itself.
    if (foldedName) return 0;
    auto again = Parse(rewritten);
    FUZZ_CHECK(again->node.headerFields == fields);
    FUZZ_CHECK(velm::SerializeMessage(*again) == rewritten);
    return 0;
}
