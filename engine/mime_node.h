// One MIME entity of a parsed message: header fields and body, split from its raw text.
#pragma once

#include "handle.h"
#include "header_field_list.h"
#include "mail_items.h"
#include "shared_text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

class DelimiterLineIndex;

// An entity. Copying one is cheap and independent: header fields, raw text and body share
// their immutable tables and buffers, so a copy stays valid after its source is destroyed.
struct MimeNode : HandleObject {
    static constexpr int32_t kKind = EML_HANDLE_MIME_NODE;

    // The entity's text before splitting; absent after SplitEntity.
    std::optional<SharedText> rawText;
    // In the order of the text; names may repeat. Parsed bodies are always present.
    HeaderFieldList headerFields;
    // The text after the empty line that ends the header; absent when there is none.
    std::optional<SharedText> body;
    // The candidate delimiter lines of the text this entity was split from, shared with the
    // entities split from it, so that nested multiparts are found in one reading of the text
    // (message_parser.cpp); null until a multipart is split.
    std::shared_ptr<const DelimiterLineIndex> delimiterLines;
    // The result of the last failed query on this node; 1 initially.
    int32_t lastResult = EML_SUCCESS;

    std::optional<std::string_view> RawText() const noexcept { return ViewOf(rawText); }
    std::optional<std::string_view> Body() const noexcept { return ViewOf(body); }

    // Sets the body to a copy of text (absent for none). Throws std::bad_alloc.
    void SetBody(std::optional<std::string_view> text) {
        body = text ? std::optional<SharedText>(SharedText(std::string(*text))) : std::nullopt;
    }

private:
    static std::optional<std::string_view> ViewOf(const std::optional<SharedText>& text) noexcept {
        return text ? std::optional<std::string_view>(text->View()) : std::nullopt;
    }
};

// The raw text becomes a copy of text (absent for none). Returns 1; when memory runs out,
// LastResult -1 and 0.
int32_t SetRawText(MimeNode& node, std::optional<std::string_view> text) noexcept;

// The raw text takes text over without copying it (a file just read, a received message).
void SetRawText(MimeNode& node, std::string&& text);

// The raw text shares text's buffer (the body of an encapsulated message).
void SetRawText(MimeNode& node, const SharedText& text) noexcept;

} // namespace velm
