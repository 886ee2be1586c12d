/*
 * Checks a composed message, renders it to text held in the message, and hands that text out or
 * writes it to a file. Both public entry points, rendering and saving, run their work inside
 * GuardedRecord, which puts the outcome in lastResult. Saving goes through the same Render as
 * sending, only in another mode, and drops the text once the file step returns. Time, ticks and
 * host name come solely through a WriterClock, so a fixed clock gives repeatable output.
 */
#include "message_writer.h"

#include "composition.h"
#include "date_format.h"
#include "file_io.h"
#include "guard.h"
#include "host_name.h"
#include "large_buffer.h"
#include "message_parts.h"

#include <ctime>

namespace velm {
namespace {

// The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days. 5 s and 250000000
// ns give 5250.
uint32_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

DateTimeValue LocalNow() {
    DateTimeValue value;
    GetLocalNow(value);
    return value;
}

// -9, -10 or -11 when the message cannot be sent as it is, else 1.
int32_t CheckSendable(const ComposedMessage& m) noexcept {
    if (m.authors.empty()) return EML_ERROR_NO_AUTHORS_SPECIFIED;
    if (m.authors.size() > 1 && !m.sender) return EML_ERROR_MUST_SPECIFY_SENDER;
    // A group counts as a recipient even when it has no members, since only the group lists are
    // tested.
    const bool noMailbox = m.to.empty() && m.cc.empty() && m.bcc.empty();
    const bool noGroup = m.toGroups.empty() && m.ccGroups.empty() && m.bccGroups.empty();
    if (noMailbox && noGroup) return EML_ERROR_NO_RECIPIENTS_SPECIFIED;
    return EML_SUCCESS;
}

int32_t RenderText(ComposedMessage& m, RenderMode mode, const WriterClock& clock) {
    if (mode == RenderMode::Sending) {
        const int32_t sendable = CheckSendable(m);
        if (sendable != EML_SUCCESS) return sendable;
    }
    // Both stay absent in saving mode, which is how WriteHeaderFields learns to leave the two
    // fields out.
    std::optional<std::string> date;
    std::optional<std::string> messageId;
    if (mode == RenderMode::Sending) {
        date = DateHeaderText(clock.now());
        if (!date) return EML_ERROR_ALLOC_MEMORY_FAILED;
        messageId = MakeMessageId(clock);
    }
    const std::string boundary = ChooseBoundary(m, clock.ticks());

    std::string text;
    WriteHeaderFields(text, m, date, messageId);
    TextSink dryRun;
    WriteBodySection(dryRun, m, boundary);
    // text already holds the header fields, so 300 bytes of them and a 5000-byte body reserve
    // 5300. Both body runs need the same boundary, or the counted size would not match.
    ReserveLarge(text, text.size() + dryRun.size());
    TextSink sink(text);
    WriteBodySection(sink, m, boundary);
    m.renderedText = std::move(text);
    return EML_SUCCESS;
}

int32_t WriteToFile(ComposedMessage& m, const char* path, bool overwrite,
                    const WriterClock& clock) {
    if (path == nullptr) return EML_ERROR_INVALID_PARAMETER;
    // Rendered before the file is touched: a failed rendering leaves any old file as it was.
    const int32_t rendered = Render(m, RenderMode::Saving, clock);
    if (rendered != EML_SUCCESS) return rendered;
    // A view into renderedText, not a copy: the reset must wait until SaveFile has returned.
    const std::string_view text = *m.renderedText;
    const int32_t saved = SaveFile(path, overwrite, [text](int fd) { return WriteAll(fd, text); });
    m.renderedText.reset();
    return saved;
}

} // namespace

const WriterClock& SystemClock() {
    static const WriterClock clock{LocalNow, MonotonicMilliseconds, CanonicalHostName};
    return clock;
}

int32_t Render(ComposedMessage& message, RenderMode mode) {
    return Render(message, mode, SystemClock());
}

int32_t Render(ComposedMessage& message, RenderMode mode, const WriterClock& clock) {
    // Dropped first, so a failed rendering never leaves the text of an earlier one behind.
    message.renderedText.reset();
    const int32_t result =
        GuardedRecord(message.lastResult, [&] { return RenderText(message, mode, clock); });
    if (result != EML_SUCCESS) message.renderedText.reset();
    return result;
}

// The view points into the message and dangles after the next Render, ClearRenderedText or
// TakeRenderedText.
std::optional<std::string_view> RenderedText(const ComposedMessage& message) noexcept {
    if (!message.renderedText) return std::nullopt;
    return std::string_view(*message.renderedText);
}

void ClearRenderedText(ComposedMessage& message) noexcept {
    message.renderedText.reset();
}

std::optional<std::string> TakeRenderedText(ComposedMessage& message) noexcept {
    std::optional<std::string> text = std::move(message.renderedText);
    // A moved-from optional still holds a value; without the reset RenderedText would return
    // leftover text instead of none.
    message.renderedText.reset();
    return text;
}

std::string MakeMessageId(const WriterClock& clock) {
    const std::optional<std::string> date = MessageIdDateText(clock.now());
    // Read once, so the number before and after "@" agrees when the host is missing: ticks 42 with
    // neither date nor host give "<42@42>".
    const std::string ticks = std::to_string(clock.ticks());
    const std::optional<std::string> host = clock.hostName();
    std::string id = "<";
    id.append(date.value_or("")).append(ticks).append("@").append(host.value_or(ticks));
    return id.append(">");
}

std::string MakeBoundary(const WriterClock& clock) {
    return BoundaryOfNumber(clock.ticks());
}

int32_t SaveToFile(ComposedMessage& message, const char* path, bool overwrite) {
    return SaveToFile(message, path, overwrite, SystemClock());
}

int32_t SaveToFile(ComposedMessage& message, const char* path, bool overwrite,
                   const WriterClock& clock) {
    return GuardedRecord(message.lastResult,
                         [&] { return WriteToFile(message, path, overwrite, clock); });
}

int32_t SaveComposedMessage(ComposedMessage& message, const char* path, bool overwrite) {
    // Tested before AddHeader, so a call without a path leaves the header fields unchanged.
    if (path == nullptr) return Record(message.lastResult, EML_ERROR_INVALID_PARAMETER);
    const int32_t added = AddHeader(message, "X-Unsent", "1");
    if (added != EML_SUCCESS) return added;
    return SaveToFile(message, path, overwrite);
}

} // namespace velm
