/*
 * Checks how local time, zone offsets, and day and month names are worked out. The LocalZone tests
 * switch the process-wide TZ variable and then read the clock through GetLocalNow, so the zone has
 * to be set before each reading. The remaining tests need no zone and check plain conversions and
 * lookups.
 */
#include "date_format.h"
#include "date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets TZ for one test and puts the process's zone back afterwards.
class LocalZone : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string because a later setenv may invalidate the pointer from getenv. An
        // empty optional means TZ was unset, which differs from set but empty.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // The C library caches zone rules, so restoring the variable alone could leave later tests
        // on the old zone.
        tzset();
    }
    static void Use(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    static std::string ZoneText(const velm::DateTimeValue& v) {
        char text[16];
        std::snprintf(text, sizeof text, "%c%02d%02d", v.zoneSign, v.zoneHours, v.zoneMinutes);
        return text;
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(LocalZone, WritesTheLocalOffsetWithTheSignOfEastOrWest) {
    struct Row {
        const char* name;
        const char* zone;
        const char* expected;
    };
    // POSIX zone strings count hours west as positive, so EST5 is -0500. The rule 0/0,J365/25
    // starts daylight time at the first midnight of the year and ends it after the last day, so
    // those rows give the same offset on any date.
    const Row rows[] = {
        {"UTC is +0000", "UTC", "+0000"},
        {"half-hour offset east", "Asia/Kolkata", "+0530"},
        {"daylight time in force east of a zero bias", "GMT0BST,0/0,J365/25", "+0100"},
        {"daylight time in force west", "EST5EDT,0/0,J365/25", "-0400"},
        {"standard time west", "EST5", "-0500"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Use(row.zone);
        velm::DateTimeValue value;
        velm::GetLocalNow(value);
        EXPECT_EQ(ZoneText(value), row.expected);
    }
}

TEST_F(LocalZone, FollowsDaylightTimeOfTheZoneDatabase) {
    Use("America/New_York");
    velm::DateTimeValue value;
    velm::GetLocalNow(value);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(ZoneText(value), local.tm_isdst > 0 ? "-0400" : "-0500");
}

TEST_F(LocalZone, FillsEveryFieldWithTheLocalTimeOfNow) {
    Use("Asia/Kolkata");
    // The precise clock, as GetLocalNow reads it: time() may lag it by a tick.
    const auto now = [] {
        timespec spec{};
        clock_gettime(CLOCK_REALTIME, &spec);
        return spec.tv_sec;
    };
    const std::time_t before = now();
    velm::DateTimeValue value;
    velm::GetLocalNow(value);
    const std::time_t after = now();

    EXPECT_GE(value.millisecond, 0);
    EXPECT_LE(value.millisecond, 999);
    std::tm fields{};
    fields.tm_year = value.year - 1900;
    fields.tm_mon = value.month - 1;
    fields.tm_mday = value.day;
    fields.tm_hour = value.hour;
    fields.tm_min = value.minute;
    fields.tm_sec = value.second;
    fields.tm_isdst = -1;
    // mktime reads the fields in the zone set above and fills in tm_wday itself, giving an
    // independent check of dayOfWeek.
    const std::time_t read = std::mktime(&fields);
    EXPECT_GE(read, before);
    EXPECT_LE(read, after);
    EXPECT_EQ(fields.tm_wday, value.dayOfWeek);
}

TEST(ZoneBias, ConvertsMinutesWestIntoSignHoursAndMinutes) {
    struct Row {
        int32_t bias;
        char sign;
        int32_t hours;
        int32_t minutes;
    };
    // A positive bias lies west of UTC: 300 becomes -0500 and -330 becomes +0530. For 45 the hours
    // are 0, so only the separate sign shows west.
    const Row rows[] = {
        {300, '-', 5, 0}, {-330, '+', 5, 30}, {0, '+', 0, 0}, {-60, '+', 1, 0}, {45, '-', 0, 45}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bias);
        velm::DateTimeValue value;
        velm::SetZoneFromBias(value, row.bias);
        EXPECT_EQ(value.zoneSign, row.sign);
        EXPECT_EQ(value.zoneHours, row.hours);
        EXPECT_EQ(value.zoneMinutes, row.minutes);
    }
}

TEST(ResetDateTime, ClearsTheNumbersAndKeepsTheZoneSign) {
    velm::DateTimeValue value{2004, 1, 5, 1, 9, 7, 3, 45, '-', 2, 0};
    velm::ResetDateTime(value);
    velm::DateTimeValue expected;
    expected.zoneSign = '-';
    EXPECT_EQ(value, expected);
}

TEST(NameTables, FindShortAndLongNamesIgnoringCaseAndSpaces) {
    EXPECT_EQ(velm::FindDayName(" mon "), 1);
    EXPECT_EQ(velm::FindDayName("SATURDAY"), 6);
    EXPECT_EQ(velm::FindDayName("Mo"), std::nullopt);
    EXPECT_EQ(velm::FindMonthName("jan"), 1);
    EXPECT_EQ(velm::FindMonthName("September"), 9);
    EXPECT_EQ(velm::FindMonthName("Sept"), std::nullopt);
    EXPECT_EQ(velm::MonthName(5, false), "May");
    // Days end at 6 and months start at 1, so 7 and 0 are just outside.
    EXPECT_EQ(velm::DayName(7, true), std::nullopt);
    EXPECT_EQ(velm::MonthName(0, true), std::nullopt);
}

} // namespace
