// Whole messages on arbitrary bytes: the text is analysed, its structure is walked (entities
// split down to a bounded depth, each entity's fields read), then the message is written back
// and parsed again; the rewritten text must read back to itself.
#include "fuzz_check.h"
#include "message_file.h"
#include "message_parser.h"
#include "parsed_message.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velm::fuzz::AsText;

// Depth of nested multiparts walked, and the parts walked per level: enough to reach every
// kind of nesting, short of letting one input take seconds.
constexpr int kMaxDepth = 4;
constexpr size_t kMaxItems = 8;

void WalkNode(velm::MimeNode& node, int depth) {
    const int32_t media = velm::MediaKind(node);
    FUZZ_CHECK(media >= velm::kMediaNoContentType && media <= velm::kMediaOther);
    const int32_t disposition = velm::DispositionKind(node);
    FUZZ_CHECK(disposition >= velm::kDispositionNone && disposition <= velm::kDispositionOther);
    (void)velm::TransferEncoding(node);
    (void)velm::IsUnrecognisedEncoding(node);
    for (const char* name : {"Content-Type", "Subject", "Date", "From"})
        for (int32_t n = -1; n <= 1; ++n)
            (void)velm::FindField(node, name, n);
    if (depth >= kMaxDepth) return;
    velm::MimeNode copy = node;
    std::vector<velm::MimeNode> children;
    const int32_t split = velm::SplitMultipart(copy, children, false);
    FUZZ_CHECK(split == 1 || children.empty());
    for (size_t i = 0; i < children.size() && i < kMaxItems; ++i) {
        velm::MimeNode child = children[i];
        velm::SplitEntity(child, false);
        WalkNode(child, depth + 1);
    }
}

void WalkMessage(velm::ParsedMessage& message) {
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
    for (size_t i = 0; i < message.entities.size() && i < kMaxItems; ++i)
        WalkNode(message.entities[i], 1);
    for (const auto& field : message.addressFields)
        for (const auto& mailbox : field.mailboxes)
            FUZZ_CHECK(velm::HasContent(mailbox));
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

velm::ParsedMessage Parse(std::string text) {
    velm::ParsedMessage message;
    velm::SetRawText(message.node, std::move(text));
    velm::AnalyzeMessage(message, true);
    return message;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velm::ParsedMessage message = Parse(std::string(AsText(data, size)));
    WalkMessage(message);
    const std::string rewritten = velm::SerializeMessage(message);

    // Written back once, the text is in the form the serializer keeps: it reads back to itself.
    if (AnyFoldedName(message)) return 0;
    velm::ParsedMessage again = Parse(rewritten);
    FUZZ_CHECK(again.node.headerFields == message.node.headerFields);
    FUZZ_CHECK(velm::SerializeMessage(again) == rewritten);
    return 0;
}
