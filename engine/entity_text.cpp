/*
 * Turns an entity's body into UTF-8 text for two exported queries. The copying query converts on
 * each call through Utf8TextOf and hands the result to the caller's buffer, while the view query
 * lends bytes it gets from the handle's EntityIndex. Both treat a missing body as success and an
 * unrecognised transfer encoding as failure.
 */
#include "entity_text.h"

#include "charset_conversion.h"
#include "content_fields.h"
#include "entity_guard.h"
#include "entity_index.h"
#include "entity_queries.h"
#include "message_parser.h"
#include "text_rule.h"

#include <velm/mail_reading.h>

namespace velm {

int32_t Utf8TextOf(const MimeNode& node, std::optional<std::string>& text) {
    // Cleared first, so a failure and a missing body both leave none; only the result tells them
    // apart.
    text.reset();
    if (!node.Body()) return EML_SUCCESS;
    if (IsUnrecognisedEncoding(node)) return EML_ERROR_FAILED;
    const auto charset = FindParameter(ParsedContentType(node).parameters, "charset");
    std::string converted = ConvertToUtf8(DecodedBytes(node), charset.value_or("us-ascii"));
    // Cutting before the conversion would break UTF-16: "A" is the bytes 41 00 there in
    // little-endian order.
    if (const std::size_t nul = converted.find('\0'); nul != std::string::npos)
        converted.resize(nul);
    text = std::move(converted);
    return EML_SUCCESS;
}

} // namespace velm

VELM_API int32_t EmlEntityGetUtf8Text(EmlHandle* handle, char* buffer, int32_t* size) {
    return velm::BodyTextQuery(handle, size, [&](velm::MimeNode& node) -> int32_t {
        std::optional<std::string> text;
        const int32_t result = velm::Utf8TextOf(node, text);
        if (result < 0) return result;
        velm::ReturnText(text, buffer, size);
        return EML_SUCCESS;
    });
}

VELM_API int32_t EmlEntityViewUtf8Text(EmlHandle* handle, const char** bytes, int32_t* length) {
    auto* node = velm::HandleAs<velm::MimeNode>(handle);
    if (node == nullptr) return EML_ERROR_INVALID_HANDLE;
    // The handle is checked first because this error is recorded in the node.
    if (bytes == nullptr || length == nullptr)
        return velm::Record(node->lastResult, EML_ERROR_INVALID_PARAMETER);
    // Tested before the encoding, so an entity without a body gives an empty view even if its
    // encoding is unrecognised.
    if (!node->Body()) return velm::Lend(node->lastResult, {}, bytes, length);
    if (velm::IsUnrecognisedEncoding(*node))
        return velm::Record(node->lastResult, EML_ERROR_FAILED);
    velm::EntityIndex* index = velm::IndexOf(handle);
    if (index == nullptr) return velm::Record(node->lastResult, EML_ERROR_FAILED);
    return velm::GuardedRecord(node->lastResult, [&]() -> int32_t {
        return velm::Lend(node->lastResult, index->LentUtf8(*node), bytes, length);
    });
}
