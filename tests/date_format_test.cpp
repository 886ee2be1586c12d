/*
 * Checks how a date value becomes text, through an options number, through separate flags, and as
 * ready-made header and message id stamps. A field holding -1 is absent: optional parts are then
 * left out, while a missing mandatory part makes the formatting fail. The buffer functions return
 * the characters written, -1 on failure, or a needed size when the buffer is missing or too small.
 * Callers therefore have to compare the result with their buffer size before using the text.
 */
#include "date_format.h"

#include <velm/date.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Monday 5 January 2004, 09:07:03.045, +0200.
velm::DateTimeValue Sample() {
    // Positional order: year, month, day, day of week, hour, minute, second, millisecond, zone
    // sign, zone hours, zone minutes. Day of week 1 prints as Monday.
    return {2004, 1, 5, 1, 9, 7, 3, 45, '+', 2, 0};
}

// Builds the string from the returned count instead of the terminator, so a wrong count shows up
// as missing or extra characters. A negative result becomes text, which makes a failure readable
// in the comparison.
std::string WithOptions(const velm::DateTimeValue& value, int32_t options) {
    char buffer[128];
    const int32_t written = velm::FormatDateOptions(value, buffer, sizeof buffer, options);
    if (written < 0) return "failed " + std::to_string(written);
    return std::string(buffer, static_cast<size_t>(written));
}

TEST(DateOptions, GiveTheShapesOfEveryOptionRow) {
    struct Row {
        int32_t options;
        const char* text;
    };
    // The plain numbers combine several options: 24 gives seconds and zone, and 30 adds the long
    // names. With 31 the time disappears, and the seconds and zone go with it, so leaving out the
    // time wins over asking for its parts.
    const Row rows[] = {
        {DATE_DEFAULT, "Mon, 5 Jan 2004 09:07"},
        {DATE_NO_TIME, "Mon, 5 Jan 2004"},
        {DATE_USE_LONGDAYNAME, "Monday, 5 Jan 2004 09:07"},
        {DATE_USE_LONGMONTHNAME, "Mon, 5 January 2004 09:07"},
        {DATE_INCLUDE_SECONDS, "Mon, 5 Jan 2004 09:07:03"},
        {DATE_INCLUDE_TIMEZONE, "Mon, 5 Jan 2004 09:07 +0200"},
        {24, "Mon, 5 Jan 2004 09:07:03 +0200"},
        {30, "Monday, 5 January 2004 09:07:03 +0200"},
        {31, "Monday, 5 January 2004"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        EXPECT_EQ(WithOptions(Sample(), row.options), row.text);
    }
}

// A missing day of week takes its comma along. The zone needs both halves, so either one at -1
// drops it whole, and missing seconds do not stop the zone from following the minutes.
TEST(DateOptions, LeaveOutWhatTheValueLacks) {
    velm::DateTimeValue noDay = Sample();
    noDay.dayOfWeek = -1;
    EXPECT_EQ(WithOptions(noDay, DATE_DEFAULT), "5 Jan 2004 09:07");

    velm::DateTimeValue noZone = Sample();
    noZone.zoneHours = -1;
    EXPECT_EQ(WithOptions(noZone, DATE_INCLUDE_TIMEZONE), "Mon, 5 Jan 2004 09:07");
    noZone = Sample();
    noZone.zoneMinutes = -1;
    EXPECT_EQ(WithOptions(noZone, DATE_INCLUDE_TIMEZONE), "Mon, 5 Jan 2004 09:07");

    velm::DateTimeValue noSecond = Sample();
    noSecond.second = -1;
    EXPECT_EQ(WithOptions(noSecond, 24), "Mon, 5 Jan 2004 09:07 +0200");
}

TEST(DateFormat, PadsTimeAndYearButNotTheDay) {
    velm::DateTimeValue value{987, 12, 5, 6, 9, 7, 3, 45, '-', 5, 30};
    char buffer[64];
    // The flags are, in order, short day name, short month name, seconds, milliseconds and zone.
    // The count of 39 leaves out the terminator.
    ASSERT_EQ(velm::FormatDateTime(value, buffer, sizeof buffer, false, true, true, true, true),
              39);
    EXPECT_STREQ(buffer, "Saturday, 5 Dec 0987 09:07:03.045 -0530");
}

// Milliseconds follow the seconds, so asking for them alone gives just "09:07". An absent
// millisecond also drops its dot.
TEST(DateFormat, ShowsMillisecondsOnlyWithSeconds) {
    char buffer[64];
    EXPECT_EQ(velm::FormatTime(Sample(), buffer, sizeof buffer, false, true, false), 5);
    EXPECT_STREQ(buffer, "09:07");
    velm::DateTimeValue noMillisecond = Sample();
    noMillisecond.millisecond = -1;
    EXPECT_EQ(velm::FormatTime(noMillisecond, buffer, sizeof buffer, true, true, true), 14);
    EXPECT_STREQ(buffer, "09:07:03 +0200");
}

TEST(DateFormat, FailsWithoutItsMandatoryFieldsAndWritesNothing) {
    struct Row {
        const char* name;
        // A pointer to member lets one loop blank a different field in each row.
        int32_t velm::DateTimeValue::*field;
        // Picks the half that must fail by itself; the combined function has to fail in either
        // case.
        bool datePart;
    };
    const Row rows[] = {
        {"no day", &velm::DateTimeValue::day, true},
        {"no month", &velm::DateTimeValue::month, true},
        {"no year", &velm::DateTimeValue::year, true},
        {"no hour", &velm::DateTimeValue::hour, false},
        {"no minute", &velm::DateTimeValue::minute, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        velm::DateTimeValue value = Sample();
        value.*row.field = -1;
        char buffer[64] = "untouched";
        const int32_t part = row.datePart
                                 ? velm::FormatDate(value, buffer, sizeof buffer, true, true)
                                 : velm::FormatTime(value, buffer, sizeof buffer, true, true, true);
        EXPECT_EQ(part, -1);
        EXPECT_EQ(velm::FormatDateTime(value, buffer, sizeof buffer, true, true, true, true, true),
                  -1);
        // The missing field is noticed before the buffer size matters: even with no buffer the
        // answer is -1, not a needed size.
        EXPECT_EQ(velm::FormatDateTime(value, nullptr, 0, true, true, true, true, true), -1);
        EXPECT_STREQ(buffer, "untouched");
    }
}

TEST(DateFormat, ReportsTheUpperBoundWhenTheBufferIsMissingOrSmall) {
    const velm::DateTimeValue value = Sample();
    // "Mon, 5 Jan 2004" is 15 characters; the bound is 3 + 3 + 12.
    EXPECT_EQ(velm::FormatDate(value, nullptr, 0, true, true), 18);
    // The bound uses the lengths of the actual names, 6 for Monday and 7 for January, which makes
    // 25 here.
    EXPECT_EQ(velm::FormatDate(value, nullptr, 0, false, false), 6 + 7 + 12);
    char buffer[64] = "untouched";
    // The text and its terminator would fit in 17, but the check is made against the bound of 18,
    // so nothing is written. A result not below the given size means the buffer was refused; with
    // 18 the call returns 15.
    EXPECT_EQ(velm::FormatDate(value, buffer, 17, true, true), 18);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(velm::FormatDate(value, buffer, 18, true, true), 15);

    // The time bound starts at 7 and grows by 3 for seconds, 4 for milliseconds and 6 for the
    // zone. Milliseconds without seconds add nothing, hence 7 + 6 = 13 in the last call.
    EXPECT_EQ(velm::FormatTime(value, nullptr, 0, false, false, false), 7);
    EXPECT_EQ(velm::FormatTime(value, nullptr, 0, true, false, false), 10);
    EXPECT_EQ(velm::FormatTime(value, nullptr, 0, true, true, false), 14);
    EXPECT_EQ(velm::FormatTime(value, nullptr, 0, true, true, true), 20);
    EXPECT_EQ(velm::FormatTime(value, nullptr, 0, false, true, true), 13);

    // The combined bound is the sum of both halves, 18 for the date and 7 + 3 + 6 = 16 for the
    // time. A buffer of 33 is refused and 34 accepted, though only 30 characters are written.
    EXPECT_EQ(velm::FormatDateTime(value, nullptr, 0, true, true, true, false, true), 18 + 16);
    EXPECT_EQ(velm::FormatDateTime(value, buffer, 33, true, true, true, false, true), 34);
    EXPECT_EQ(velm::FormatDateTime(value, buffer, 34, true, true, true, false, true), 30);
    EXPECT_STREQ(buffer, "Mon, 5 Jan 2004 09:07:03 +0200");
}

// This text has 21 characters, more than the bound of 18 for a four-digit year, so the reported
// size has to grow with the year. The buffer gets exactly that size, and reading it through
// c_str() stops at the terminator before any leftover filler.
TEST(DateFormat, NeverCutsAYearLongerThanFourDigits) {
    velm::DateTimeValue value = Sample();
    value.year = 2147483647;
    const int32_t size = velm::FormatDate(value, nullptr, 0, true, true);
    std::string buffer(static_cast<size_t>(size), '#');
    const int32_t written = velm::FormatDate(value, buffer.data(), size, true, true);
    ASSERT_GT(written, 0);
    EXPECT_EQ(std::string(buffer.c_str()), "Mon, 5 Jan 2147483647");
}

// The header stamp leaves out milliseconds even when the value has them. The message id stamp
// keeps them but drops the comma, spaces and colons. A missing mandatory field gives std::nullopt
// instead of partial text.
TEST(DateFormat, MakesTheHeaderAndMessageIdStamps) {
    EXPECT_EQ(velm::DateHeaderText(Sample()), "Mon, 5 Jan 2004 09:07:03 +0200");
    EXPECT_EQ(velm::MessageIdDateText(Sample()), "Mon5Jan2004090703.045+0200");
    velm::DateTimeValue noMonth = Sample();
    noMonth.month = -1;
    EXPECT_EQ(velm::DateHeaderText(noMonth), std::nullopt);
}

} // namespace
