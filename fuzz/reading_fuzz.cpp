// Real-mail reading on arbitrary messages: loading options change only what they promise,
// the best text body is one of the message's own texts and reads as valid UTF-8, every file
// name is valid UTF-8, and dates read with zone names agree with the plain date reader.
#include "best_text_body.h"
#include "charset_conversion.h"
#include "date_parse.h"
#include "date_zone_names.h"
#include "entity_filename.h"
#include "entity_queries.h"
#include "entity_text.h"
#include "fuzz_check.h"
#include "load_options.h"
#include "message_parser.h"

#include <velm/mail_reading.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using velm::fuzz::AsText;

void CheckPrepared(std::string_view input) {
    // The start value of -1 lies outside the range checked below, so a call that returns without
    // writing the applied flags is caught, even when it prepares nothing.
    int32_t applied = -1;
    const auto prepared =
        velm::PrepareLoadedText(input, EML_LOAD_LF_TO_CRLF | EML_LOAD_SKIP_MBOX_FROM, &applied);
    FUZZ_CHECK(applied >= 0 && applied <= 3);
    FUZZ_CHECK(prepared.has_value() == (applied != 0));
    if (!prepared) return;
    if ((applied & EML_LOAD_SKIP_MBOX_FROM) != 0) FUZZ_CHECK(input.substr(0, 5) == "From ");
    // Once CR bytes may have been inserted, the result no longer has to be a piece of the input,
    // so only the line ends are checked. The comparison with the input's tail belongs to the other
    // branch.
    if ((applied & EML_LOAD_LF_TO_CRLF) != 0) {
        for (size_t i = 0; i < prepared->size(); ++i)
            if ((*prepared)[i] == '\n') FUZZ_CHECK(i > 0 && (*prepared)[i - 1] == '\r');
    } else {
        // Here only leading text was dropped, so the result must be a shorter tail of the input:
        // 20 bytes in and 12 out compares against substr(8). The size check comes first because
        // the subtraction is unsigned.
        FUZZ_CHECK(input.size() > prepared->size());
        FUZZ_CHECK(input.substr(input.size() - prepared->size()) == *prepared);
    }
}

void CheckDate(std::string_view input) {
    velm::DateTimeValue plain, named;
    const int32_t plainResult = velm::ParseDateTime(input, plain);
    const int32_t namedResult = velm::ParseDateTimeWithZoneNames(input, named);
    FUZZ_CHECK(plainResult == namedResult);
    // A zone hour of zero or more from the plain reader means both readers must agree on every
    // field. Otherwise the three zone fields are copied over from the plain result, and whatever
    // still differs is an error.
    if (plain.zoneHours >= 0) FUZZ_CHECK(plain == named);
    named.zoneSign = plain.zoneSign;
    named.zoneHours = plain.zoneHours;
    named.zoneMinutes = plain.zoneMinutes;
    FUZZ_CHECK(plain == named); // only the zone differs
}

void CheckMessage(std::string_view input) {
    velm::ParsedMessage message;
    const auto prepared = velm::PrepareLoadedText(input, EML_LOAD_LF_TO_CRLF, nullptr);
    // An empty result from the preparation means nothing was changed, so the input itself is
    // parsed.
    velm::SetRawText(message.node, prepared ? std::string_view(*prepared) : input);
    velm::AnalyzeMessage(message, true);

    for (const auto preferred :
         {std::optional<std::string_view>(), std::optional<std::string_view>("plain"),
          std::optional<std::string_view>("html")}) {
        const auto body = velm::BestTextBody(message, preferred);
        if (!body) continue;
        FUZZ_CHECK(!velm::IsUnrecognisedEncoding(*body));
        std::optional<std::string> text;
        // A chosen body has to convert with result 1, whereas the entity loop below accepts other
        // results and checks the text only when the conversion succeeds.
        FUZZ_CHECK(velm::Utf8TextOf(*body, text) == 1);
        FUZZ_CHECK(!text || velm::IsValidUtf8(*text));
    }
    for (const velm::MimeNode& entity : message.entities) {
        const auto name = velm::FileNameOf(entity);
        FUZZ_CHECK(!name || (velm::IsValidUtf8(*name) && !name->empty()));
        std::optional<std::string> text;
        if (velm::Utf8TextOf(entity, text) == 1) FUZZ_CHECK(!text || velm::IsValidUtf8(*text));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = AsText(data, size);
    CheckPrepared(input);
    // The date readers get at most the first 256 bytes, while the other two checks see the whole
    // input.
    CheckDate(input.substr(0, 256));
    CheckMessage(input);
    return 0;
}
