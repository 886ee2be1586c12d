/*
 * Replaces a node's raw text by copy, by move or by sharing; only the copying form turns
 * std::bad_alloc into a result code.
 */
#include "mime_node.h"

#include <new>

namespace velm {

int32_t SetRawText(MimeNode& node, std::optional<std::string_view> text) noexcept {
    try {
        // The copy is complete before the assignment, so a failed allocation leaves the old raw
        // text in place.
        node.rawText =
            text ? std::optional<SharedText>(SharedText(std::string(*text))) : std::nullopt;
        return 1;
    } catch (const std::bad_alloc&) {
        node.lastResult = EML_ERROR_ALLOC_MEMORY_FAILED;
        return 0;
    }
}

void SetRawText(MimeNode& node, std::string&& text) {
    node.rawText = SharedText(std::move(text));
}

void SetRawText(MimeNode& node, const SharedText& text) noexcept {
    node.rawText = text;
}

} // namespace velm
