// `velm dump` on messages that are deep, large or hostile: the whole tree, nothing a terminal
// would obey, JSON laid out as a JSON library lays it out, and mail read as mail readers read
// it in the text view and in the decoded JSON.
#include "command_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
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
    // The message's own header opens the outermost multipart, with boundary b0x. Levels must be at
    // least 1; with 1, neither loop below runs and the text part sits directly in b0x.
    std::string text = "From: a@example.com\r\nSubject: deep\r\n"
                       "Content-Type: multipart/mixed; boundary=\"b0x\"\r\n\r\n";
    // "b1x" is no prefix of "b10x": a boundary matches every longer one it begins.
    auto boundary = [](int i) { return "b" + std::to_string(i) + "x"; };
    // Each pass opens a part inside the previous boundary and declares the next one. With 3 levels
    // this adds the multiparts b1x and b2x.
    for (int i = 1; i < levels; ++i)
        text += "--" + boundary(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=\"" +
                boundary(i) + "\"\r\n\r\n";
    // The text part goes into the innermost boundary, which is closed at once: b2x for 3 levels.
    const std::string last = boundary(levels - 1);
    text += "--" + last + "\r\nContent-Type: text/plain\r\n\r\ndeep\r\n--" + last + "--\r\n";
    // The remaining boundaries are closed from the inside out, b1x and then b0x for 3 levels.
    for (int i = levels - 2; i >= 0; --i)
        text += "--" + boundary(i) + "--\r\n";
    return text;
}

std::string Write(const TempDir& dir, const std::string& name, const std::string& text) {
    // Binary mode keeps CR LF and odd bytes as given. The temporary stream closes at the end of
    // this statement, so the file is complete before its path is returned.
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
        // The message itself is not counted. With 3 levels the walk meets b1x, b2x and the text
        // part, so the depth ends at 3, the same as levels.
        int depth = 1;
        // The document is const, and reading an absent key from a const object is undefined, so
        // the innermost entity must carry mime_entities too, as an empty array.
        while (!(*entity)["mime_entities"].empty()) {
            EXPECT_TRUE((*entity)["raw_body"].is_null()) << depth;
            EXPECT_TRUE((*entity)["decoded_body"].is_null()) << depth;
            // This stops the test before the step down if a level has lost its child or gained a
            // second one.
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
    // The message's own multipart uses b0x, so the body of its first entity must begin with the
    // b1x delimiter.
    EXPECT_EQ(raw.rfind("--b1x\r\nContent-Type: multipart/mixed", 0), 0u) << raw;
    EXPECT_EQ(outer["decoded_body"], outer["raw_body"]);
    EXPECT_EQ(outer["mime_entities"][0]["mime_entities"][0]["raw_body"], "deep");
}

TEST(VelmDumpDepth, TextShowsTheLevelWhereIndentationStopsGrowing) {
    TempDir dir;
    const auto outcome = RunVelm({"dump", Write(dir, "m.eml", NestedMessage(101))});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Beyond the last indented level a line gives its level in brackets and a short number instead
    // of the full dotted path.
    EXPECT_NE(outcome.out.find("[level 101] 1. text/plain  4 bytes\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("[level 33] 1. multipart/mixed"), std::string::npos);
    // Up to the last level indented, numbers as ever.
    EXPECT_NE(outcome.out.find(std::string(64, ' ') + "1.1.1."), std::string::npos);
    // Indentation is two spaces a level, so level 32 has 64 spaces. Level 33 would need 66, and
    // from there on the bracketed form is used instead.
    EXPECT_EQ(outcome.out.find(std::string(66, ' ')), std::string::npos);
}

// Every string of the view under the text rule, as nlohmann::json lays out such a document.
TEST(VelmDumpJson, IsLaidOutAsAJsonLibraryWritesItForEveryFixture) {
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VELM_TEST_DATA)) {
        if (entry.path().extension() != ".eml") continue;
        ++files;
        // The entry --json stands for the run with no extra flag; the other two are inserted after
        // --json and before the path.
        for (const char* flag : {"--json", "--container-bodies", "--decode"}) {
            std::vector<std::string> args = {"dump", "--json", entry.path().string()};
            if (std::string(flag) != "--json") args.insert(args.begin() + 2, flag);
            const auto outcome = RunVelm(args);
            ASSERT_EQ(outcome.status, 0) << entry.path() << outcome.err;
            // The ordered type keeps the keys in the order they were read. The plain Json type
            // would sort them, and the text comparison below would then fail on order alone.
            const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(outcome.out);
            EXPECT_EQ(parsed.dump(2) + "\n", outcome.out) << entry.path() << " " << flag;
        }
    }
    // Guards against a wrong or empty data directory, with which the loop would pass without
    // checking a file.
    EXPECT_GT(files, 20);
}

std::string Base64Lines(const std::string& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each pass packs three bytes into 24 bits, with zeros in place of those past the end, and
    // writes them as four digits of 6 bits.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j)
            group =
                group << 8 | (i + j < bytes.size() ? static_cast<unsigned char>(bytes[i + j]) : 0);
        for (std::size_t j = 0; j < 4; ++j)
            out += i + j <= bytes.size() + (j == 0) ? kDigits[(group >> (18 - 6 * j)) & 63] : '=';
        // A line holds 57 bytes, which is 76 characters. The last group of a line starts at offset
        // 54 within it, so the break comes after that group.
        if (i % 57 == 54) out += "\r\n";
    }
    return out + "\r\n";
}

// Every byte after runs of 0 to 8 plain ones, so that each falls at every place of a word the
// escaper copies whole.
TEST(VelmDumpJson, EscapesEveryByteAtEveryPlaceOfARunOfPlainBytes) {
    // Input and expected text grow together: 11520 bytes in all, from nine run lengths and 256
    // byte values.
    std::string bytes, expected;
    for (int run = 0; run <= 8; ++run) {
        for (int b = 0; b < 256; ++b) {
            bytes += std::string(static_cast<std::size_t>(run), 'a') + static_cast<char>(b);
            expected += std::string(static_cast<std::size_t>(run), 'a');
            if (b < 0x80) {
                expected += static_cast<char>(b);
            } else {
                // The view gives each byte as the code point of the same number, which takes two
                // UTF-8 bytes from 0x80 up. For example, 0xE9 becomes 0xC3 0xA9.
                expected += static_cast<char>(0xC0 | (b >> 6));
                expected += static_cast<char>(0x80 | (b & 0x3F));
            }
        }
    }
    const TempDir dir;
    // Base64 keeps NUL, CR, LF and the other odd bytes out of the file itself, so line handling
    // cannot change them before they are decoded.
    const std::string path =
        Write(dir, "bytes.eml",
              "From: a@example.com\r\nContent-Type: application/octet-stream\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\n" +
                  Base64Lines(bytes));
    const auto outcome = RunVelm({"dump", "--json", path});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(outcome.out);
    EXPECT_EQ(parsed.dump(2) + "\n", outcome.out);
    EXPECT_EQ(parsed["mime_entities"][0]["decoded_body"].get<std::string>(), expected);
}

TEST(VelmDumpText, ShowsTerminalControlsInsteadOfSendingThem) {
    TempDir dir;
    // The literal is split before "31m" because a hex escape takes in all the hex digits that
    // follow, and 3 and 1 would become part of \x9b.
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
        // The two bytes C2 9B form the control U+009B and are written out as escapes, while C3 A9
        // is a printable letter and passes through unchanged.
        EXPECT_NE(outcome.out.find("Subject:   Hi\\x1b]0;owned\\x07\\x1b[2J \\x1b[8mhidden\\x7f "
                                   "\\xc2\\x9b31m caf\xc3\xa9\n"),
                  std::string::npos)
            << flag << outcome.out;
        EXPECT_NE(outcome.out.find(body), std::string::npos) << flag << outcome.out;
        // The checks above look for known pieces. This one covers the whole output, where the only
        // bytes allowed below 0x20 are line feed and tab, and DEL must not occur.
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

TEST(VelmDumpText, AddressLinesShowPlainMailboxesThenGroupsWithControlsVisible) {
    struct Row {
        const char* header;
        const char* shown;
    };
    const Row rows[] = {
        {"To: Team: x@y.example, \"Q\\\"r\" <z@y.example>;, solo@example.org, Empty: ;",
         "To:        solo@example.org, Team: x@y.example, Q\"r <z@y.example>;, Empty: ;\n"},
        {"Cc: undisclosed-recipients:;", "Cc:        undisclosed-recipients: ;\n"},
        {"Bcc: \"\xc2\x9b\x1b\" <g@h.example>, <i@j.example>",
         "Bcc:       \\xc2\\x9b\\x1b <g@h.example>, i@j.example\n"},
        {"Reply-To: G1: a@b.example;, G2: c@d.example, \"caf\xc3\xa9\" <e@f.example>;",
         "Reply-To:  G1: a@b.example;, G2: c@d.example, caf\xc3\xa9 <e@f.example>;\n"},
        {"From: =?utf-8?Q?Ann=0D=0A_B?= <a@b.example>, <c@d.example>",
         "From:      Ann\\x0d\\x0a B <a@b.example>, c@d.example\n"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        const auto outcome = RunVelm(
            {"dump", Write(dir, "m.eml", std::string(row.header) + "\r\nSubject: s\r\n\r\nb\r\n")});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_NE(outcome.out.find(row.shown), std::string::npos) << row.header << "\n"
                                                                  << outcome.out;
    }
}

// The files a process holds open other than its standard streams.
std::vector<std::string> OpenFiles(pid_t pid) {
    std::vector<std::string> files;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    // With an error code the iterator comes back empty instead of throwing when the folder cannot
    // be opened, for instance because the process has ended.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        // The entries are named by descriptor number, and 0 to 2 are the standard streams.
        if (std::stoi(entry.path().filename().string()) <= 2) continue;
        files.push_back(std::filesystem::read_symlink(entry.path(), error).string());
    }
    return files;
}

TEST(VelmDumpStdin, LeavesNothingBehindWhenKilled) {
    TempDir dir;
    const std::string fifo = dir / "input";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The command gets a temporary directory of its own through TMPDIR, so anything found there at
    // the end was left by this run.
    const std::string tmp = dir / "tmp";
    std::filesystem::create_directory(tmp);
    // Opened for writing first (a FIFO opened both ways never waits), so that the command
    // finds a writer; standard input then stays open and unfinished, and the command is still
    // copying it when it is killed.
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // These 12 bytes fit in the FIFO's buffer, so the write returns before a reader exists.
    ASSERT_EQ(write(writer, "Subject: x\r\n", 12), 12);
    command_test::VelmProcess velm({"dump", "-"}, fifo, {"TMPDIR=" + tmp});
    std::vector<std::string> held;
    // Polls every 10 ms for up to 500 tries, about 5 seconds, and stops as soon as a file shows
    // up.
    for (int tries = 0; tries < 500 && held.empty(); ++tries) {
        usleep(10000);
        // Pipes and the FIFO that serves as input are passed over; what remains is taken to be the
        // copy of standard input.
        for (const auto& file : OpenFiles(velm.pid()))
            if (file.find("pipe:") != 0 && file != fifo) held.push_back(file);
    }
    // Without this check, a kill that came before the copy was opened would leave the directory
    // empty and prove nothing.
    ASSERT_FALSE(held.empty()) << "the copy of standard input was never opened";
    // SIGKILL cannot be caught, so no cleanup code gets to run. The directory can be empty
    // afterwards only if the copy has no name there by then.
    kill(velm.pid(), SIGKILL);
    // Waiting first makes sure the process is gone before the directory is inspected.
    velm.Wait();
    close(writer);
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << held.front();
}

std::string Fixture(const std::string& name) {
    return std::string(VELM_TEST_DATA) + "/reading/" + name;
}

// The bytes a JSON string of the view carries, one per code point (U+0000..U+00FF).
std::string JsonBytes(const Json& text) {
    const std::string utf8 = text.get<std::string>();
    std::string bytes;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            bytes.push_back(utf8[i]);
        } else {
            // Code points from U+0080 to U+00FF take two UTF-8 bytes, whose low 2 and 6 bits make
            // up the original byte. C3 A9 gives 3 << 6 | 0x29, which is 0xE9. The index moves on
            // past the second byte as well.
            bytes.push_back(static_cast<char>(((lead & 0x03) << 6) | (utf8[++i] & 0x3F)));
        }
    }
    return bytes;
}

// The lines of the text view below "Header fields:".
std::vector<std::string> HeaderFieldLines(const std::string& view) {
    std::vector<std::string> lines;
    size_t start = view.find("Header fields:\n");
    if (start == std::string::npos) return lines;
    // The heading with its line feed is 15 characters long.
    start += 15;
    while (start < view.size()) {
        const size_t end = view.find('\n', start);
        const std::string line = view.substr(start, end - start);
        // A field starts with exactly two spaces. Deeper lines are skipped, so the result counts
        // fields and not printed lines.
        if (line.rfind("  ", 0) == 0 && line.rfind("   ", 0) != 0) lines.push_back(line);
        // A last line without a line feed ends the loop here; adding 1 to npos would wrap round to
        // 0 and start again from the top.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

TEST(VelmDumpReading, LfFileShowsSenderSubjectAndBodyWithANoteOnStandardError) {
    const std::string path = Fixture("lf_line_ends.eml");
    const auto outcome = RunVelm({"dump", path});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("From:      Ann Example <ann@example.org>\n"), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("Subject:   Figures\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("Body:      text/plain; charset us-ascii\n"
                               "  See the figures.\n  Thanks.\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_EQ(HeaderFieldLines(outcome.out).size(), 3u) << outcome.out;
    EXPECT_EQ(outcome.err,
              "velm: " + path + " has LF line ends; read as CR LF (--exact reads it as it is)\n");

    // From standard input the note names it.
    const auto piped = RunVelm({"dump", "-"}, path);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, outcome.out);
    EXPECT_EQ(piped.err, "velm: standard input has LF line ends; read as CR LF (--exact reads it "
                         "as it is)\n");
}

TEST(VelmDumpReading, ExactShowsAnLfFileAsParsedWithoutANote) {
    const auto outcome = RunVelm({"dump", "--exact", Fixture("lf_line_ends.eml")});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // Read as it stands, the file has no CR LF to separate its fields, so everything falls into
    // the From field. The subject is then empty and no body is found.
    EXPECT_NE(outcome.out.find("Subject:\n"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find("Body:"), std::string::npos) << outcome.out;
    const auto fields = HeaderFieldLines(outcome.out);
    ASSERT_EQ(fields.size(), 1u) << outcome.out;
    EXPECT_EQ(fields[0], "  From:      Ann Example <ann@example.org>");
}

TEST(VelmDumpReading, MboxFromLineIsSkippedUnlessExact) {
    const std::string path = Fixture("mbox_from_line.eml");
    const auto read = RunVelm({"dump", path});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.err, ""); // its line ends are CR LF already
    EXPECT_EQ(HeaderFieldLines(read.out),
              (std::vector<std::string>{"  From:      ann@example.org", "  Subject:   kept"}))
        << read.out;
    const auto exact = RunVelm({"dump", "--exact", path});
    ASSERT_EQ(exact.status, 0) << exact.err;
    // The exact reading counts the mbox line as a field of its own, which makes three instead of
    // two.
    EXPECT_EQ(HeaderFieldLines(exact.out).size(), 3u) << exact.out;
    EXPECT_NE(exact.out.find("\n  From ann@example.org Mon Jan"), std::string::npos) << exact.out;
}

TEST(VelmDumpReading, TextViewDecodesNamesSubjectFileNameAndBodyUnlessExact) {
    const std::string path = Fixture("mixed_alternative.eml");
    const auto read = RunVelm({"dump", path});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.err, "");
    // The summary lines and the part's file name are decoded, but the list of header fields keeps
    // the encoded words, so the subject appears in both forms. The file name literal is split
    // because the d after \xA9 would be read as another hex digit.
    for (const char* shown :
         {"From:      Jos\xC3\xA9 <jose@example.org>\n", "Subject:   caf\xC3\xA9\n",
          "Body:      text/plain; charset iso-8859-1\n  caf\xC3\xA9\n",
          "  2. application/pdf  \"\xC3\xA9"
          "dit.pdf\"  base64  4 bytes\n",
          // the header fields as they are written
          "  Subject:   =?iso-8859-1?q?caf=E9?=\n"})
        EXPECT_NE(read.out.find(shown), std::string::npos) << shown << "\n" << read.out;

    const auto exact = RunVelm({"dump", "--exact", path});
    ASSERT_EQ(exact.status, 0) << exact.err;
    // In the exact view the names stay encoded, and the PDF part is listed without the file name
    // that the decoding view gives it.
    for (const char* shown :
         {"From:      =?utf-8?q?Jos=C3=A9?= <jose@example.org>\n",
          "Subject:   =?iso-8859-1?q?caf=E9?=\n", "  2. application/pdf  base64  4 bytes\n"})
        EXPECT_NE(exact.out.find(shown), std::string::npos) << shown << "\n" << exact.out;
    EXPECT_EQ(exact.out.find("Body:"), std::string::npos) << exact.out; // no top-level text
}

// What an encoded word carries is shown like any other text: controls as \xNN, and line ends,
// which a field could not hold, too, so that no decoded text starts a line of its own.
TEST(VelmDumpReading, DecodedTextShowsControlsAndLineEndsVisibly) {
    struct Row {
        const char* header;
        const char* shown;
    };
    // The last row puts the encoded word in the name parameter of Content-Type, which reaches the
    // output through the list of parts instead of a header line.
    const Row rows[] = {
        {"Subject: =?utf-8?Q?a=0D=0AFrom:_evil?=", "Subject:   a\\x0d\\x0aFrom: evil\n"},
        {"Subject: =?utf-8?B?G1sySh1dMDtvd25lZAc=?=", "Subject:   \\x1b[2J\\x1d]0;owned\\x07\n"},
        {"Subject: =?utf-8?Q?=C2=9B31m?=", "Subject:   \\xc2\\x9b31m\n"},
        {"From: =?utf-8?Q?Ann=0A=1B=5B2J?= <a@example.com>",
         "From:      Ann\\x0a\\x1b[2J <a@example.com>\n"},
        {"Content-Type: text/plain; name=\"=?utf-8?Q?a=0Ab=1B.txt?=\"",
         "1. text/plain  \"a\\x0ab\\x1b.txt\"  "},
    };
    for (const Row& row : rows) {
        TempDir dir;
        const auto outcome =
            RunVelm({"dump", Write(dir, "m.eml", std::string(row.header) + "\r\n\r\nbody\r\n")});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_NE(outcome.out.find(row.shown), std::string::npos) << row.header << "\n"
                                                                  << outcome.out;
        for (const char c : outcome.out) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(byte >= 0x20 || c == '\n' || c == '\t') << row.header << int(byte);
        }
    }
}

TEST(VelmDumpReading, DecodedJsonGivesWhatTheTextViewReads) {
    const auto outcome = RunVelm({"dump", "--json", "--decode", Fixture("mixed_alternative.eml")});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const Json m = Json::parse(outcome.out);
    const Json& decoded = m["decoded"];
    EXPECT_EQ(JsonBytes(decoded["subject"]), "caf\xC3\xA9");
    ASSERT_EQ(decoded["authors"].size(), 1u);
    EXPECT_EQ(JsonBytes(decoded["authors"][0]), "Jos\xC3\xA9");
    EXPECT_EQ(decoded["date"], "Tue, 5 Jan 2004 09:07");
    // The decoded text is UTF-8, and the JSON carries each of its bytes as one code point. The
    // letter's bytes C3 A9 therefore become U+00C3 and U+00A9, written as C3 83 C2 A9.
    EXPECT_EQ(
        decoded["body"],
        Json({{"format", "plain"}, {"charset", "iso-8859-1"}, {"text", "caf\xC3\x83\xC2\xA9"}}));
    EXPECT_EQ(decoded["line_ends_converted"], false);
    EXPECT_EQ(decoded["mbox_line_skipped"], false);
    // The exact form beside it.
    EXPECT_EQ(m["subject"], "=?iso-8859-1?q?caf=E9?=");
    EXPECT_EQ(m["textual_body"]["text"], "");

    const Json& alternative = m["mime_entities"][0];
    // A multipart has no text of its own, so its text is null while the missing file name is an
    // empty string. Its two alternatives carry the text.
    EXPECT_EQ(alternative["decoded"], Json({{"filename", ""}, {"text", nullptr}}));
    EXPECT_EQ(JsonBytes(alternative["mime_entities"][0]["decoded"]["text"]), "caf\xC3\xA9");
    EXPECT_EQ(JsonBytes(alternative["mime_entities"][1]["decoded"]["text"]), "<p>caf\xC3\xA9</p>");
    const Json& pdf = m["mime_entities"][1];
    EXPECT_EQ(JsonBytes(pdf["decoded"]["filename"]), "\xC3\xA9"
                                                     "dit.pdf");
    EXPECT_TRUE(pdf["decoded"]["text"].is_null());
    EXPECT_EQ(pdf["filename"], "");
}

TEST(VelmDumpReading, DecodedJsonSaysHowTheFileWasRead) {
    struct Row {
        const char* fixture;
        bool lineEnds, mboxLine;
    };
    for (const Row& row :
         {Row{"lf_line_ends.eml", true, false}, Row{"mbox_from_line.eml", false, true}}) {
        const auto outcome = RunVelm({"dump", "--json", "--decode", Fixture(row.fixture)});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const Json m = Json::parse(outcome.out);
        EXPECT_EQ(m["decoded"]["line_ends_converted"], row.lineEnds) << row.fixture;
        EXPECT_EQ(m["decoded"]["mbox_line_skipped"], row.mboxLine) << row.fixture;
        // The flag adds 1 as a number: the LF file has three fields, the mbox file two once its
        // first line is skipped.
        EXPECT_EQ(m["header_fields"].size(), 2u + row.lineEnds) << row.fixture;
    }
}

// Removes the key from the object first and then goes through what is left, so objects at any
// depth lose it. The value is changed in place.
void RemoveDecoded(Json& value) {
    if (value.is_object()) {
        value.erase("decoded");
        for (auto& [key, item] : value.items())
            RemoveDecoded(item);
    } else if (value.is_array()) {
        for (auto& item : value)
            RemoveDecoded(item);
    }
}

// Scripts that read the exact form read the same with --decode, where the file loads as it
// stands.
TEST(VelmDumpReading, DecodedJsonIsTheExactJsonPlusDecodedObjects) {
    int compared = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VELM_TEST_DATA)) {
        if (entry.path().extension() != ".eml") continue;
        const auto exact = RunVelm({"dump", "--json", entry.path().string()});
        const auto decoded = RunVelm({"dump", "--json", "--decode", entry.path().string()});
        ASSERT_EQ(decoded.status, 0) << entry.path() << decoded.err;
        Json d = Json::parse(decoded.out);
        ASSERT_TRUE(d.contains("decoded")) << entry.path();
        // A file whose line ends were converted or whose mbox line was skipped was parsed from
        // different bytes, so its two forms may rightly differ.
        if (d["decoded"]["line_ends_converted"] || d["decoded"]["mbox_line_skipped"]) continue;
        RemoveDecoded(d);
        // Json objects compare by key and value, so the place where a decoded object stood does
        // not matter.
        EXPECT_EQ(d, Json::parse(exact.out)) << entry.path();
        ++compared;
    }
    // Files skipped above are not counted, so this also fails if too many of them were left out.
    EXPECT_GT(compared, 20);
}

TEST(VelmDumpReading, DecodeIsForJsonAndNotWithExact) {
    const std::string path = Fixture("mixed_alternative.eml");
    // Status 2 is the usage error: --decode is refused without --json, and also when --exact asks
    // for the opposite.
    EXPECT_EQ(RunVelm({"dump", "--decode", path}).status, 2);
    EXPECT_EQ(RunVelm({"dump", "--json", "--decode", "--exact", path}).status, 2);
    // --exact with --json is the exact JSON it always is.
    const auto exact = RunVelm({"dump", "--json", "--exact", path});
    ASSERT_EQ(exact.status, 0) << exact.err;
    EXPECT_EQ(exact.out, RunVelm({"dump", "--json", path}).out);
}

} // namespace
