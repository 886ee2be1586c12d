/*
 * Checks dates whose zone is given by an obsolete name instead of a numeric offset. The first test
 * runs the parser directly on date strings, and the others go through the message query to compare
 * its text and error codes with those of the plain date query.
 */
#include "date_zone_names.h"
#include "mail_reading_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using reading_test::Handle;
using reading_test::LoadText;

struct Case {
    const char* name;
    const char* date;
    int32_t result;
    char sign;
    int32_t hours; // -1: no zone
};

TEST(DateZoneNames, ReadObsoleteZonesIntoTheDate) {
    // US names map to fixed offsets, so EST is -5 and EDT is -4. Single military letters give a
    // zero offset with a minus sign, while J, which is not a military zone, leaves the hours at
    // -1. An unknown name does not fail the date: the result is still 1.
    const Case cases[] = {
        {"GMT", "Tue, 05 Jan 2004 09:07:03 GMT", 1, '+', 0},
        {"UT", "Tue, 05 Jan 2004 09:07:03 UT", 1, '+', 0},
        {"UTC", "Tue, 05 Jan 2004 09:07:03 UTC", 1, '+', 0},
        {"EST without seconds", "5 Jan 2004 09:07 EST", 1, '-', 5},
        {"EDT", "5 Jan 2004 09:07:03 EDT", 1, '-', 4},
        {"CST", "5 Jan 2004 09:07:03 CST", 1, '-', 6},
        {"CDT", "5 Jan 2004 09:07:03 CDT", 1, '-', 5},
        {"MST", "5 Jan 2004 09:07:03 MST", 1, '-', 7},
        {"MDT", "5 Jan 2004 09:07:03 MDT", 1, '-', 6},
        {"PST in lower case", "5 Jan 2004 09:07:03 pst", 1, '-', 8},
        {"PDT", "5 Jan 2004 09:07:03 PDT", 1, '-', 7},
        {"military A", "5 Jan 2004 09:07:03 A", 1, '-', 0},
        {"military Z", "5 Jan 2004 09:07:03 Z", 1, '-', 0},
        {"J is no zone", "5 Jan 2004 09:07:03 J", 1, '+', -1},
        {"an unknown name", "5 Jan 2004 09:07:03 CET", 1, '+', -1},
        {"a comment after the name", "5 Jan 2004 09:07:03 EST (Eastern)", 1, '-', 5},
        {"a numeric zone wins", "5 Jan 2004 09:07:03 +0200 (EST)", 1, '+', 2},
        {"no zone at all", "5 Jan 2004 09:07:03", 1, '+', -1},
        {"no time of day", "5 Jan 2004 EST", 0, '+', -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velm::DateTimeValue value;
        EXPECT_EQ(velm::ParseDateTimeWithZoneNames(std::string_view(c.date), value), c.result);
        EXPECT_EQ(value.zoneHours, c.hours);
        // Rows with -1 hours have no zone, so their sign is not compared.
        if (c.hours >= 0) {
            EXPECT_EQ(value.zoneSign, c.sign);
            EXPECT_EQ(value.zoneMinutes, 0);
        }
    }
}

TEST(DateZoneNames, LeaveTheExistingDateQueryAsItWas) {
    Handle message(LoadText("Date: Tue, 05 Jan 2004 09:07:03 EST\r\n\r\n"));
    const int32_t options = DATE_INCLUDE_SECONDS | DATE_INCLUDE_TIMEZONE;
    // Same header, two queries: only this one turns EST into -0500. The weekday is repeated as
    // written, since 5 January 2004 was a Monday.
    EXPECT_EQ(query_test::ReadText([&](char* b, int32_t* s) {
                  return EmlMsgGetDateWithZoneNames(message.get(), b, s, options);
              }),
              "Tue, 5 Jan 2004 09:07:03 -0500");
    EXPECT_EQ(query_test::ReadText(
                  [&](char* b, int32_t* s) { return EmlMsgGetDate(message.get(), b, s, options); }),
              "Tue, 5 Jan 2004 09:07:03");
}

TEST(DateZoneNames, ReportUnreadableAndMissingDatesAsTheDateQueryDoes) {
    Handle bad(LoadText("Date: 5 Jan 2004\r\n\r\n"));
    int32_t size = 0;
    EXPECT_EQ(EmlMsgGetDateWithZoneNames(bad.get(), nullptr, &size, 0), EML_ERROR_FAILED);
    Handle none(LoadText("Subject: x\r\n\r\n"));
    EXPECT_EQ(EmlMsgGetDateWithZoneNames(none.get(), nullptr, &size, 0), EML_SUCCESS);
    // A missing date is a success with empty text, whose size of 1 covers just the terminator.
    EXPECT_EQ(size, 1);
    EXPECT_EQ(EmlMsgGetDateWithZoneNames(nullptr, nullptr, &size, 0), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlMsgGetDateWithZoneNames(none.get(), nullptr, nullptr, 0),
              EML_ERROR_INVALID_PARAMETER);
}

} // namespace
