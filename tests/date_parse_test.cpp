/*
 * Checks two ways of reading a date text into a value. ParseNormalizedDateTime walks the text by
 * position and expects single spaces with no comments or folds; ParseDateTime clears the value,
 * tidies the text and then gives the same kind of result. A return of 1 means the layout could be
 * followed, not that the fields are present: out-of-range or unknown parts are left at -1. A
 * return of 0 can still leave the fields read so far.
 */
#include "date_parse.h"

#include <gtest/gtest.h>

#include <ostream>

namespace velm {
// Has to be in the namespace of DateTimeValue for GoogleTest to find it, and prints each field so
// that a failed comparison shows which one differs.
void PrintTo(const DateTimeValue& v, std::ostream* out) {
    *out << "{" << v.year << "-" << v.month << "-" << v.day << " dow " << v.dayOfWeek << " "
         << v.hour << ":" << v.minute << ":" << v.second << "." << v.millisecond << " "
         << v.zoneSign << v.zoneHours << ":" << v.zoneMinutes << "}";
}
} // namespace velm

namespace {

// Marks a field the parser must leave absent; zero cannot serve, as it is a real hour, minute or
// zone value.
constexpr int32_t kNo = -1;

struct Row {
    const char* name;
    const char* text;
    int32_t result;
    velm::DateTimeValue fields; // the zone sign starts as '+' and stays so unless a zone is read
};

// The odd rows follow from reading by position. In "5 Jan 2004 9:07:03" the hour takes two
// characters, "9:", so the next colon is the one before 03, and 03 becomes the minute. In "5
// January 2004 09:07" the year position falls inside the month name and gives 0, then the hour
// takes the "20" of 2004. The day name is not checked against the date: Tue is stored as 2 for a
// day that other rows call Monday.
const Row kNormalizedRows[] = {
    {"full date", "Mon, 5 Jan 2004 09:07:03 +0200", 1, {2004, 1, 5, 1, 9, 7, 3, kNo, '+', 2, 0}},
    {"no day name, no seconds, western zone",
     "5 Jan 2004 09:07 -0500",
     1,
     {2004, 1, 5, kNo, 9, 7, kNo, kNo, '-', 5, 0}},
    {"alphabetic zone left absent",
     "Tue, 05 Jan 2004 09:07:03 GMT",
     1,
     {2004, 1, 5, 2, 9, 7, 3, kNo, '+', kNo, kNo}},
    {"two-digit year kept as written",
     "Tue, 05 Jan 04 09:07:03 GMT",
     1,
     {4, 1, 5, 2, 9, 7, 3, kNo, '+', kNo, kNo}},
    {"no time of day: the year is read and stays as the hour",
     "5 Jan 2004",
     0,
     {2004, 1, 5, kNo, 20, kNo, kNo, kNo, '+', kNo, kNo}},
    {"comma too early", "Mo, 5 Jan 2004 09:07", 0, {}},
    {"unknown day name",
     "Xyz, 5 Jan 2004 09:07",
     1,
     {2004, 1, 5, kNo, 9, 7, kNo, kNo, '+', kNo, kNo}},
    {"day out of range",
     "32 Jan 2004 09:07",
     1,
     {2004, 1, kNo, kNo, 9, 7, kNo, kNo, '+', kNo, kNo}},
    {"one-digit hour without seconds",
     "5 Jan 2004 9:07",
     0,
     {2004, 1, 5, kNo, 9, kNo, kNo, kNo, '+', kNo, kNo}},
    {"one-digit hour takes the seconds as minute",
     "5 Jan 2004 9:07:03",
     1,
     {2004, 1, 5, kNo, 9, 3, kNo, kNo, '+', kNo, kNo}},
    {"long month name shifts the year into the hour",
     "5 January 2004 09:07",
     1,
     {0, 1, 5, kNo, 20, 7, kNo, kNo, '+', kNo, kNo}},
    {"long day name is read by its first three letters",
     "Monday, 5 Jan 2004 09:07",
     1,
     {2004, 1, 5, 1, 9, 7, kNo, kNo, '+', kNo, kNo}},
    {"month name in another case",
     "5 jAN 2004 09:07",
     1,
     {2004, 1, 5, kNo, 9, 7, kNo, kNo, '+', kNo, kNo}},
    {"unknown month", "5 Foo 2004 09:07", 1, {2004, kNo, 5, kNo, 9, 7, kNo, kNo, '+', kNo, kNo}},
    {"values out of range stay absent",
     "5 Jan 2004 24:60:61 +0099",
     1,
     {2004, 1, 5, kNo, kNo, kNo, kNo, kNo, '+', kNo, kNo}},
    {"zone hours up to 99",
     "5 Jan 2004 09:07 -9959",
     1,
     {2004, 1, 5, kNo, 9, 7, kNo, kNo, '-', 99, 59}},
    {"any sign character other than hyphen is plus",
     "5 Jan 2004 09:07 x0130",
     1,
     {2004, 1, 5, kNo, 9, 7, kNo, kNo, '+', 1, 30}},
    {"seconds colon with one character left",
     "5 Jan 2004 09:07:3",
     1,
     {2004, 1, 5, kNo, 9, 7, kNo, kNo, '+', kNo, kNo}},
    {"short zone left absent",
     "5 Jan 2004 09:07 +020",
     1,
     {2004, 1, 5, kNo, 9, 7, kNo, kNo, '+', kNo, kNo}},
    {"comma as last character", "Mon,", 0, {}},
    {"no comma after a name", "Mon 5 Jan 2004 09:07", 0, {}},
    {"year shorter than four characters",
     "5 Jan 04",
     0,
     {kNo, 1, 5, kNo, kNo, kNo, kNo, kNo, '+', kNo, kNo}},
    {"empty text", "", 0, {}},
    {"huge numbers saturate",
     "5 Jan 99999999999 09:07",
     1,
     {2147483647, 1, 5, kNo, 9, 7, kNo, kNo, '+', kNo, kNo}},
};

TEST(ParseNormalizedDateTime, ReadsPositionsAndLeavesOutOfRangeFieldsAbsent) {
    for (const auto& row : kNormalizedRows) {
        SCOPED_TRACE(row.name);
        // A fresh value per row keeps fields from an earlier row from passing as parsed ones. The
        // fields are compared after a 0 as well, which pins down partial results such as hour 20
        // for "5 Jan 2004".
        velm::DateTimeValue value;
        EXPECT_EQ(velm::ParseNormalizedDateTime(row.text, value), row.result);
        EXPECT_EQ(value, row.fields);
    }
}

// The fraction ".045" is skipped, and the 123 set beforehand survives, so this function does not
// clear the millisecond; a caller who reuses a value must reset it first.
TEST(ParseNormalizedDateTime, NeverSetsTheMillisecond) {
    velm::DateTimeValue value;
    value.millisecond = 123;
    ASSERT_EQ(velm::ParseNormalizedDateTime("Mon, 5 Jan 2004 09:07:03.045 +0200", value), 1);
    EXPECT_EQ(value.millisecond, 123);
    EXPECT_EQ(value.second, 3);
}

} // namespace

namespace {

TEST(ParseDateTime, NormalisesCommentsFoldsAndTabsFirst) {
    const velm::DateTimeValue expected{2004, 1, 5, 1, 9, 7, 3, -1, '+', 2, 0};
    // Trailing and inner comments, a folded line, tabs and runs of spaces must all reduce to the
    // first text, since the positional reader would otherwise misread them.
    const char* const texts[] = {
        "Mon, 5 Jan 2004 09:07:03 +0200",
        "Mon, 5 Jan 2004 09:07:03 +0200 (CET)",
        "Mon, 5 Jan 2004\r\n 09:07:03 +0200",
        "  Mon,\t5   Jan (the fifth) 2004 09:07:03\t+0200  ",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        velm::DateTimeValue value;
        EXPECT_EQ(velm::ParseDateTime(text, value), 1);
        EXPECT_EQ(value, expected);
    }
}

// The new text has no seconds, zone or day name, so those fields return to -1 instead of keeping
// old data. The '-' stays from before, which means the sign says nothing unless the zone hours and
// minutes are present.
TEST(ParseDateTime, ClearsEarlierFieldsButKeepsTheZoneSign) {
    velm::DateTimeValue value{1999, 12, 31, 5, 23, 59, 58, 999, '-', 5, 0};
    EXPECT_EQ(velm::ParseDateTime("5 Jan 2004 09:07", value), 1);
    EXPECT_EQ(value, (velm::DateTimeValue{2004, 1, 5, -1, 9, 7, -1, -1, '-', -1, -1}));
}

// A text with only a comment is empty once tidied, so it fails like an absent one. The value is
// shared by the three calls and must still equal a default one at the end.
TEST(ParseDateTime, FailsForAbsentEmptyOrCommentOnlyText) {
    velm::DateTimeValue value;
    EXPECT_EQ(velm::ParseDateTime(std::nullopt, value), 0);
    EXPECT_EQ(velm::ParseDateTime("", value), 0);
    EXPECT_EQ(velm::ParseDateTime(" (nothing) ", value), 0);
    EXPECT_EQ(value, velm::DateTimeValue{});
}

} // namespace
