// `velm dump` on messages that are deep, large or hostile: the whole tree, nothing a terminal
// would obey, and JSON laid out as a JSON library lays it out.
#include "command_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using command_test::RunVelm;
using command_test::TempDir;
using Json = nlohmann::json;

// A message of multiparts nested levels deep, the innermost holding one text part "deep".
std::string NestedMessage(int levels) {
    std::string text = "From: a@example.com\r\nSubject: deep\r\n"
                       "Content-Type: multipart/mixed; boundary=\"b0x\"\r\n\r\n";
    // "b1x" is no prefix of "b10x": a boundary matches every longer one it begins.
    auto boundary = [](int i) { return "b" + std::to_string(i) + "x"; };
    for (int i = 1; i < levels; ++i)
        text += "--" + boundary(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=\"" +
                boundary(i) + "\"\r\n\r\n";
    const std::string last = boundary(levels - 1);
    text += "--" + last + "\r\nContent-Type: text/plain\r\n\r\ndeep\r\n--" + last + "--\r\n";
    for (int i = levels - 2; i >= 0; --i)
        text += "--" + boundary(i) + "--\r\n";
    return text;
}

std::string Write(const TempDir& dir, const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
}

TEST(VelmDumpDepth, JsonHasTheWholeTreeWithNullBodiesForEntitiesWithParts) {
    for (const int levels : {70, 101}) {
        TempDir dir;
        const auto outcome =
            RunVelm({"dump", "--json", Write(dir, "m.eml", NestedMessage(levels))});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const Json m = Json::parse(outcome.out);
        // The message's one entity is the outermost part; each part below holds the next.
        const Json* entity = &m["mime_entities"][0];
        int depth = 1;
        while (!(*entity)["mime_entities"].empty()) {
            EXPECT_TRUE((*entity)["raw_body"].is_null()) << depth;
            EXPECT_TRUE((*entity)["decoded_body"].is_null()) << depth;
            ASSERT_EQ((*entity)["mime_entities"].size(), 1u) << depth;
            entity = &(*entity)["mime_entities"][0];
            ++depth;
        }
        EXPECT_EQ(depth, levels);
        EXPECT_EQ((*entity)["content_subtype"], "plain");
        EXPECT_EQ((*entity)["decoded_body"], "deep");
    }
}

TEST(VelmDumpDepth, ContainerBodiesAsksForTheBodiesOfEntitiesWithParts) {
    TempDir dir;
    const auto outcome =
        RunVelm({"dump", "--json", "--container-bodies", Write(dir, "m.eml", NestedMessage(3))});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const Json m = Json::parse(outcome.out);
    const Json& outer = m["mime_entities"][0];
    const std::string raw = outer["raw_body"];
    EXPECT_EQ(raw.rfind("--b1x\r\nContent-Type: multipart/mixed", 0), 0u) << raw;
    EXPECT_EQ(outer["decoded_body"], outer["raw_body"]);
    EXPECT_EQ(outer["mime_entities"][0]["mime_entities"][0]["raw_body"], "deep");
}

TEST(VelmDumpDepth, TextShowsTheLevelWhereIndentationStopsGrowing) {
    TempDir dir;
    const auto outcome = RunVelm({"dump", Write(dir, "m.eml", NestedMessage(101))});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("[level 101] 1. text/plain  4 bytes\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("[level 33] 1. multipart/mixed"), std::string::npos);
    // Up to the last level indented, numbers as ever.
    EXPECT_NE(outcome.out.find(std::string(64, ' ') + "1.1.1."), std::string::npos);
    EXPECT_EQ(outcome.out.find(std::string(66, ' ')), std::string::npos);
}

// Every string of the view under the text rule, as nlohmann::json lays out such a document.
TEST(VelmDumpJson, IsLaidOutAsAJsonLibraryWritesItForEveryFixture) {
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VELM_TEST_DATA)) {
        if (entry.path().extension() != ".eml") continue;
        ++files;
        for (const char* flag : {"--json", "--container-bodies"}) {
            std::vector<std::string> args = {"dump", "--json", entry.path().string()};
            if (std::string(flag) != "--json") args.insert(args.begin() + 2, flag);
            const auto outcome = RunVelm(args);
            ASSERT_EQ(outcome.status, 0) << entry.path() << outcome.err;
            const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(outcome.out);
            EXPECT_EQ(parsed.dump(2) + "\n", outcome.out) << entry.path() << " " << flag;
        }
    }
    EXPECT_GT(files, 20);
}

TEST(VelmDumpText, ShowsTerminalControlsInsteadOfSendingThem) {
    TempDir dir;
    const std::string subject = "Hi\x1b]0;owned\x07\x1b[2J \x1b[8mhidden\x7f \xc2\x9b"
                                "31m caf\xc3\xa9";
    const std::string path = Write(dir, "m.eml",
                                   "From: a@example.com\r\nSubject: " + subject +
                                       "\r\n\r\nline\x1b[1m\tone\r\nbare\rcr\x9b\r\n");
    // The lone byte 0x9B is a C1 control as it stands, and the body read as windows-1252 (its
    // 8-bit text is no UTF-8) makes it "›".
    for (const auto& [flag, body] :
         {std::pair{"--exact", "  line\\x1b[1m\tone\n  bare\\x0dcr\\x9b\n"},
          std::pair{"--prefer=plain", "  line\\x1b[1m\tone\n  bare\\x0dcr\xe2\x80\xba\n"}}) {
        const auto outcome = RunVelm({"dump", flag, path});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_NE(outcome.out.find("Subject:   Hi\\x1b]0;owned\\x07\\x1b[2J \\x1b[8mhidden\\x7f "
                                   "\\xc2\\x9b31m caf\xc3\xa9\n"),
                  std::string::npos)
            << flag << outcome.out;
        EXPECT_NE(outcome.out.find(body), std::string::npos) << flag << outcome.out;
        for (const char c : outcome.out) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(byte >= 0x20 || c == '\n' || c == '\t') << flag << int(byte);
            EXPECT_NE(byte, 0x7F) << flag;
        }
    }
    // JSON carries the bytes themselves, escaped as JSON escapes them.
    const auto json = RunVelm({"dump", "--json", path});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"Hi\\u001b]0;owned\\u0007\\u001b[2J"), std::string::npos);
}

// The files a process holds open other than its standard streams.
std::vector<std::string> OpenFiles(pid_t pid) {
    std::vector<std::string> files;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (std::stoi(entry.path().filename().string()) <= 2) continue;
        files.push_back(std::filesystem::read_symlink(entry.path(), error).string());
    }
    return files;
}

TEST(VelmDumpStdin, LeavesNothingBehindWhenKilled) {
    TempDir dir;
    const std::string fifo = dir / "input";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string tmp = dir / "tmp";
    std::filesystem::create_directory(tmp);
    // Opened for writing first (a FIFO opened both ways never waits), so that the command
    // finds a writer; standard input then stays open and unfinished, and the command is still
    // copying it when it is killed.
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "Subject: x\r\n", 12), 12);
    command_test::VelmProcess velm({"dump", "-"}, fifo, {"TMPDIR=" + tmp});
    std::vector<std::string> held;
    for (int tries = 0; tries < 500 && held.empty(); ++tries) {
        usleep(10000);
        for (const auto& file : OpenFiles(velm.pid()))
            if (file.find("pipe:") != 0 && file != fifo) held.push_back(file);
    }
    ASSERT_FALSE(held.empty()) << "the copy of standard input was never opened";
    kill(velm.pid(), SIGKILL);
    velm.Wait();
    close(writer);
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << held.front();
}

} // namespace
