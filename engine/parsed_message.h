// A parsed message: its own node, its entities sorted into three index lists, and its six
// address fields.
#pragma once

#include "address_parser.h"
#include "handle.h"
#include "mime_node.h"
#include "shared_text.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velm {

// The address fields of a message, in the order of their AddressKind values 1 to 6.
inline constexpr std::array<std::string_view, 6> kAddressFieldNames = {"From", "Sender", "Reply-To",
                                                                       "To",   "Cc",     "Bcc"};

struct ParsedMessage : HandleObject {
    static constexpr int32_t kKind = EML_HANDLE_PARSED_MESSAGE;

    // The message itself: raw text, header fields, body (dropped once analysed), LastResult.
    MimeNode node;
    // The message itself when it is single-part, else its top-level parts in order.
    std::vector<MimeNode> entities;
    // Indices into entities; each entity is in exactly one list, each list in entity order.
    std::vector<int32_t> textualBodies;
    std::vector<int32_t> attachments;
    std::vector<int32_t> encapsulatedMessages;
    // The text the message was parsed from, as received or read (absent for none). It shares
    // the buffer that the header fields and bodies are views of, so keeping it costs nothing.
    std::optional<SharedText> text;
    // From, Sender, Reply-To, To, Cc, Bcc (index = AddressKind - 1).
    std::array<AddressField, 6> addressFields;

    // The field of AddressKind kind (1 From ... 6 Bcc); null for any other kind.
    AddressField* AddressFieldOf(int32_t kind) noexcept {
        return kind >= 1 && kind <= 6 ? &addressFields[kind - 1] : nullptr;
    }
    const AddressField* AddressFieldOf(int32_t kind) const noexcept {
        return kind >= 1 && kind <= 6 ? &addressFields[kind - 1] : nullptr;
    }

    int32_t& lastResult() noexcept { return node.lastResult; }
};

} // namespace velm
