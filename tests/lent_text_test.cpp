// Texts the engine lends instead of copying: a parsed message's own text and an entity's raw
// and decoded body.
#include "query_fixtures.h"

#include <velm/message_file.h>
#include <velm/query.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using query_test::FixturePath;
using query_test::Handle;
using query_test::Load;

// The whole file as it is on disk, NUL bytes included. A file that cannot be opened gives an empty
// string.
std::string FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Copies the lent text, so the result may outlive the message. Text and length start as null and
// -1, and a null text gives "(none)", which keeps "nothing lent" apart from an empty text.
std::string RawText(EmlHandle* message) {
    const char* text = nullptr;
    int32_t length = -1;
    EXPECT_EQ(EmlMsgViewRawText(message, &text, &length), EML_SUCCESS);
    return text ? std::string(text, static_cast<size_t>(length)) : std::string("(none)");
}

// The caller owns the returned handle; the tests put it into a Handle, which destroys it.
EmlHandle* EntityOf(EmlHandle* owner, int32_t index) {
    EmlHandle* entity = nullptr;
    EXPECT_EQ(EmlMsgGetEntity(owner, &entity, index), EML_SUCCESS);
    return entity;
}

// Takes the view function as a pointer, so that the raw and the decoded body go through the same
// checks; "(none)" stands for a null pointer, as in RawText.
std::string View(int32_t (*view)(EmlHandle*, const char**, int32_t*), EmlHandle* entity) {
    const char* bytes = nullptr;
    int32_t length = -1;
    EXPECT_EQ(view(entity, &bytes, &length), EML_SUCCESS);
    return bytes ? std::string(bytes, static_cast<size_t>(length)) : std::string("(none)");
}

TEST(RawText, IsTheLoadedFileByteForByte) {
    // Preamble, epilogue and spacing that saving the parsed message would not keep.
    for (const char* name : {"mixed.eml", "addresses.eml", "headers.eml", "single_html.eml"}) {
        Handle message(Load(name));
        EXPECT_EQ(RawText(message.get()), FileBytes(FixturePath(name))) << name;
    }
}

TEST(RawText, OfAnEncapsulatedMessageIsItsEntityBodyAsStored) {
    Handle message(Load("mixed.eml"));
    Handle inner;
    ASSERT_EQ(EmlMsgGetEncapsulatedMessage(message.get(), inner.out(), 0), EML_SUCCESS);
    Handle entity(EntityOf(message.get(), 3));
    EXPECT_EQ(RawText(inner.get()), View(EmlEntityViewRawBody, entity.get()));
    // rfind with start position 0 can match only at the very beginning, so this is a prefix check.
    EXPECT_EQ(RawText(inner.get()).rfind("Subject: Inside\r\n", 0), 0u);
}

TEST(RawText, StaysValidAfterTheQueriesAndIsEmptyForAnEmptyFile) {
    const std::string path = ::testing::TempDir() + "lent-text-empty.eml";
    { std::ofstream create(path, std::ios::binary); }
    Handle empty;
    ASSERT_EQ(EmlMsgLoad(empty.out(), path.c_str()), EML_SUCCESS);
    // The empty file must lend a non-null pointer with length 0, since a null one would come back
    // as "(none)".
    EXPECT_EQ(RawText(empty.get()), "");
    std::remove(path.c_str());

    Handle message(Load("mixed.eml"));
    // This pointer is held while an entity handle is made and destroyed, and read only afterwards;
    // the bytes must still be those of the file.
    const char* text = nullptr;
    int32_t length = 0;
    ASSERT_EQ(EmlMsgViewRawText(message.get(), &text, &length), EML_SUCCESS);
    { Handle attachment(EntityOf(message.get(), 1)); }
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), FileBytes(FixturePath("mixed.eml")));
}

TEST(EntityViews, LendTheRawAndDecodedBytesTheCopyingQueriesGive) {
    Handle message(Load("mixed.eml"));
    for (int32_t i = 0; i < 5; ++i) {
        Handle entity(EntityOf(message.get(), i));
        int32_t size = 0;
        // The first call, without a buffer, only asks for the size; the second one fills a buffer
        // of exactly that size.
        ASSERT_EQ(EmlEntityGetDecodedBody(entity.get(), nullptr, &size), EML_SUCCESS);
        std::string decoded(static_cast<size_t>(size), '\0');
        ASSERT_EQ(EmlEntityGetDecodedBody(entity.get(), decoded.data(), &size), EML_SUCCESS);
        EXPECT_EQ(View(EmlEntityViewDecodedBody, entity.get()), decoded) << i;
        // Asked again, the same bytes at the same place: nothing decoded twice.
        const char* first = nullptr;
        const char* second = nullptr;
        int32_t length = 0;
        ASSERT_EQ(EmlEntityViewDecodedBody(entity.get(), &first, &length), EML_SUCCESS);
        // The copying query runs between the two views, so the lent pointer has to survive it as
        // well.
        ASSERT_EQ(EmlEntityGetDecodedBody(entity.get(), decoded.data(), &size), EML_SUCCESS);
        ASSERT_EQ(EmlEntityViewDecodedBody(entity.get(), &second, &length), EML_SUCCESS);
        EXPECT_EQ(first, second) << i;

        const std::string raw = query_test::ReadText([&](char* buffer, int32_t* capacity) {
            return EmlEntityGetRawBody(entity.get(), buffer, capacity);
        });
        EXPECT_EQ(View(EmlEntityViewRawBody, entity.get()), raw) << i;
    }
    Handle binary(EntityOf(message.get(), 1));
    // The length 4 is needed because the first byte is NUL. The two lines together show both forms
    // of one body: the eight stored base64 characters and the four bytes they decode to.
    EXPECT_EQ(View(EmlEntityViewDecodedBody, binary.get()), std::string("\x00\x01\x02\xff", 4));
    EXPECT_EQ(View(EmlEntityViewRawBody, binary.get()), "AAEC/w==");
}

TEST(EntityViews, LendABodyWithoutTransferEncodingAsStored) {
    Handle message(Load("mixed.eml"));
    Handle alternative(EntityOf(message.get(), 2));
    const char* raw = nullptr;
    const char* decoded = nullptr;
    int32_t length = 0;
    ASSERT_EQ(EmlEntityViewRawBody(alternative.get(), &raw, &length), EML_SUCCESS);
    ASSERT_EQ(EmlEntityViewDecodedBody(alternative.get(), &decoded, &length), EML_SUCCESS);
    // For const char* this compares addresses, not text: both views must lend the very same bytes,
    // so no decoded copy was made.
    EXPECT_EQ(raw, decoded);
}

// Each call has a single bad argument, so its result belongs to that argument alone. A handle of
// the wrong kind, an entity for a message or the reverse, gives the same result as a null handle.
TEST(LentTexts, CheckTheHandleThenTheOutArguments) {
    Handle message(Load("mixed.eml"));
    Handle entity(EntityOf(message.get(), 1));
    const char* bytes = nullptr;
    int32_t length = 0;
    EXPECT_EQ(EmlMsgViewRawText(nullptr, &bytes, &length), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlMsgViewRawText(entity.get(), &bytes, &length), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlMsgViewRawText(message.get(), nullptr, &length), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgViewRawText(message.get(), &bytes, nullptr), EML_ERROR_INVALID_PARAMETER);
    for (auto view : {EmlEntityViewRawBody, EmlEntityViewDecodedBody}) {
        EXPECT_EQ(view(nullptr, &bytes, &length), EML_ERROR_INVALID_HANDLE);
        EXPECT_EQ(view(message.get(), &bytes, &length), EML_ERROR_INVALID_HANDLE);
        EXPECT_EQ(view(entity.get(), nullptr, &length), EML_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(view(entity.get(), &bytes, nullptr), EML_ERROR_INVALID_PARAMETER);
    }
}

} // namespace
