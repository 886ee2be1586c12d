/*
 * Runs the entity, header field and body queries of the C interface against sample messages, and
 * checks the internal field grouping on nodes built by hand. Most tests load a message, take an
 * entity from it by index, and read values through small adapters that fit a query to ReadText or
 * SizeNeeded. Text queries are usually called twice, first without a buffer to learn the size and
 * then with one. Some tests turn a handle back into its MimeNode to see the stored last result or
 * to call the internal functions.
 */
#include "entity_index.h"
#include "entity_queries.h"
#include "message_parser.h"
#include "query_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using query_test::Handle;
using query_test::Load;
using query_test::ReadText;
using query_test::SizeNeeded;

// Entity index of a message or entity as a new handle.
EmlHandle* EntityOf(EmlHandle* parent, int32_t index) {
    // EXPECT does not stop the caller, so the null start value is what comes back if the query
    // fails without setting it. The callers put the result into a Handle, which owns it from then
    // on.
    EmlHandle* entity = nullptr;
    EXPECT_EQ(EmlMsgGetEntity(parent, &entity, index), EML_SUCCESS);
    return entity;
}

int32_t EntityCount(EmlHandle* handle) {
    // Starts at a value that is no count, so a call that succeeds without writing cannot pass for
    // an entity without parts.
    int32_t count = -2;
    EXPECT_EQ(EmlMsgGetEntityCount(handle, &count), EML_SUCCESS);
    return count;
}

// Header field (index, occurrence) as "name: body"; "(none)" for an absent body.
std::string HeaderField(EmlHandle* handle, int32_t index, int32_t occurrence) {
    // The first call has no buffers and reports the sizes needed, closing NUL included: 8 for the
    // seven letters of "X-Empty".
    int32_t nameSize = 0;
    int32_t bodySize = 0;
    EXPECT_EQ(
        EmlMsgGetHeaderField(handle, index, nullptr, &nameSize, nullptr, &bodySize, occurrence),
        EML_SUCCESS);
    // Filled with '#' so that bytes the query leaves unwritten show up in a failed comparison.
    std::string name(static_cast<size_t>(nameSize), '#');
    std::string body(static_cast<size_t>(bodySize), '#');
    EXPECT_EQ(EmlMsgGetHeaderField(handle, index, name.data(), &nameSize, body.data(), &bodySize,
                                   occurrence),
              EML_SUCCESS);
    // After a copying call the sizes are lengths without the NUL, so resizing cuts the terminator
    // off. Without this step the strings would end in a NUL and compare unequal.
    name.resize(static_cast<size_t>(nameSize));
    // Length 0 stands for an absent body and for an empty one alike; the query does not tell them
    // apart.
    const bool noBody = bodySize == 0;
    body.resize(static_cast<size_t>(bodySize));
    return name + ": " + (noBody ? "(none)" : body);
}

std::string FileContents(const std::string& path) {
    // Binary mode keeps the bytes unchanged. A file that cannot be opened also reads as empty, so
    // an empty result alone does not prove that the file exists.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A path in a fresh directory of its own, removed afterwards.
class ScratchFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters
        // in place.
        char pattern[] = "/tmp/velm-query-XXXXXX";
        // A fatal failure here makes the framework skip the test body.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        // The file itself is not created, so the first save in a test meets no existing file.
        path_ = directory_ + "/saved.bin";
    }
    void TearDown() override {
        // The file has to go first, since rmdir removes only an empty directory. If the test saved
        // nothing, the removal fails and that is ignored.
        std::remove(path_.c_str());
        rmdir(directory_.c_str());
    }
    std::string directory_;
    std::string path_;
};

// The index picks a distinct name and the occurrence picks one of the fields with that name, so
// the two Received fields share index 0 and Subject follows at index 1.
TEST(HeaderFieldQueries, GroupRepeatedNamesAndCountTheirOccurrences) {
    Handle message(Load("headers.eml"));
    int32_t count = 0;
    ASSERT_EQ(EmlMsgGetHeaderFieldCount(message.get(), &count), EML_SUCCESS);
    EXPECT_EQ(count, 4); // Received, Subject, X-Empty, Date
    EXPECT_EQ(HeaderField(message.get(), 0, 0), "Received: from a by b");
    EXPECT_EQ(HeaderField(message.get(), 0, 1), "Received: from c by d");
    // An occurrence past the last one is no error: the call succeeds and the body comes back
    // empty.
    EXPECT_EQ(HeaderField(message.get(), 0, 2), "Received: (none)");
    // The line break of a folded field is kept in the body, not unfolded into a space.
    EXPECT_EQ(HeaderField(message.get(), 1, 0), "Subject: A folded\r\n subject line");
    EXPECT_EQ(HeaderField(message.get(), 3, 0), "Date: Mon, 5 Jan 2004 09:07:03 +0200 (CET)");
}

TEST(HeaderFieldQueries, ReportAnEmptyBodyLikeAMissingOneAndNothingOutsideTheList) {
    Handle message(Load("headers.eml"));
    int32_t nameSize = 0;
    int32_t bodySize = 0;
    ASSERT_EQ(EmlMsgGetHeaderField(message.get(), 2, nullptr, &nameSize, nullptr, &bodySize, 0),
              EML_SUCCESS);
    EXPECT_EQ(nameSize, 8); // "X-Empty"
    // Size 1 is room for the closing NUL alone.
    EXPECT_EQ(bodySize, 1);
    // The message has four names, so 4 is the first index past the end. Both indices succeed with
    // an empty name and body instead of reporting an error.
    for (const int32_t index : {4, -1}) {
        SCOPED_TRACE(index);
        nameSize = bodySize = 0;
        ASSERT_EQ(
            EmlMsgGetHeaderField(message.get(), index, nullptr, &nameSize, nullptr, &bodySize, 0),
            EML_SUCCESS);
        EXPECT_EQ(nameSize, 1);
        EXPECT_EQ(bodySize, 1);
    }
    // The buffers may be null, but the size of the name is required.
    EXPECT_EQ(EmlMsgGetHeaderField(message.get(), 0, nullptr, nullptr, nullptr, &bodySize, 0),
              EML_ERROR_INVALID_PARAMETER);
}

TEST(HeaderFieldQueries, ReadTheHeaderOfAnEntity) {
    Handle message(Load("mixed.eml"));
    Handle attachment(EntityOf(message.get(), 1));
    int32_t count = 0;
    ASSERT_EQ(EmlMsgGetHeaderFieldCount(attachment.get(), &count), EML_SUCCESS);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(HeaderField(attachment.get(), 1, 0), "Content-Transfer-Encoding: BASE64");
}

// The reads go through the C interface first, then through the internal function that can also
// clean the file name.
TEST(EntityFieldQueries, ReadTheContentFieldsOfAnAttachment) {
    Handle message(Load("mixed.eml"));
    Handle entity(EntityOf(message.get(), 1));
    // Binds the entity to a query that takes a buffer and size, leaving the two-argument call that
    // ReadText expects.
    const auto text = [&](auto query) {
        return ReadText(
            [&](char* buffer, int32_t* size) { return query(entity.get(), buffer, size); });
    };
    // Same adapter for queries that also take a parameter name.
    const auto parameter = [&](auto query, const char* name) {
        return ReadText(
            [&](char* buffer, int32_t* size) { return query(entity.get(), name, buffer, size); });
    };
    EXPECT_EQ(text(EmlEntityGetContentType), "application");
    EXPECT_EQ(text(EmlEntityGetContentSubtype), "octet-stream");
    EXPECT_EQ(parameter(EmlEntityGetContentParameter, "name"), "data.bin");
    EXPECT_EQ(parameter(EmlEntityGetContentParameter, "charset"), "");
    // A null parameter name reads as an absent parameter, not as an error.
    EXPECT_EQ(parameter(EmlEntityGetContentParameter, nullptr), "");
    EXPECT_EQ(text(EmlEntityGetDescription), "Some\r\n bytes");
    EXPECT_EQ(text(EmlEntityGetEncoding), "BASE64");
    EXPECT_EQ(text(EmlEntityGetDispositionType), "attachment");
    // Parameter names are matched without regard to letter case, and the value comes back with its
    // ':' and '?' untouched.
    EXPECT_EQ(parameter(EmlEntityGetDispositionParameter, "FileName"), "a:b?.bin");

    const velm::MimeNode& node = *velm::HandleAs<velm::MimeNode>(entity.get());
    // The last argument asks for a name cleaned of ':' and '?', which become '_'; with false the
    // value equals what the C query returned.
    EXPECT_EQ(velm::DispositionParameter(node, "filename", true), "a_b_.bin");
    EXPECT_EQ(velm::DispositionParameter(node, "filename", false), "a:b?.bin");
}

// The Content-* queries accept a message handle and read its top header, while the body and save
// calls below insist on an entity.
TEST(EntityFieldQueries, ReadAMessageHandleAsItsOwnHeader) {
    Handle message(Load("mixed.eml"));
    const auto text = [&](auto query) {
        return ReadText(
            [&](char* buffer, int32_t* size) { return query(message.get(), buffer, size); });
    };
    EXPECT_EQ(text(EmlEntityGetContentType), "multipart");
    EXPECT_EQ(text(EmlEntityGetContentSubtype), "mixed");
    // No Content-Transfer-Encoding: an empty text, not the 7bit the parser assumes.
    EXPECT_EQ(text(EmlEntityGetEncoding), "");
    EXPECT_EQ(text(EmlEntityGetDispositionType), "");
    EXPECT_EQ(text(EmlEntityGetContentId), "");
    int32_t size = 0;
    EXPECT_EQ(EmlEntityGetRawBody(message.get(), nullptr, &size), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlEntityGetDecodedBody(message.get(), nullptr, &size), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlEntitySaveToFile(message.get(), "/tmp/x", 0), EML_ERROR_INVALID_HANDLE);
}

// The size is worked out on the text before its backslash pairs are undone, so a caller must offer
// more room than the final text takes.
TEST(EntityFieldQueries, CountTheContentIdBeforeUndoingItsBackslashes) {
    Handle message(Load("mixed.eml"));
    Handle entity(EntityOf(message.get(), 1));
    // The field reads <ab\\c@x> (the part): the comment goes, the space before it stays.
    const auto query = [&](char* buffer, int32_t* size) {
        return EmlEntityGetContentId(entity.get(), buffer, size);
    };
    // Nine characters with both backslashes, one space and the NUL make 11.
    EXPECT_EQ(SizeNeeded(query), 11);
    char buffer[11];
    // The finished text with its NUL would fit in 10 bytes, yet the call still asks for 11 and
    // reports success with the size needed.
    int32_t size = 10;
    EXPECT_EQ(query(buffer, &size), EML_SUCCESS);
    EXPECT_EQ(size, 11);
    size = sizeof buffer;
    EXPECT_EQ(query(buffer, &size), EML_SUCCESS);
    // The pair of backslashes became one: eight characters and the space, NUL not counted.
    EXPECT_EQ(size, 9);
    EXPECT_STREQ(buffer, "<ab\\c@x> ");
}

// Takes the alternative out of the mixed message and then a part out of that, so one entity serves
// as the parent of another.
TEST(EntityQueries, SplitANestedAlternativeIntoItsParts) {
    Handle message(Load("mixed.eml"));
    EXPECT_EQ(EntityCount(message.get()), 5);
    Handle alternative(EntityOf(message.get(), 2));
    message.Reset(); // the entity holds its own copy
    ASSERT_EQ(EntityCount(alternative.get()), 2);
    Handle html(EntityOf(alternative.get(), 1));
    EXPECT_EQ(ReadText([&](char* buffer, int32_t* size) {
                  return EmlEntityGetContentSubtype(html.get(), buffer, size);
              }),
              "html");
    EXPECT_EQ(ReadText([&](char* buffer, int32_t* size) {
                  return EmlEntityGetRawBody(html.get(), buffer, size);
              }),
              "<b>inner html</b>");
    // Splitting worked on a copy: the entity still has its body and none of its own fields.
    EXPECT_EQ(EntityCount(alternative.get()), 2);
    // A part that is not a multipart has no entities of its own, which is where a walk down the
    // tree ends.
    EXPECT_EQ(EntityCount(html.get()), 0);
    Handle none;
    // Valid indices are 0 and 1. The refusal is also stored in the parent's node, as the next
    // check shows.
    EXPECT_EQ(EmlMsgGetEntity(alternative.get(), none.out(), 2), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(velm::HandleAs<velm::MimeNode>(alternative.get())->lastResult,
              EML_ERROR_INVALID_PARAMETER);
}

// A message without parts counts as one entity, but the entity taken from it counts none. Code
// that descends while the count is above zero therefore stops after one step.
TEST(EntityQueries, GiveASinglePartMessageAsItsOneEntity) {
    Handle message(Load("image_only.eml"));
    ASSERT_EQ(EntityCount(message.get()), 1);
    Handle entity(EntityOf(message.get(), 0));
    EXPECT_EQ(ReadText([&](char* buffer, int32_t* size) {
                  return EmlEntityGetContentType(entity.get(), buffer, size);
              }),
              "image");
    EXPECT_EQ(EntityCount(entity.get()), 0);
}

// Decoded bodies are bytes, not C strings: their size counts no terminator and a NUL inside does
// not end them.
TEST(BodyQueries, CutTheTextAtNulButKeepEveryDecodedByte) {
    Handle message(Load("mixed.eml"));
    Handle text(EntityOf(message.get(), 0));
    int32_t size = 0;
    ASSERT_EQ(EmlEntityGetDecodedBody(text.get(), nullptr, &size), EML_SUCCESS);
    // Five letters, the NUL and five letters; a size that allowed for a terminator would be 12.
    ASSERT_EQ(size, 11);
    std::string bytes(11, '#');
    ASSERT_EQ(EmlEntityGetDecodedBody(text.get(), bytes.data(), &size), EML_SUCCESS);
    // The length is given because a string built from the bare literal would stop at the embedded
    // NUL.
    EXPECT_EQ(bytes, std::string("Hello\0World", 11));

    Handle binary(EntityOf(message.get(), 1));
    char small[3] = {'a', 'b', 'c'};
    // One byte short of the four-byte body: the call succeeds, reports 4 and leaves the buffer
    // alone.
    size = sizeof small;
    ASSERT_EQ(EmlEntityGetDecodedBody(binary.get(), small, &size), EML_SUCCESS);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(std::string(small, 3), "abc"); // too small: nothing copied
    char exact[4];
    // Exactly the body's size is enough, as no terminator is written.
    size = sizeof exact;
    ASSERT_EQ(EmlEntityGetDecodedBody(binary.get(), exact, &size), EML_SUCCESS);
    EXPECT_EQ(std::string(exact, 4), std::string("\x00\x01\x02\xff", 4));
}

TEST(BodyQueries, TreatAnAbsentBodyAsEmpty) {
    Handle message(Load("mixed.eml"));
    Handle empty(EntityOf(message.get(), 4));
    EXPECT_EQ(ReadText([&](char* buffer, int32_t* size) {
                  return EmlEntityGetRawBody(empty.get(), buffer, size);
              }),
              "");
    // Starts away from 0 so that the check below proves the call wrote the size.
    int32_t size = 7;
    char buffer[8];
    ASSERT_EQ(EmlEntityGetDecodedBody(empty.get(), buffer, &size), EML_SUCCESS);
    EXPECT_EQ(size, 0);
}

TEST_F(ScratchFile, SavesTheDecodedBodyOnlyOverAnExistingFileWhenAllowed) {
    Handle message(Load("mixed.eml"));
    Handle binary(EntityOf(message.get(), 1));
    Handle empty(EntityOf(message.get(), 4));

    // A last argument of 0 forbids replacing an existing file and 1 allows it; there is no file
    // yet, so 0 succeeds.
    ASSERT_EQ(EmlEntitySaveToFile(binary.get(), path_.c_str(), 0), EML_SUCCESS);
    EXPECT_EQ(FileContents(path_), std::string("\x00\x01\x02\xff", 4));
    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    // The mask drops the file type bits. The saved file is readable and writable by its owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Saving a different, empty body makes a wrongly permitted overwrite visible: the four bytes
    // would be gone.
    EXPECT_EQ(EmlEntitySaveToFile(empty.get(), path_.c_str(), 0), EML_ERROR_FAILED);
    EXPECT_EQ(velm::HandleAs<velm::MimeNode>(empty.get())->lastResult, EML_ERROR_FAILED);
    EXPECT_EQ(FileContents(path_), std::string("\x00\x01\x02\xff", 4));

    // Replacing with an empty body must leave a file of length 0, not the old bytes.
    ASSERT_EQ(EmlEntitySaveToFile(empty.get(), path_.c_str(), 1), EML_SUCCESS);
    EXPECT_EQ(FileContents(path_), "");
}

// Missing folders are not created, even with overwriting allowed. A null path is reported as a bad
// parameter, not as a failed save.
TEST_F(ScratchFile, FailsWhenTheFileCannotBeCreated) {
    Handle message(Load("mixed.eml"));
    Handle binary(EntityOf(message.get(), 1));
    const std::string missing = directory_ + "/no/such/folder/file.bin";
    EXPECT_EQ(EmlEntitySaveToFile(binary.get(), missing.c_str(), 1), EML_ERROR_FAILED);
    EXPECT_EQ(EmlEntitySaveToFile(binary.get(), nullptr, 1), EML_ERROR_INVALID_PARAMETER);
}

// Absent handles come first, then missing out arguments on a valid message, so each error has one
// possible cause.
TEST(EntityQueries, RefuseAbsentHandlesAndAbsentOutArguments) {
    Handle message(Load("mixed.eml"));
    int32_t number = 0;
    int32_t size = 0;
    Handle out;
    EXPECT_EQ(EmlMsgGetEntityCount(nullptr, &number), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlMsgGetEntity(nullptr, out.out(), 0), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlMsgGetHeaderFieldCount(nullptr, &number), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlMsgGetHeaderField(nullptr, 0, nullptr, &size, nullptr, &size, 0),
              EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlEntityGetContentType(nullptr, nullptr, &size), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlEntityGetContentId(nullptr, nullptr, &size), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlEntityGetRawBody(nullptr, nullptr, &size), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlEntitySaveToFile(nullptr, "/tmp/x", 1), EML_ERROR_INVALID_HANDLE);

    EXPECT_EQ(EmlMsgGetEntityCount(message.get(), nullptr), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgGetEntity(message.get(), nullptr, 0), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgGetHeaderFieldCount(message.get(), nullptr), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlEntityGetContentType(message.get(), nullptr, nullptr),
              EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlEntityGetContentParameter(message.get(), "x", nullptr, nullptr),
              EML_ERROR_INVALID_PARAMETER);
}

} // namespace

namespace {

// Four fields make three groups: the two spellings of Received fall together under the first one.
// A group holds positions into the node, which is why Name and Body take the node again.
TEST(FieldGroups, GatherEachNameOnceInOrderOfFirstAppearance) {
    velm::MimeNode node;
    node.headerFields = {
        {"Received", "one"}, {"Subject", "s"}, {"RECEIVED", "two"}, {"X-None", std::nullopt}};
    const velm::FieldGroups groups = velm::GroupFields(node);
    ASSERT_EQ(groups.positions.size(), 3u);
    EXPECT_EQ(groups.Name(node, 0), "Received");
    EXPECT_EQ(groups.Body(node, 0, 1), "two");
    EXPECT_EQ(groups.Body(node, 0, -1),
              "two"); // a negative occurrence counts as its absolute value
    EXPECT_EQ(groups.Body(node, 0, 2), std::nullopt);
    // INT32_MIN has no positive counterpart in 32 bits, so taking its absolute value needs care;
    // it must count as out of range.
    EXPECT_EQ(groups.Body(node, 0, INT32_MIN), std::nullopt);
    EXPECT_EQ(groups.Name(node, 2), "X-None");
    // The field exists but has no body, which reads the same as an occurrence that does not exist.
    EXPECT_EQ(groups.Body(node, 2, 0), std::nullopt);
    EXPECT_EQ(groups.Name(node, 3), std::nullopt);
    EXPECT_EQ(groups.Name(node, -1), std::nullopt);
}

// Hundreds of names, each again later in capitals: the table of names grows as they come and
// still finds each one, whatever its length.
TEST(FieldGroups, GatherManyNamesAsFewOnes) {
    constexpr int kNames = 500;
    std::vector<velm::HeaderFieldItem> fields;
    // The number keeps the names distinct while the run of n varies the length from 0 to 22: 0
    // gives "X-0" and 25 gives "X-nn25".
    const auto name = [](int i) {
        return "X-" + std::string(static_cast<size_t>(i % 23), 'n') + std::to_string(i);
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < kNames; ++i) {
            std::string spelled = name(i);
            if (pass == 1)
                for (char& c : spelled)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // The body tells which pass it came from: name 3 has body "3" first and "503" in
            // capitals.
            fields.push_back({spelled, std::to_string(pass * kNames + i)});
        }
    }
    velm::MimeNode node;
    node.headerFields = fields;
    const velm::FieldGroups groups = velm::GroupFields(node);
    ASSERT_EQ(groups.positions.size(), static_cast<size_t>(kNames));
    // A step of 37 samples names across the whole range and many lengths without checking all 500.
    for (int i = 0; i < kNames; i += 37) {
        SCOPED_TRACE(i);
        // The spelling of the first pass is kept, not the capitals that came later.
        EXPECT_EQ(groups.Name(node, i), name(i));
        EXPECT_EQ(groups.Body(node, i, 1), std::to_string(kNames + i));
        EXPECT_EQ(groups.Body(node, i, 2), std::nullopt);
        // FindField must agree with the groups on the second occurrence.
        EXPECT_EQ(velm::FindField(node, name(i), 1), std::to_string(kNames + i));
    }
    EXPECT_EQ(velm::FindField(node, "X-missing"), std::nullopt);
}

TEST(HeaderFieldQueries, GiveTheSameFieldsForAMessageAndItsEntityCopy) {
    Handle message(Load("headers.eml"));
    Handle entity(EntityOf(message.get(), 0)); // a single-part message is its own entity
    // Both loops run past the end, as the message has four names and at most two fields of one
    // name, so absent fields are compared too.
    for (int32_t index = 0; index < 5; ++index) {
        for (int32_t occurrence = 0; occurrence < 3; ++occurrence) {
            SCOPED_TRACE(std::to_string(index) + "/" + std::to_string(occurrence));
            EXPECT_EQ(HeaderField(entity.get(), index, occurrence),
                      HeaderField(message.get(), index, occurrence));
        }
    }
}

} // namespace
