// The date reader on arbitrary bytes, then every formatter on what it read: the reader sets
// only fields in range, and each formatter writes no more than the size it reports.
#include "date_format.h"
#include "date_parse.h"
#include "date_time.h"
#include "fuzz_check.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velm::DateTimeValue;

bool InRange(int32_t field, int32_t low, int32_t high) {
    return field == -1 || (field >= low && field <= high);
}

void CheckRanges(const DateTimeValue& v) {
    FUZZ_CHECK(v.year >= -1);
    FUZZ_CHECK(InRange(v.month, 1, 12));
    FUZZ_CHECK(InRange(v.day, 1, 31));
    FUZZ_CHECK(InRange(v.dayOfWeek, 0, 6));
    FUZZ_CHECK(InRange(v.hour, 0, 23));
    FUZZ_CHECK(InRange(v.minute, 0, 59));
    FUZZ_CHECK(InRange(v.second, 0, 59));
    FUZZ_CHECK(v.millisecond == -1);
    FUZZ_CHECK(InRange(v.zoneHours, 0, 99));
    FUZZ_CHECK(InRange(v.zoneMinutes, 0, 59));
    FUZZ_CHECK((v.zoneHours == -1) == (v.zoneMinutes == -1));
    FUZZ_CHECK(v.zoneSign == '+' || v.zoneSign == '-');
}

// Asks for the size, formats into exactly that much, and checks the text against it; a
// buffer one byte short must be refused untouched.
template <class Format> void CheckFormatter(Format format) {
    const int32_t needed = format(nullptr, 0);
    if (needed == -1) return;
    FUZZ_CHECK(needed > 0 && needed < 4096);
    std::vector<char> buffer(static_cast<size_t>(needed) + 1, '#');
    const int32_t written = format(buffer.data(), needed);
    FUZZ_CHECK(written >= 0 && written < needed);
    FUZZ_CHECK(buffer[static_cast<size_t>(written)] == '\0');
    FUZZ_CHECK(std::strlen(buffer.data()) == static_cast<size_t>(written));
    FUZZ_CHECK(buffer[static_cast<size_t>(needed)] == '#');

    std::vector<char> shorter(static_cast<size_t>(needed), '#');
    FUZZ_CHECK(format(shorter.data(), needed - 1) == needed);
    FUZZ_CHECK(std::string_view(shorter.data(), shorter.size()) ==
               std::string(shorter.size(), '#'));
}

void FormatEveryWay(const DateTimeValue& v) {
    for (int32_t options = 0; options < 32; ++options)
        CheckFormatter(
            [&](char* b, int32_t c) { return velm::FormatDateOptions(v, b, c, options); });
    for (int flags = 0; flags < 32; ++flags) {
        const bool f[5] = {(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0,
                           (flags & 16) != 0};
        CheckFormatter([&](char* b, int32_t c) { return velm::FormatDate(v, b, c, f[0], f[1]); });
        CheckFormatter(
            [&](char* b, int32_t c) { return velm::FormatTime(v, b, c, f[2], f[3], f[4]); });
        CheckFormatter([&](char* b, int32_t c) {
            return velm::FormatDateTime(v, b, c, f[0], f[1], f[2], f[3], f[4]);
        });
    }
    (void)velm::DateHeaderText(v);
    (void)velm::MessageIdDateText(v);
}

// read(value) fills value from the input and gives 0 or 1.
template <class Read> void ReadAndFormat(Read read) {
    DateTimeValue value;
    const int32_t result = read(value);
    FUZZ_CHECK(result == 0 || result == 1);
    CheckRanges(value);
    FormatEveryWay(value);
    // A value with its millisecond set reaches the formatters' longest shapes too.
    value.millisecond = 45;
    FormatEveryWay(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // As a Date field body (normalised first), and as text taken to be normalised already.
    ReadAndFormat([&](DateTimeValue& v) { return velm::ParseDateTime(text, v); });
    ReadAndFormat([&](DateTimeValue& v) { return velm::ParseNormalizedDateTime(text, v); });
    return 0;
}
