/*
 * Checks how an entity's file name is read, first through EmlEntityGetFileName on loaded messages
 * and then directly on the velm helpers that join and percent-decode extended parameters. The main
 * test runs a table of header texts: a message is built from the fields, its entity 0 is taken,
 * and the name is compared as UTF-8 bytes. The later tests cover message handles, refused
 * arguments, and parameter lists that would be awkward to write as mail.
 */
#include "extended_parameters.h"
#include "mail_reading_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using reading_test::FileName;
using reading_test::Handle;
using reading_test::LoadText;

struct Case {
    const char* name;
    std::string fields; // header fields of a single-part message
    // The name as UTF-8 whatever charset the header used; empty when the header gives no name.
    std::string expected;
};

// Covers which source wins (filename* over filename, a non-empty filename over the Content-Type
// name) and how the pieces of a split name are joined.
TEST(EntityFileName, IsFoundWhereMailReadersLook) {
    // Neighbouring encoded pieces are joined before decoding: "%E2%8" and "2%AC" give "%E2%82%AC",
    // the euro sign. A piece without the trailing star is kept literally, so "a%2" followed by
    // plain "5b" stays "a%25b"; decoding after joining everything would wrongly give "a%b".
    const Case cases[] = {
        {"disposition filename", "Content-Disposition: attachment; filename=\"a b.txt\"\r\n",
         "a b.txt"},
        {"content-type name only", "Content-Type: application/pdf; name=report.pdf\r\n",
         "report.pdf"},
        {"disposition wins over name",
         "Content-Type: application/pdf; name=n.pdf\r\n"
         "Content-Disposition: attachment; filename=f.pdf\r\n",
         "f.pdf"},
        {"an empty filename gives way to name",
         "Content-Type: application/pdf; name=n.pdf\r\n"
         "Content-Disposition: attachment; filename=\"\"\r\n",
         "n.pdf"},
        {"rfc 2231 with charset and language",
         "Content-Disposition: attachment; filename*=iso-8859-1'en'%A3%20rates.txt\r\n",
         "\xC2\xA3 rates.txt"},
        {"rfc 2231 wins over the plain form",
         "Content-Disposition: attachment; filename=plain.txt;\r\n"
         " filename*=utf-8''%E2%82%AC.txt\r\n",
         "\xE2\x82\xAC.txt"},
        {"rfc 2231 continuations, encoded and not",
         "Content-Disposition: attachment;\r\n filename*0*=utf-8''%E2%82%AC;\r\n"
         " filename*1=\" rates\"; filename*2*=%2Etxt\r\n",
         "\xE2\x82\xAC rates.txt"},
        {"an escape cut between two encoded continuations",
         "Content-Disposition: attachment; filename*0*=utf-8''%E2%8; filename*1*=2%AC\r\n",
         "\xE2\x82\xAC"},
        {"a percent sign in a continuation that is not encoded",
         "Content-Disposition: attachment; filename*0*=utf-8''a%2; filename*1=5b\r\n",
         "a%25b"},
        {"continuations out of order",
         "Content-Disposition: attachment; filename*1=b; filename*0=a\r\n", "ab"},
        {"continuations stop at a gap",
         "Content-Disposition: attachment; filename*0=a; filename*2=c\r\n", "a"},
        {"a leading zero is no continuation",
         "Content-Disposition: attachment; filename*0=a; filename*01=b\r\n", "a"},
        {"rfc 2231 name of content-type",
         "Content-Type: text/plain; name*=utf-8''%C3%A9t%C3%A9.txt\r\n", "\xC3\xA9t\xC3\xA9.txt"},
        {"rfc 2231 without its quotes is percent-decoded",
         "Content-Disposition: attachment; filename*=a%20b\r\n", "a b"},
        {"rfc 2231 with an unknown charset",
         "Content-Disposition: attachment; filename*=x-nobody''%E9\r\n", "\xC3\xA9"},
        {"a bad percent sign stays",
         "Content-Disposition: attachment; filename*=utf-8''100%.txt\r\n", "100%.txt"},
        {"encoded words in a quoted name",
         "Content-Type: application/pdf; name=\"=?utf-8?B?w6lkaXQucGRm?=\"\r\n",
         "\xC3\xA9"
         "dit.pdf"},
        {"encoded words in two pieces",
         "Content-Disposition: attachment;\r\n filename=\"=?utf-8?Q?a?= =?utf-8?Q?b.txt?=\"\r\n",
         "ab.txt"},
        {"raw 8-bit latin-1 name", "Content-Disposition: attachment; filename=\"caf\xE9.txt\"\r\n",
         "caf\xC3\xA9.txt"},
        {"raw UTF-8 name", "Content-Disposition: attachment; filename=\"caf\xC3\xA9.txt\"\r\n",
         "caf\xC3\xA9.txt"},
        {"not sanitised", "Content-Disposition: attachment; filename=\"../a:b.txt\"\r\n",
         "../a:b.txt"},
        {"a NUL ends it", "Content-Disposition: attachment; filename*=utf-8''a%00b\r\n", "a"},
        {"no name", "Content-Type: application/octet-stream\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields end in their own line break, so the extra one makes the blank line that
        // closes the header.
        Handle message(LoadText(c.fields + "\r\nbody\r\n"));
        Handle entity;
        // ASSERT leaves the test at the first failure, since an entity that was not filled in has
        // no name to compare.
        ASSERT_EQ(EmlMsgGetEntity(message.get(), entity.out(), 0), EML_SUCCESS);
        EXPECT_EQ(FileName(entity.get()), c.expected);
    }
}

// No entity is taken here: the loaded message's own header serves as the source of the name.
TEST(EntityFileName, IsReadFromAMessageHandleAsItsOwnHeader) {
    Handle message(LoadText("Content-Disposition: attachment; filename=x.bin\r\n\r\nb\r\n"));
    EXPECT_EQ(FileName(message.get()), "x.bin");
}

TEST(EntityFileName, ChecksItsArgumentsInOrder) {
    int32_t size = 10;
    EXPECT_EQ(EmlEntityGetFileName(nullptr, nullptr, &size), EML_ERROR_INVALID_HANDLE);
    Handle composed;
    // A message made by EmlMsgCreate, not loaded from text, is refused just like a null handle.
    ASSERT_EQ(EmlMsgCreate(composed.out()), EML_SUCCESS);
    EXPECT_EQ(EmlEntityGetFileName(composed.get(), nullptr, &size), EML_ERROR_INVALID_HANDLE);
    Handle message(LoadText("Subject: x\r\n\r\nb\r\n"));
    // The handle is a loaded message, so the missing size argument is what gets reported.
    EXPECT_EQ(EmlEntityGetFileName(message.get(), nullptr, nullptr), EML_ERROR_INVALID_PARAMETER);
}

// A plain "filename", or a segment 1 with no segment 0, yields no value, and the name must match
// in full, so "filenames*" and "file*" do not count. Letter case is ignored, and the first of two
// equal parameters wins.
TEST(ExtendedParameters, NeedAStarOrASegmentZero) {
    const std::vector<velm::FieldParameter> plain = {{"filename", "a"}, {"filename*1", "b"}};
    EXPECT_FALSE(velm::ExtendedParameterValue(plain, "filename"));
    const std::vector<velm::FieldParameter> other = {{"filenames*", "a"}, {"file*", "b"}};
    EXPECT_FALSE(velm::ExtendedParameterValue(other, "filename"));
    const std::vector<velm::FieldParameter> first = {{"FILENAME*", "utf-8''a"},
                                                     {"filename*", "utf-8''b"}};
    EXPECT_EQ(velm::ExtendedParameterValue(first, "filename"), "a");
}

// Segment 4294967295 is the largest 32-bit value and the next number exceeds 64 bits. Neither
// follows segment 0 directly, so the value stays "a"; a number that wrapped round to 1 would
// wrongly append its text.
TEST(ExtendedParameters, ReadHugeSegmentNumbersWithoutAllocating) {
    const std::vector<velm::FieldParameter> list = {{"filename*0", "a"},
                                                    {"filename*4294967295", "b"},
                                                    {"filename*99999999999999999999999", "c"}};
    EXPECT_EQ(velm::ExtendedParameterValue(list, "filename"), "a");
}

TEST(ExtendedParameters, PercentDecodeLeavesWhatIsNoEscape) {
    // "%41" becomes "A"; "%zz" has no hex digits and the final "%4" has one too few, so both stay
    // as written.
    EXPECT_EQ(velm::PercentDecode("%41b%zz%4"), "Ab%zz%4");
    EXPECT_EQ(velm::PercentDecode("%"), "%");
}

} // namespace
