// Composed messages that enclose arbitrary messages: the input is parsed and put, twice,
// into a composed message beside a text body, whose tick count comes from the input too.
// Whatever the enclosed text holds, the rendered body splits into exactly its own three
// parts, and the writer's folding never leaves a header line of only spaces.
#include "composition.h"
#include "fuzz_check.h"
#include "message_parser.h"
#include "message_writer.h"
#include "parsed_message.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

using velm::fuzz::AsText;

std::unique_ptr<velm::ParsedMessage> Parse(std::string text) {
    auto message = std::make_unique<velm::ParsedMessage>();
    velm::SetRawText(message->node, std::move(text));
    velm::AnalyzeMessage(*message, true);
    return message;
}

velm::WriterClock ClockAt(uint32_t ticks) {
    velm::DateTimeValue now{2004, 1, 5, 1, 9, 7, 3, 45, '+', 2, 0};
    return velm::WriterClock{[now] { return now; }, [ticks] { return ticks; },
                             [] { return std::optional<std::string>("fuzz.example"); }};
}

// No line of the header, before the first empty line, is made only of spaces.
bool HeaderHasNoBlankFold(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        const std::string_view line = text.substr(at, end - at);
        if (line.empty()) return true;
        if (line.find_first_not_of(' ') == std::string_view::npos) return false;
        if (end == std::string_view::npos) return true;
        at = end + 2;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t ticks = 42;
    if (size >= 4) {
        std::memcpy(&ticks, data, 4);
        data += 4;
        size -= 4;
    }
    std::string_view input = AsText(data, size);
    input = input.substr(0, input.find('\0')); // a loaded message ends at a NUL byte
    const auto inner = Parse(std::string(input));

    velm::ComposedMessage composed;
    // A display name and an address made of the first input bytes, when they are accepted.
    const std::string_view name = input.substr(0, 90);
    velm::AddRecipient(composed, {"to@example.com", name}, velm::kRecipientTo);
    velm::AddRecipient(composed, {"cc@example.com", name}, velm::kRecipientTo);
    FUZZ_CHECK(velm::SetTextualBody(composed, "text", 1, std::nullopt, std::nullopt, 1) == 1);
    FUZZ_CHECK(velm::AddEncapsulatedMessage(composed, *inner) == 1);
    FUZZ_CHECK(velm::AddEncapsulatedMessage(composed, *inner) == 1);
    FUZZ_CHECK(velm::Render(composed, velm::RenderMode::Saving, ClockAt(ticks)) == 1);
    const std::string text = *velm::TakeRenderedText(composed);
    FUZZ_CHECK(HeaderHasNoBlankFold(text));

    const auto outer = Parse(text);
    FUZZ_CHECK(outer->entities.size() == 3);
    return 0;
}
