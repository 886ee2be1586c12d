// Helpers of the tests of the mail-reading functions: messages written to scratch files and
// loaded, texts read in two steps.
#pragma once

#include "compose_scratch.h"
#include "query_fixtures.h"

#include <velm/mail_reading.h>
#include <velm/message.h>
#include <velm/message_file.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>

namespace reading_test {

using query_test::Handle;
using query_test::ReadText;

// text written to a new scratch file, whose path is returned.
inline std::string WriteMessage(const std::string& text) {
    static std::atomic<int> counter{0};
    const std::string path =
        compose_test::ScratchPath("reading-" + std::to_string(counter++) + ".eml");
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// text loaded with EmlMsgLoadWithOptions; *applied receives the bits applied.
inline EmlHandle* LoadText(const std::string& text, int32_t options = 0,
                           int32_t* applied = nullptr) {
    EmlHandle* handle = nullptr;
    EXPECT_EQ(EmlMsgLoadWithOptions(&handle, WriteMessage(text).c_str(), options, applied),
              EML_SUCCESS);
    return handle;
}

inline std::string Subject(EmlHandle* message) {
    return ReadText([&](char* b, int32_t* s) { return EmlMsgGetSubject(message, b, s); });
}

inline std::string FileName(EmlHandle* entity) {
    return ReadText([&](char* b, int32_t* s) { return EmlEntityGetFileName(entity, b, s); });
}

inline std::string Utf8Text(EmlHandle* entity) {
    return ReadText([&](char* b, int32_t* s) { return EmlEntityGetUtf8Text(entity, b, s); });
}

inline std::string BestText(EmlHandle* message, int32_t format = 0) {
    return ReadText(
        [&](char* b, int32_t* s) { return EmlMsgGetBestText(message, b, s, format, nullptr); });
}

} // namespace reading_test
