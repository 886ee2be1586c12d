/*
 * Looks for a name in Content-Disposition first and in Content-Type only if that gives none,
 * trying within each field the RFC 2231 form before the plain one. A candidate that is empty, or
 * becomes empty when cut at its first NUL, counts as missing and the search goes on. The exported
 * query runs this search inside the shared entity guard, which checks the handle and the size
 * first.
 */
#include "entity_filename.h"

#include "charset_conversion.h"
#include "encoded_words.h"
#include "entity_guard.h"
#include "entity_queries.h"
#include "extended_parameters.h"
#include "text_rule.h"

#include <velm/mail_reading.h>

namespace velm {
namespace {

std::string CutAtNul(std::string text) {
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

// The name that parameter name of list gives, or none.
std::optional<std::string> NameFrom(const std::vector<FieldParameter>& list,
                                    std::string_view name) {
    // With filename*=utf-8''%00a and filename=b.txt the cut leaves nothing of the extended value,
    // so the result is b.txt.
    if (auto extended = ExtendedParameterValue(list, name)) {
        std::string text = CutAtNul(std::move(*extended));
        if (!text.empty()) return text;
    }
    const auto plain = FindParameter(list, name);
    if (!plain || plain->empty()) return std::nullopt;
    // The fallback first: it changes no ASCII byte, so the encoded words stay readable.
    std::string text = CutAtNul(DecodeEncodedWords(ConvertToUtf8(*plain, "us-ascii")));
    if (text.empty()) return std::nullopt;
    return text;
}

} // namespace

std::optional<std::string> FileNameOf(const MimeNode& node) {
    if (auto name = NameFrom(ParsedDisposition(node).parameters, "filename")) return name;
    return NameFrom(ParsedContentType(node).parameters, "name");
}

} // namespace velm

VELM_API int32_t EmlEntityGetFileName(EmlHandle* handle, char* buffer, int32_t* size) {
    return velm::EntityTextQuery(handle, size, [&](velm::MimeNode& node) -> int32_t {
        velm::ReturnText(velm::FileNameOf(node), buffer, size);
        return EML_SUCCESS;
    });
}
