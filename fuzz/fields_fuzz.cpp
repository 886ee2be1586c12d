// The header scanner and the field parsers on arbitrary bytes: each operation accepts any text,
// never grows it where it only deletes, and what the parsers keep has the promised shape.
#include "address_parser.h"
#include "content_fields.h"
#include "fuzz_check.h"
#include "header_scanner.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velm::fuzz::AsText;

// How far the per-index probes go: enough to meet every kind of character, short of making the
// target quadratic on long inputs.
constexpr int32_t kProbedIndices = 64;

// Looks at spaces only, so a tab at either end passes. The empty test comes first because front()
// and back() need at least one byte.
bool IsTrimmed(std::string_view text) {
    return text.empty() || (text.front() != ' ' && text.back() != ' ');
}

// A display name is either absent or has text: a parser that stored an empty one would fail here.
void CheckMailbox(const velm::MailboxItem& mailbox) {
    FUZZ_CHECK(velm::HasContent(mailbox));
    FUZZ_CHECK(IsTrimmed(mailbox.address));
    if (mailbox.displayName) {
        FUZZ_CHECK(!mailbox.displayName->empty());
        FUZZ_CHECK(IsTrimmed(*mailbox.displayName));
    }
}

void CheckScanner(std::string_view input) {
    // The scanner's positions are int32_t, so the length is capped before it is narrowed.
    const auto size = static_cast<int32_t>(std::min<size_t>(input.size(), INT32_MAX));
    // Starts one before the text and, for short inputs, ends one past it, so positions outside the
    // text are probed too. Empty input still gives two rounds, -1 and 0, with -1 as the last
    // index.
    for (int32_t i = -1; i <= std::min(size, kProbedIndices); ++i) {
        (void)velm::IsEscaped(input, i);
        const int32_t end = velm::SkipQuoted(input, i, size - 1);
        FUZZ_CHECK(end == -1 || (end >= i && end <= size));
    }
    // One separator of each kind, plus the quote itself; a hit must point at the very character
    // asked for.
    for (const char target : {',', ';', ':', '<', '"'}) {
        const size_t found = velm::FindUnquoted(input, target);
        FUZZ_CHECK(found == std::string_view::npos || input[found] == target);
        (void)velm::FindUnquoted(input, target, 1, {false, false});
    }

    std::string text(input);
    // The operations below edit in place, so text is set back to the input before each one and
    // every size is compared with the untouched input.
    const int32_t closed = velm::RemoveComments(text);
    FUZZ_CHECK((closed == 0 || closed == 1) && text.size() <= input.size());
    text = input;
    const int32_t breaks = velm::RemoveLineBreaks(text);
    // Each counted break takes two bytes, CR and LF: 10 bytes with 2 breaks must leave 6.
    FUZZ_CHECK(text.size() == input.size() - 2 * static_cast<size_t>(breaks));
    text = input;
    const int32_t tabs = velm::TabsToSpaces(text);
    // Tabs are replaced one for one, so the length stays and the returned count equals the tabs in
    // the input.
    FUZZ_CHECK(text.find('\t') == std::string::npos && text.size() == input.size());
    FUZZ_CHECK(tabs == std::count(input.begin(), input.end(), '\t'));
    text = input;
    (void)velm::CollapseSpaces(text);
    FUZZ_CHECK(IsTrimmed(text) && text.size() <= input.size());
    text = input;
    velm::NormalizeStructured(text);
    FUZZ_CHECK(text.size() <= input.size());
    text = input;
    velm::RemoveBackslashes(text);
    FUZZ_CHECK(text.size() <= input.size());
    FUZZ_CHECK(IsTrimmed(velm::TrimSpaces(input)));
    (void)velm::EqualsIgnoringCase(input.substr(0, input.size() / 2), input.substr(input.size() / 2));
}

void CheckAddresses(std::string_view input) {
    velm::AddressField field;
    field.sourceText = std::string(input);
    velm::ParseAddressList(field);
    for (const auto& mailbox : field.mailboxes)
        CheckMailbox(mailbox);
    for (const auto& group : field.groups) {
        // A group may lack a name or members, but one with neither must not be kept.
        FUZZ_CHECK(!group.name.empty() || !group.members.empty());
        for (const auto& member : group.members)
            CheckMailbox(member);
    }
    (void)velm::ParseMailbox(input);
    (void)velm::ParseGroup(input);
}

void CheckParameters(const std::vector<velm::FieldParameter>& parameters) {
    for (const auto& parameter : parameters) {
        FUZZ_CHECK(!parameter.name.empty());
        FUZZ_CHECK(IsTrimmed(parameter.name));
    }
}

void CheckContentFields(std::string_view input) {
    std::vector<velm::FieldParameter> list;
    // Present text gives 1 whatever it holds, even when empty; only absent text, tried below,
    // gives 0.
    FUZZ_CHECK(velm::ParseParameterList(input, list) == 1);
    CheckParameters(list);
    FUZZ_CHECK(velm::ParseParameterList(std::nullopt, list) == 0);
    (void)velm::ParseParameter(input);

    velm::MediaField media;
    media.sourceText = std::string(input);
    const int32_t typed = velm::ParseMediaType(media);
    // Success promises both halves of the type; on 0 nothing is asked of them, yet the parameters
    // gathered so far must still be well formed.
    FUZZ_CHECK(typed == 0 || (typed == 1 && media.type && media.subtype));
    CheckParameters(media.parameters);
    (void)velm::FindParameter(media.parameters, "boundary");
    (void)velm::FindParameter(media.parameters, std::nullopt);

    velm::DispositionField disposition;
    disposition.sourceText = std::string(input);
    const int32_t disposed = velm::ParseDisposition(disposition);
    FUZZ_CHECK(disposed == 0 || (disposed == 1 && disposition.dispositionType));
    CheckParameters(disposition.parameters);
    // A result of 1 means a file name is there to be found, and that none of the listed characters
    // is left in it.
    if (velm::SanitizeFilenameParameter(disposition) == 1) {
        const auto name = velm::FindParameter(disposition.parameters, "filename");
        FUZZ_CHECK(name && name->find_first_of("\\/:*?\"<>|") == std::string_view::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = AsText(data, size);
    // The three checks share nothing but the read-only input, so their order is free.
    CheckScanner(input);
    CheckAddresses(input);
    CheckContentFields(input);
    return 0;
}
