/*
 * Loads message files into parsed messages and saves messages back, through the public functions
 * and through the internal ones beneath them. Many tests write a text into the fixture's own
 * directory, load it, and compare fields, entities or saved bytes. Others read from pipes, FIFOs
 * and /proc, where no size is known beforehand, or save over links, devices and folders to see
 * that a target is replaced whole or left alone. PathOf records the paths it hands out and
 * TearDown removes them, so a test that leaves a file behind has to name it through PathOf or
 * Write.
 */
#include "file_io.h"
#include "message_file.h"
#include "message_parser.h"

#include <velm/message.h>
#include <velm/message_file.h>
#include <velm/query.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// A fresh directory for the files of one test, removed with its files afterwards.
class MessageFile : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/velm_message_file_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // rmdir removes only an empty directory, so a file that was never recorded in made_ would keep
    // the directory alive. Results are ignored, because a recorded path may never have been
    // created or may already be gone.
    void TearDown() override {
        for (const std::string& path : made_)
            ::unlink(path.c_str());
        ::rmdir(dir_.c_str());
    }

    // Only records and returns the path; nothing is created. The same name may be asked for twice,
    // and the second unlink then simply fails.
    std::string PathOf(const std::string& name) {
        made_.push_back(dir_ + "/" + name);
        return made_.back();
    }
    std::string Write(const std::string& name, std::string_view text) {
        const std::string path = PathOf(name);
        // The stream is a temporary that closes at the end of this statement, so the whole text is
        // in the file before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A file that cannot be opened reads as an empty string.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Loads text through a file and saves it again; returns the saved text.
    std::string RoundTrip(std::string_view text) {
        EmlHandle* handle = nullptr;
        EXPECT_EQ(EmlMsgLoad(&handle, Write("in.eml", text).c_str()), EML_SUCCESS);
        const std::string out = PathOf("out.eml");
        // The names in.eml and out.eml are the same at each call, so overwriting must be on for a
        // test that calls RoundTrip twice.
        EXPECT_EQ(EmlMsgSave(handle, out.c_str(), 1), EML_SUCCESS);
        EmlHandleDestroy(&handle);
        return Read(out);
    }

    std::string dir_;
    std::vector<std::string> made_;
};

// The text that saving puts between the header of a multipart and its first delimiter, whatever
// preamble the loaded file had.
constexpr std::string_view kNote =
    "Note: This message is in MIME format. If you are reading this note,\r\n"
    "then your mail reader doesn't understand messages in this format, and\r\n"
    "so, some or all of this message may not be readable.\r\n";

TEST_F(MessageFile, EmptyFileLoadsAsAnEmptyMessageAndSavesAsOneLineBreak) {
    velm::ParsedMessage message;
    // The internal load returns 1 or 0, not an EML_ code; the code of a failure is kept in the
    // message's lastResult().
    ASSERT_EQ(velm::LoadFromFile(message, Write("empty.eml", "").c_str()), 1);
    EXPECT_TRUE(message.node.headerFields.empty());
    EXPECT_TRUE(message.entities.empty());
    // With no field to write, only the blank line that ends a header is left.
    EXPECT_EQ(velm::SerializeMessage(message), "\r\n");
    EXPECT_EQ(RoundTrip(""), "\r\n");
}

TEST_F(MessageFile, ReadsUpToTheFirstNulByte) {
    velm::ParsedMessage message;
    // The text is 19 bytes long, so the length 20 also takes in the literal's closing NUL. Only
    // the first NUL, after "bo", decides where the body ends.
    const std::string text("Subject: a\r\n\r\nbo\0dy", 20);
    ASSERT_EQ(velm::LoadFromFile(message, Write("nul.eml", text).c_str()), 1);
    ASSERT_EQ(message.entities.size(), 1u);
    EXPECT_EQ(message.entities[0].Body(), "bo");
}

// Files from a few megabytes on are read into memory of their own (huge pages) and their
// bodies copied out through the text rule: the text must come back byte for byte, cut at a NUL.
TEST_F(MessageFile, LargeFilesComeBackWhole) {
    const std::string header = "Subject: big\r\n\r\n";
    // The file is the 16 byte header plus the body, so the first two rows subtract the header to
    // hit the size exactly: 4194303 bytes for the first file and 4194304 for the second.
    struct Row {
        const char* name;
        std::size_t bodySize;
        std::size_t nulAt; // npos: none
    } rows[] = {
        {"below the huge-page size", (4u << 20) - header.size() - 1, std::string::npos},
        {"exactly the huge-page size", (4u << 20) - header.size(), std::string::npos},
        {"not a whole number of huge pages", (5u << 20) + 12345, std::string::npos},
        {"NUL near the end", (6u << 20) + 7, (6u << 20) - 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string body(row.bodySize, '\0');
        // The letters repeat every 26 bytes, and 4096 is not a multiple of 26, so a piece of the
        // body that landed one page off would not compare equal.
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>('a' + (i * 7919) % 26);
        if (row.nulAt != std::string::npos) body[row.nulAt] = '\0';
        EmlHandle* message = nullptr;
        ASSERT_EQ(EmlMsgLoad(&message, Write("large.eml", header + body).c_str()), EML_SUCCESS);
        EmlHandle* entity = nullptr;
        ASSERT_EQ(EmlMsgGetEntity(message, &entity, 0), EML_SUCCESS);
        int32_t size = 0;
        ASSERT_EQ(EmlEntityGetRawBody(entity, nullptr, &size), EML_SUCCESS);
        // Filled with a byte that the body never contains, so a part that was not copied shows up
        // as a difference.
        std::string got(static_cast<std::size_t>(size), '\xFF');
        ASSERT_EQ(EmlEntityGetRawBody(entity, got.data(), &size), EML_SUCCESS);
        got.resize(static_cast<std::size_t>(size));
        // With npos substr gives the whole body, otherwise the part before the NUL. EXPECT_TRUE
        // with two sizes is used because EXPECT_EQ would print megabytes on a failure.
        EXPECT_TRUE(got == body.substr(0, row.nulAt))
            << "sizes " << got.size() << " and " << body.substr(0, row.nulAt).size();
        EmlHandleDestroy(&entity);
        EmlHandleDestroy(&message);
        // Takes back the entry that Write added in this round, as the file is deleted right here
        // and not left until TearDown. Nothing else may be recorded in between, or the wrong path
        // would be dropped.
        made_.pop_back();
        std::remove((dir_ + "/large.eml").c_str());
    }
}

TEST_F(MessageFile, SinglePartComesBackWithOneSpaceAfterEachColon) {
    // To gains the space it lacked, while Subject keeps both of its spaces. The folded line and a
    // last body byte that is neither ASCII nor followed by a line end come back as they were.
    EXPECT_EQ(
        RoundTrip("Subject:  two spaces\r\nTo:b@x\r\nX-Fold: a\r\n\tb\r\n\r\nbody\r\nbytes\xE9"),
        "Subject:  two spaces\r\nTo: b@x\r\nX-Fold: a\r\n\tb\r\n\r\nbody\r\nbytes\xE9");
    EXPECT_EQ(RoundTrip("Subject: only a header\r\nTo: b@x\r\n\r\n"),
              "Subject: only a header\r\nTo: b@x\r\n\r\n");
}

TEST_F(MessageFile, MultipartComesBackWithTheNoteAndPlainDelimiters) {
    // The boundary's trailing space stays in the header field, but the delimiters are written
    // without it. The input has one delimiter with the space and one without, and both separate
    // parts. The preamble gives way to kNote and the epilogue is dropped.
    const std::string saved =
        RoundTrip("Content-Type: multipart/mixed; boundary=\"b1 \"\r\n\r\n"
                  "preamble\r\n--b1 \r\nContent-Type: text/plain\r\n\r\none\r\n"
                  "--b1\r\n\r\ntwo\r\n--b1--\r\nepilogue\r\n");
    EXPECT_EQ(saved, std::string("Content-Type: multipart/mixed; boundary=\"b1 \"\r\n\r\n") +
                         std::string(kNote) +
                         "\r\n--b1\r\nContent-Type: text/plain\r\n\r\none"
                         "\r\n--b1\r\n\r\ntwo"
                         "\r\n--b1--\r\n");
}

TEST_F(MessageFile, OnePartMultipartStaysAMultipart) {
    const std::string saved =
        RoundTrip("Content-Type: multipart/mixed; boundary=q\r\n\r\n"
                  "--q\r\nContent-Type: text/plain\r\nX-Part: 1\r\n\r\nonly\r\n"
                  "--q--\r\n");
    EXPECT_EQ(saved,
              std::string("Content-Type: multipart/mixed; boundary=q\r\n\r\n") +
                  std::string(kNote) +
                  "\r\n--q\r\nContent-Type: text/plain\r\nX-Part: 1\r\n\r\nonly\r\n--q--\r\n");

    // Read back, it has the same one part.
    velm::ParsedMessage again;
    ASSERT_EQ(velm::LoadFromFile(again, Write("again.eml", saved).c_str()), 1);
    ASSERT_EQ(again.entities.size(), 1u);
    // The line break before a delimiter belongs to the delimiter and not to the body, so the body
    // is "only" without CR LF.
    EXPECT_EQ(again.entities[0].Body(), "only");
    // The list holds indexes into entities, so {0} names the first part.
    EXPECT_EQ(again.textualBodies, std::vector<int32_t>{0});
}

TEST_F(MessageFile, UnsplittableMultipartIsWrittenAsItsBody) {
    // A base64 multipart is one attachment: its body comes back unchanged.
    EXPECT_EQ(RoundTrip("Content-Type: multipart/mixed; boundary=q\r\n"
                        "Content-Transfer-Encoding: base64\r\n\r\nLS1xDQo=\r\n"),
              "Content-Type: multipart/mixed; boundary=q\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\nLS1xDQo=\r\n");
    // A multipart without parts has nothing after its header.
    EXPECT_EQ(RoundTrip("Content-Type: multipart/mixed; boundary=q\r\n\r\nno parts\r\n"),
              "Content-Type: multipart/mixed; boundary=q\r\n\r\n");
}

TEST_F(MessageFile, SavingWithoutOverwriteLeavesAnExistingFile) {
    EmlHandle* handle = nullptr;
    ASSERT_EQ(EmlMsgLoad(&handle, Write("in.eml", "Subject: s\r\n\r\nb").c_str()), EML_SUCCESS);
    const std::string existing = Write("existing.eml", "keep me");
    EXPECT_EQ(EmlMsgSave(handle, existing.c_str(), 0), EML_ERROR_FAILED);
    EXPECT_EQ(Read(existing), "keep me");
    EXPECT_EQ(EmlMsgSave(handle, existing.c_str(), 2), EML_ERROR_FAILED); // only bit 0 counts
    EXPECT_EQ(EmlMsgSave(handle, existing.c_str(), 1), EML_SUCCESS);
    EXPECT_EQ(Read(existing), "Subject: s\r\n\r\nb");

    // Nothing exists under this name, so saving without overwrite succeeds. The new file is
    // readable and writable by its owner only.
    const std::string fresh = PathOf("fresh.eml");
    EXPECT_EQ(EmlMsgSave(handle, fresh.c_str(), 0), EML_SUCCESS);
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Read(fresh), "Subject: s\r\n\r\nb");
    EmlHandleDestroy(&handle);
}

TEST_F(MessageFile, ArgumentsAndFailures) {
    EmlHandle* handle = nullptr;
    const std::string path = Write("m.eml", "Subject: s\r\n\r\nb");
    EXPECT_EQ(EmlMsgLoad(nullptr, path.c_str()), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgLoad(&handle, nullptr), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgLoad(&handle, (dir_ + "/missing.eml").c_str()), EML_ERROR_FAILED);
    EXPECT_EQ(EmlMsgLoad(&handle, dir_.c_str()), EML_ERROR_FAILED); // a directory cannot be read
    // None of the failed loads above may have stored a handle.
    EXPECT_EQ(handle, nullptr);

    EXPECT_EQ(EmlMsgSave(nullptr, path.c_str(), 1), EML_ERROR_INVALID_HANDLE);
    ASSERT_EQ(EmlMsgLoad(&handle, path.c_str()), EML_SUCCESS);
    EXPECT_EQ(EmlHandleKind(handle), EML_HANDLE_PARSED_MESSAGE);
    EXPECT_EQ(EmlMsgSave(handle, nullptr, 1), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlMsgSave(handle, (dir_ + "/no/such/dir.eml").c_str(), 1), EML_ERROR_FAILED);
    // A failed save also leaves its result in the message itself.
    EXPECT_EQ(velm::HandleAs<velm::ParsedMessage>(handle)->lastResult(), EML_ERROR_FAILED);
    if (::access("/dev/full", W_OK) == 0) { // opens, but every write fails
        EXPECT_EQ(EmlMsgSave(handle, "/dev/full", 1), EML_ERROR_FAILED);
    }

    // A live handle of another kind is refused in the same way as a null one.
    EmlHandle* node = velm::NewHandle(std::make_unique<velm::MimeNode>());
    EXPECT_EQ(EmlMsgSave(node, path.c_str(), 1), EML_ERROR_INVALID_HANDLE);
    EmlHandleDestroy(&node);
    EmlHandleDestroy(&handle);

    velm::ParsedMessage message;
    // The internal functions report a null path by returning 0, with the reason in lastResult()
    // after the load.
    EXPECT_EQ(velm::LoadFromFile(message, nullptr), 0);
    EXPECT_EQ(message.lastResult(), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(velm::SaveParsedMessage(message, nullptr, true), 0);
}

// Writes text to fd from another thread, then closes fd: the reader sees the end of the data.
std::thread WriteAndClose(int fd, std::string text) {
    // The thread owns its text and the descriptor, so the caller must not close fd. The caller has
    // to join the thread, since destroying a std::thread that is still joinable ends the program.
    return std::thread([fd, text = std::move(text)] {
        EXPECT_TRUE(velm::WriteAll(fd, text));
        ::close(fd);
    });
}

// The header field count of a loaded message, or -1 when the load fails.
int32_t LoadedFieldCount(const std::string& path, std::string_view body = {}) {
    velm::ParsedMessage message;
    if (velm::LoadFromFile(message, path.c_str()) != 1) return -1;
    // An empty body means that the caller does not want the body checked.
    if (!body.empty()) {
        EXPECT_EQ(message.entities.size(), 1u);
        // EXPECT_EQ lets the function go on after a failure, so an empty list must be caught
        // before element 0 is read.
        if (!message.entities.empty()) {
            EXPECT_EQ(message.entities[0].Body(), body);
        }
    }
    return static_cast<int32_t>(message.node.headerFields.size());
}

TEST_F(MessageFile, FifosAndPipesAreReadToTheirEnd) {
    const std::string text = "Subject: piped\r\nFrom: a@x\r\n\r\nbody\r\n";

    // A FIFO that a writer has filled and left; the test's own reader keeps it alive.
    const std::string fifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The read end comes first: a write-only open with O_NONBLOCK fails while a FIFO has no
    // reader. O_NONBLOCK here lets the read end open without waiting for a writer. Once the writer
    // has closed, the keeper is what holds the buffered bytes until the load opens the FIFO.
    const int keeper = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(keeper, 0);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(velm::WriteAll(writer, text)); // fits in the FIFO: never waits
    ::close(writer);
    EXPECT_EQ(LoadedFieldCount(fifo, "body\r\n"), 2);
    ::close(keeper);

    // A pipe whose writer is still writing: many reads, more than a pipe holds at once.
    const std::string body = std::string(200000, 'b') + "\r\n";
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        SCOPED_TRACE(prefix);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread pipeWriter = WriteAndClose(ends[1], "Subject: big\r\n\r\n" + body);
        EXPECT_EQ(LoadedFieldCount(prefix + std::to_string(ends[0]), body), 1);
        char rest[4096]; // whatever a load left unread, so that the writer can finish
        // Ends when read returns 0, after the writer has closed its end. Without this loop, a load
        // that stopped early would leave the writer blocked and join() would never return.
        while (::read(ends[0], rest, sizeof rest) > 0) {
        }
        pipeWriter.join();
        ::close(ends[0]);
    }

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The 19 bytes have their NUL at offset 16, so the body is cut to "ab" in a pipe just as in a
    // regular file.
    ASSERT_TRUE(velm::WriteAll(ends[1], std::string("Subject: n\r\n\r\nab\0cd", 19)));
    ::close(ends[1]);
    EXPECT_EQ(LoadedFieldCount("/dev/fd/" + std::to_string(ends[0]), "ab"), 1);
    ::close(ends[0]);
}

TEST_F(MessageFile, StreamThatGivesNothingIsNoMessage) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[1]); // the writer is gone without a byte
    velm::ParsedMessage message;
    // An empty regular file loads as an empty message, but a stream that ends without a byte is a
    // failure.
    EXPECT_EQ(velm::LoadFromFile(message, ("/dev/fd/" + std::to_string(ends[0])).c_str()), 0);
    EXPECT_EQ(message.lastResult(), EML_ERROR_FAILED);
    ::close(ends[0]);

    const std::string fifo = PathOf("silent-fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(LoadedFieldCount(fifo), -1); // no writer: the load does not wait for one

    EmlHandle* handle = nullptr;
    // /dev/null ends at once, so it counts as a silent stream; the public load then leaves the
    // handle null.
    EXPECT_EQ(EmlMsgLoad(&handle, "/dev/null"), EML_ERROR_FAILED);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(MessageFile, ProcFilesOfNoStatedSizeAreReadWhole) {
    struct stat info {};
    ASSERT_EQ(::stat("/proc/self/status", &info), 0);
    // Makes sure that the file really shows the case meant here: a stated size of 0 although there
    // is text to read.
    ASSERT_EQ(info.st_size, 0); // the text is made as it is read
    EXPECT_GE(LoadedFieldCount("/proc/self/status"), 1);
}

TEST(ReadToEnd, StopsAtTheLimitAndAtANulByte) {
    struct Case {
        const char* name;
        std::string written;
        std::size_t limit;
        // No value means that the data went beyond the limit; an empty string means that there was
        // nothing to read.
        std::optional<std::string> expected;
    };
    // Ten bytes at a limit of 10 are still accepted and the eleventh is too much. A NUL within the
    // limit ends the text there, so 16 written bytes give "01". That literal is split after \0
    // because \023 would be read as a single octal escape.
    const Case cases[] = {
        {"within the limit", "0123456789", 10, "0123456789"},
        {"one byte beyond it", "0123456789a", 10, std::nullopt},
        {"nothing", "", 10, ""},
        {"a NUL ends the text",
         std::string("01\0"
                     "23456789abcdef",
                     16),
         10, "01"},
        {"a NUL just past the limit is too late", std::string("0123456789a\0", 12), 10,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread writer = WriteAndClose(ends[1], c.written);
        EXPECT_EQ(velm::ReadToEnd(ends[0], c.limit), c.expected);
        writer.join();
        ::close(ends[0]);
    }
}

// The names in the fixture's directory that a save may have left behind.
std::vector<std::string> Temporaries(const std::string& dir) {
    // The search rests on the prefix ".velm-". If saves named their temporary files differently,
    // this list would be empty whatever they left behind, and the checks that use it would prove
    // nothing.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(".velm-"))
            names.push_back(entry.path().filename().string());
    return names;
}

TEST_F(MessageFile, EverySaveReplacesAFileWholeAndNeverWritesThroughALink) {
    EmlHandle* parsed = nullptr;
    ASSERT_EQ(EmlMsgLoad(&parsed, Write("in.eml", "Subject: s\r\n\r\nbody").c_str()), EML_SUCCESS);
    EmlHandle* entity = nullptr;
    ASSERT_EQ(EmlMsgGetEntity(parsed, &entity, 0), EML_SUCCESS);
    EmlHandle* composed = nullptr;
    ASSERT_EQ(EmlMsgCreate(&composed), EML_SUCCESS);
    // Wraps the three kinds of save behind one signature, so that each goes through the same
    // targets; content is what the saved file must then hold.
    struct Saver {
        const char* name;
        std::function<int32_t(const std::string&, int32_t)> save;
        std::string content;
    };
    const Saver savers[] = {
        {"parsed message",
         [&](const std::string& p, int32_t o) { return EmlMsgSave(parsed, p.c_str(), o); },
         "Subject: s\r\n\r\nbody"},
        {"composed message",
         [&](const std::string& p, int32_t o) {
             // Clearing the headers before each save keeps the expected text to one line and the
             // blank line after it.
             EmlMsgClearContents(composed, MSG_CLEAR_HEADERS);
             return EmlMsgSave(composed, p.c_str(), o);
         },
         "X-Unsent: 1\r\n\r\n"},
        {"entity body",
         [&](const std::string& p, int32_t o) { return EmlEntitySaveToFile(entity, p.c_str(), o); },
         "body"},
    };
    for (const Saver& saver : savers) {
        SCOPED_TRACE(saver.name);
        // A link at the target is replaced, and what it points to is left alone.
        const std::string victim = Write("victim", "not to be touched");
        const std::string link = PathOf("link.eml");
        ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
        // Without overwrite, the link itself counts as an existing target.
        EXPECT_EQ(saver.save(link, 0), EML_ERROR_FAILED);
        EXPECT_EQ(saver.save(link, 1), EML_SUCCESS);
        EXPECT_EQ(Read(victim), "not to be touched");
        struct stat info {};
        // lstat looks at the name itself and does not follow a link, so a regular file here proves
        // that the link was replaced and not written through.
        ASSERT_EQ(::lstat(link.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(Read(link), saver.content);

        // A dangling link is something at the target too.
        const std::string dangling = PathOf("dangling.eml");
        const std::string nowhere = PathOf("nowhere");
        ASSERT_EQ(::symlink(nowhere.c_str(), dangling.c_str()), 0);
        EXPECT_EQ(saver.save(dangling, 0), EML_ERROR_FAILED);
        // The link's missing target must not have been created by the save.
        EXPECT_NE(::access(nowhere.c_str(), F_OK), 0);

        // A replaced file keeps its mode; a new one gets 0600.
        const std::string shared = Write("shared.eml", "old");
        // The mode is set by chmod because the one given at creation depends on the umask. 0644
        // also differs from the 0600 of new files, so a mode that was not carried over would show.
        ASSERT_EQ(::chmod(shared.c_str(), 0644), 0);
        EXPECT_EQ(saver.save(shared, 1), EML_SUCCESS);
        ASSERT_EQ(::stat(shared.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u);
        EXPECT_EQ(Read(shared), saver.content);

        // The temporary name fits beside any name the file system allows.
        const std::string longest = PathOf(std::string(255, 'n'));
        EXPECT_EQ(saver.save(longest, 0), EML_SUCCESS);
        EXPECT_EQ(Read(longest), saver.content);
        EXPECT_EQ(saver.save(longest, 1), EML_SUCCESS);

        // A device is written in place, never replaced.
        EXPECT_EQ(saver.save("/dev/null", 1), EML_SUCCESS);
        ASSERT_EQ(::stat("/dev/null", &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
        const std::string toDevice = PathOf("stdout-like");
        ASSERT_EQ(::symlink("/dev/null", toDevice.c_str()), 0);
        EXPECT_EQ(saver.save(toDevice, 1), EML_SUCCESS);
        ASSERT_EQ(::lstat(toDevice.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)); // a link to a device, like /dev/stdout, stays
        ::unlink(toDevice.c_str());

        EXPECT_EQ(saver.save(dir_, 1), EML_ERROR_FAILED); // a folder is not replaced
        // The trailing slash leaves no file name after the last separator, and the save must fail
        // all the same.
        EXPECT_EQ(saver.save(dir_ + "/", 1), EML_ERROR_FAILED);
        EXPECT_TRUE(Temporaries(dir_).empty());
        // The next saver creates the same names again, and symlink fails on a name that exists.
        for (const std::string& path : {victim, link, dangling, shared, longest})
            ::unlink(path.c_str());
    }
    EmlHandleDestroy(&entity);
    EmlHandleDestroy(&composed);
    EmlHandleDestroy(&parsed);
}

TEST_F(MessageFile, FailedSaveLeavesTheOldFileAndNoTemporary) {
    const std::string path = Write("old.eml", "old content");
    struct Case {
        const char* name;
        // Is given the open descriptor and reports success as a bool. An exception from it is
        // turned into a result code too, as the second case shows.
        velm::ContentWriter write;
        int32_t expected;
    };
    // Both writers put some bytes into the file before they fail, so there is something half
    // written to clean up. "&& false" turns the successful write into a reported failure.
    const Case cases[] = {
        {"a write fails", [](int fd) { return velm::WriteAll(fd, "partial") && false; },
         EML_ERROR_FAILED},
        {"memory runs out",
         [](int fd) -> bool {
             velm::WriteAll(fd, "partial");
             throw std::bad_alloc();
         },
         EML_ERROR_ALLOC_MEMORY_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool overwrite : {true, false}) {
            // Without overwrite, the existing file makes the save fail in the same way for both
            // writers, so the memory result is expected only when overwriting.
            EXPECT_EQ(velm::SaveFile(path.c_str(), overwrite, c.write),
                      overwrite ? c.expected : EML_ERROR_FAILED);
            EXPECT_EQ(Read(path), "old content");
            EXPECT_TRUE(Temporaries(dir_).empty());
        }
        // Not taken from PathOf, since the file must never come into being.
        const std::string fresh = dir_ + "/fresh.eml";
        EXPECT_EQ(velm::SaveFile(fresh.c_str(), false, c.write), c.expected);
        EXPECT_NE(::access(fresh.c_str(), F_OK), 0); // nothing half written appears
        EXPECT_TRUE(Temporaries(dir_).empty());
    }
    // This writer would succeed, so the failure comes from the missing folder alone.
    EXPECT_EQ(velm::SaveFile((dir_ + "/no/such/folder/x").c_str(), true, [](int) { return true; }),
              EML_ERROR_FAILED);
}

TEST_F(MessageFile, FailedLoadLeavesTheMessageEmpty) {
    velm::ParsedMessage message;
    // The first load fills the message, so that the failing second one has old fields, entities
    // and addresses to clear.
    ASSERT_EQ(velm::LoadFromFile(message, Write("a.eml", "To: a\r\n\r\nb").c_str()), 1);
    EXPECT_EQ(velm::LoadFromFile(message, (dir_ + "/missing.eml").c_str()), 0);
    EXPECT_EQ(message.lastResult(), EML_ERROR_FAILED);
    EXPECT_TRUE(message.node.headerFields.empty());
    EXPECT_TRUE(message.entities.empty());
    // Index 4 is the To field, which the first load had filled; the round trip of a written
    // message below finds its To recipients under the same index.
    EXPECT_TRUE(message.AddressFieldOf(4)->mailboxes.empty());
}

TEST_F(MessageFile, FileBeyondA32BitSizeFailsWithoutReading) {
    const std::string path = PathOf("huge.eml");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // The size is 4294967296 bytes, one more than an unsigned 32-bit number can hold.
    const bool sized = ::ftruncate(fd, off_t{1} << 32) == 0; // sparse: no disk space used
    ::close(fd);
    if (!sized) GTEST_SKIP() << "the file system cannot hold a sparse 4 GiB file";
    velm::ParsedMessage message;
    EXPECT_EQ(velm::LoadFromFile(message, path.c_str()), 0);
    EXPECT_EQ(message.lastResult(), EML_ERROR_FAILED);
}

TEST_F(MessageFile, WrittenMessageKeepsItsFieldsAndPartsThroughLoadAndSave) {
    EmlHandle* composed = nullptr;
    ASSERT_EQ(EmlMsgCreate(&composed), EML_SUCCESS);
    const EmlMailboxItem author = {"joe@example.com", "Joe Public"};
    ASSERT_EQ(EmlMsgAddAuthor(composed, &author), EML_SUCCESS);
    for (int i = 0; i < 20; ++i) { // enough recipients for the writer to fold To
        const std::string address = "r" + std::to_string(i) + "@example.org";
        // The comma in the name makes quoting necessary: unquoted, it would split one recipient
        // into two. The 20 mailboxes and the display name checked after loading depend on it.
        const EmlMailboxItem to = {address.c_str(), "Recipient, Number"};
        ASSERT_EQ(EmlMsgAddRecipient(composed, &to, RCPT_TO), EML_SUCCESS);
    }
    ASSERT_EQ(EmlMsgSetSubject(composed, "Round trip"), EML_SUCCESS);
    ASSERT_EQ(EmlMsgSetTextualBody(composed, "Hello\r\nthere\r\n", 1, nullptr, nullptr, 0),
              EML_SUCCESS);
    // The ten bytes include the literal's closing NUL. Loading stops at the first NUL, so the
    // attachment has to be encoded in base64 to survive.
    const std::string attachment = Write("data.bin", std::string("\0\1binary\xFF", 10));
    ASSERT_EQ(
        EmlMsgAddAttachment(composed, attachment.c_str(), ATTACH_ENC_BASE64, nullptr, nullptr),
        EML_SUCCESS);
    const std::string written = PathOf("written.eml");
    ASSERT_EQ(EmlMsgSave(composed, written.c_str(), 1), EML_SUCCESS);
    EmlHandleDestroy(&composed);

    velm::ParsedMessage first;
    ASSERT_EQ(velm::LoadFromFile(first, written.c_str()), 1);
    EXPECT_EQ(velm::FindField(first.node, "X-Unsent"), "1");
    EXPECT_EQ(first.AddressFieldOf(4)->mailboxes.size(), 20u);
    EXPECT_EQ(first.AddressFieldOf(4)->mailboxes[19].displayName, "Recipient, Number");
    ASSERT_EQ(first.entities.size(), 2u);
    // The text is part 0 and the attachment part 1; the two lists hold indexes into entities.
    EXPECT_EQ(first.textualBodies, std::vector<int32_t>{0});
    EXPECT_EQ(first.attachments, std::vector<int32_t>{1});

    const std::string saved = PathOf("saved.eml");
    ASSERT_EQ(velm::SaveParsedMessage(first, saved.c_str(), false), 1);
    velm::ParsedMessage second;
    ASSERT_EQ(velm::LoadFromFile(second, saved.c_str()), 1);
    // The messages are compared by their fields and stored bodies, and not as whole files.
    EXPECT_EQ(second.node.headerFields, first.node.headerFields);
    ASSERT_EQ(second.entities.size(), first.entities.size());
    for (std::size_t i = 0; i < first.entities.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(second.entities[i].headerFields, first.entities[i].headerFields);
        EXPECT_EQ(second.entities[i].Body(), first.entities[i].Body());
    }
}

TEST_F(MessageFile, FixturesSurviveASecondRoundTrip) {
    // Saving what was loaded, then loading and saving again, changes nothing more.
    for (const char* fixture : {"mixed.eml", "alternative.eml", "digest.eml", "nested.eml",
                                "no_close_delimiter.eml", "one_part.eml", "image.eml"}) {
        SCOPED_TRACE(fixture);
        std::ifstream in(std::string(VELM_TEST_DATA) + "/parser/" + fixture, std::ios::binary);
        const std::string once = RoundTrip(std::string(std::istreambuf_iterator<char>(in), {}));
        // The first save may change a fixture, for instance its preamble or the spacing after a
        // colon, so the second result is compared with the first and not with the fixture.
        EXPECT_EQ(RoundTrip(once), once);

        velm::ParsedMessage message;
        ASSERT_EQ(velm::LoadFromFile(message, Write("size.eml", once).c_str()), 1);
        // The size worked out beforehand must match the bytes really written, and appending must
        // keep what the string already holds, which the "prefix" shows.
        EXPECT_EQ(velm::SerializedMessageSize(message), once.size());
        std::string appended = "prefix";
        velm::AppendSerializedMessage(message, appended);
        EXPECT_EQ(appended, "prefix" + once);
    }
}

} // namespace
