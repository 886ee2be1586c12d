/*
 * Checks the queries for address groups and for the number of fields sharing a name. A group is
 * addressed by message, address kind and index, then asked for its name or its members. The member
 * array belongs to the caller, who returns it with the count it came with.
 */
#include "query_fixtures.h"

namespace {

using query_test::Handle;
using query_test::Load;
using query_test::ReadText;

TEST(GroupQueries, ListGroupsWithTheirNamesAndMembers) {
    Handle message(Load("addresses.eml"));
    int32_t count = -1;
    ASSERT_EQ(EmlMsgGetGroupCount(message.get(), EML_ADDRESS_TO, &count), EML_SUCCESS);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ReadText([&](char* buffer, int32_t* size) {
                  return EmlMsgGetGroupName(message.get(), EML_ADDRESS_TO, 0, buffer, size);
              }),
              "Team");
    EmlMailboxPair* members = nullptr;
    ASSERT_EQ(EmlMsgGetGroupMembers(message.get(), EML_ADDRESS_TO, 0, &members, &count),
              EML_SUCCESS);
    // Stops the test on a wrong count, as the lines below index the array.
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(members[0].address, "b@example.com");
    EXPECT_STREQ(members[0].displayName, "Bee, B");
    EXPECT_STREQ(members[1].address, "c@example.com");
    EXPECT_EQ(EmlMsgFreeMailboxes(&members, count), EML_SUCCESS);

    // "Empty:;" is a group without members: no array at all.
    ASSERT_EQ(EmlMsgGetGroupMembers(message.get(), EML_ADDRESS_CC, 0, &members, &count),
              EML_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(members, nullptr);
}

// An absent handle gives -100; a kind without groups, an unknown kind, a null out argument and a
// bad index give -14.
TEST(GroupQueries, RejectKindsWithoutGroupsAndBadIndices) {
    Handle message(Load("addresses.eml"));
    int32_t count = 0;
    EXPECT_EQ(EmlMsgGetGroupCount(message.get(), EML_ADDRESS_FROM, &count), -14);
    EXPECT_EQ(EmlMsgGetGroupCount(message.get(), 7, &count), -14);
    EXPECT_EQ(EmlMsgGetGroupCount(message.get(), EML_ADDRESS_TO, nullptr), -14);
    EXPECT_EQ(EmlMsgGetGroupCount(nullptr, EML_ADDRESS_TO, &count), -100);
    int32_t size = 0;
    // To has a single group, so index 1 is the first one past the end.
    EXPECT_EQ(EmlMsgGetGroupName(message.get(), EML_ADDRESS_TO, 1, nullptr, &size), -14);
    EmlMailboxPair* members = nullptr;
    EXPECT_EQ(EmlMsgGetGroupMembers(message.get(), EML_ADDRESS_TO, -1, &members, &count), -14);
}

// X-Empty counts 1 although its body reads like a missing one, so the count is the way to tell the
// two apart.
TEST(HeaderFieldOccurrences, CountTellsEmptyBodiesFromMissingOnes) {
    Handle message(Load("headers.eml"));
    int32_t names = 0;
    ASSERT_EQ(EmlMsgGetHeaderFieldCount(message.get(), &names), EML_SUCCESS);
    std::vector<int32_t> counts;
    for (int32_t i = 0; i < names; ++i) {
        int32_t count = -1;
        ASSERT_EQ(EmlMsgGetHeaderFieldOccurrenceCount(message.get(), i, &count), EML_SUCCESS);
        counts.push_back(count);
    }
    // Received (twice, letter case ignored), Subject, X-Empty, Date.
    EXPECT_EQ(counts, (std::vector<int32_t>{2, 1, 1, 1}));
    int32_t count = 0;
    // Unlike EmlMsgGetHeaderField, which succeeds with empty texts, this query refuses an index
    // past the last name.
    EXPECT_EQ(EmlMsgGetHeaderFieldOccurrenceCount(message.get(), names, &count), -14);
    EXPECT_EQ(EmlMsgGetHeaderFieldOccurrenceCount(message.get(), 0, nullptr), -14);
}

} // namespace
