// A message loaded from a file answers the index-based header field queries from an index
// built once, with the same answers a fresh grouping gives.
#include "compose_scratch.h"
#include "entity_index.h"

#include <velm/message_file.h>
#include <velm/query.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// The name (name set) or the body of occurrence n of distinct name index.
std::string Field(EmlHandle* message, int32_t index, int32_t occurrence, bool name) {
    char nameBuffer[64] = {};
    char bodyBuffer[64] = {};
    int32_t nameSize = sizeof nameBuffer;
    int32_t bodySize = sizeof bodyBuffer;
    EXPECT_EQ(EmlMsgGetHeaderField(message, index, nameBuffer, &nameSize, bodyBuffer, &bodySize,
                                   occurrence),
              1);
    return name ? std::string(nameBuffer, static_cast<size_t>(nameSize))
                : std::string(bodyBuffer, static_cast<size_t>(bodySize));
}

TEST(LoadedMessageIndex, GroupsRepeatedFieldsByNameWhateverTheirCase) {
    const std::string path = compose_test::ScratchPath("indexed.eml");
    std::ofstream(path, std::ios::binary)
        << "Received: a\r\nSubject: s\r\nRECEIVED: b\r\nX-Empty:\r\nreceived: c\r\n\r\nbody\r\n";
    EmlHandle* message = nullptr;
    ASSERT_EQ(EmlMsgLoad(&message, path.c_str()), 1);
    EXPECT_NE(velm::IndexOf(message), nullptr);

    struct Group {
        const char* name;
        std::vector<std::string> bodies;
    };
    const Group groups[] = {{"Received", {"a", "b", "c"}}, {"Subject", {"s"}}, {"X-Empty", {""}}};
    // Twice: the second walk reads the index the first one built.
    for (int walk = 0; walk < 2; ++walk) {
        int32_t count = 0;
        ASSERT_EQ(EmlMsgGetHeaderFieldCount(message, &count), 1);
        ASSERT_EQ(count, 3);
        for (int32_t i = 0; i < count; ++i) {
            SCOPED_TRACE(groups[i].name);
            int32_t occurrences = 0;
            ASSERT_EQ(EmlMsgGetHeaderFieldOccurrenceCount(message, i, &occurrences), 1);
            ASSERT_EQ(occurrences, static_cast<int32_t>(groups[i].bodies.size()));
            EXPECT_EQ(Field(message, i, 0, true), groups[i].name);
            for (int32_t n = 0; n < occurrences; ++n)
                EXPECT_EQ(Field(message, i, n, false), groups[i].bodies[n]);
        }
        int32_t missing = 0;
        EXPECT_EQ(EmlMsgGetHeaderFieldOccurrenceCount(message, 3, &missing), -14);
    }
    EmlHandleDestroy(&message);
}

} // namespace

namespace {

// An attachment's decoded body asked for as callers do (size first, then the bytes, then once
// more), and its content fields read twice: the answers do not depend on what was asked before.
TEST(LoadedMessageIndex, EntityAnswersStayTheSameWhenAskedAgain) {
    const std::string path = compose_test::ScratchPath("entity.eml");
    std::ofstream(path, std::ios::binary)
        << "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
           "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
           "Content-Disposition: attachment; filename=\"a.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--b--\r\n";
    EmlHandle* message = nullptr;
    ASSERT_EQ(EmlMsgLoad(&message, path.c_str()), 1);
    EmlHandle* part = nullptr;
    ASSERT_EQ(EmlMsgGetEntity(message, &part, 0), 1);
    for (int ask = 0; ask < 2; ++ask) {
        int32_t size = 0;
        ASSERT_EQ(EmlEntityGetDecodedBody(part, nullptr, &size), 1);
        ASSERT_EQ(size, 3);
        char small[2] = {'x', 'x'};
        int32_t smallSize = sizeof small;
        ASSERT_EQ(EmlEntityGetDecodedBody(part, small, &smallSize), 1);
        EXPECT_EQ(smallSize, 3);
        EXPECT_EQ(small[0], 'x'); // too small: nothing copied
        char bytes[3] = {};
        ASSERT_EQ(EmlEntityGetDecodedBody(part, bytes, &size), 1);
        EXPECT_EQ(std::string(bytes, 3), std::string("\0\1\2", 3));

        char text[32] = {};
        int32_t textSize = sizeof text;
        ASSERT_EQ(EmlEntityGetContentParameter(part, "NAME", text, &textSize), 1);
        EXPECT_STREQ(text, "a.bin");
        textSize = sizeof text;
        ASSERT_EQ(EmlEntityGetDispositionParameter(part, "filename", text, &textSize), 1);
        EXPECT_STREQ(text, "a.bin");
        textSize = sizeof text;
        ASSERT_EQ(EmlEntityGetContentSubtype(part, text, &textSize), 1);
        EXPECT_STREQ(text, "octet-stream");
        textSize = sizeof text;
        ASSERT_EQ(EmlEntityGetDispositionType(part, text, &textSize), 1);
        EXPECT_STREQ(text, "attachment");
        textSize = 1;
        ASSERT_EQ(EmlEntityGetContentParameter(part, "missing", text, &textSize), 1);
        EXPECT_EQ(textSize, 0);
    }
    EmlHandleDestroy(&part);
    EmlHandleDestroy(&message);
}

} // namespace

namespace {

// Past a few dozen fields the grouping goes through a hash table: the same groups, in the
// order of first appearance, the occurrences in order, letter case ignored.
TEST(LoadedMessageIndex, GroupsALongHeaderAsAShortOne) {
    const char* spellings[] = {"Received", "X-Tag", "RECEIVED", "x-tag", "Comments"};
    std::string header;
    for (int i = 0; i < 60; ++i)
        header += std::string(spellings[i % 5]) + ": " + std::to_string(i) + "\r\n";
    const std::string path = compose_test::ScratchPath("long-header.eml");
    std::ofstream(path, std::ios::binary) << header << "\r\nbody\r\n";
    EmlHandle* message = nullptr;
    ASSERT_EQ(EmlMsgLoad(&message, path.c_str()), 1);
    int32_t count = 0;
    ASSERT_EQ(EmlMsgGetHeaderFieldCount(message, &count), 1);
    ASSERT_EQ(count, 3);
    const char* names[] = {"Received", "X-Tag", "Comments"};
    const int firsts[] = {0, 1, 4}; // group i holds the fields firsts[i], then every 5th or so
    for (int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(Field(message, i, 0, true), names[i]);
        int32_t occurrences = 0;
        ASSERT_EQ(EmlMsgGetHeaderFieldOccurrenceCount(message, i, &occurrences), 1);
        EXPECT_EQ(occurrences, i == 2 ? 12 : 24);
        EXPECT_EQ(Field(message, i, 0, false), std::to_string(firsts[i]));
        // Received: 0, 2, 5, 7, 10, ...; X-Tag: 1, 3, 6, 8, ...; Comments: 4, 9, 14, ...
        const int last = i == 2 ? 59 : 57 + i;
        EXPECT_EQ(Field(message, i, occurrences - 1, false), std::to_string(last));
    }
    EmlHandleDestroy(&message);
}

} // namespace
