/*
 * Runs PrivateFolder against the real file system: where the folder is made, which permissions it
 * and its files get, how the names of a UniqueName are tried in turn, what is refused and what is
 * removed at the end. The fixture points XDG_RUNTIME_DIR at a scratch folder, so new folders land
 * there unless a test sets the variable again, and its destructor deletes the scratch folder.
 * Plant creates files that PrivateFolder does not know of, and ReadWhole reads contents back.
 * Tests that change the umask or the file size limit of the process restore it before they check
 * results.
 */
#include "private_folder.h"
#include "scoped_variable.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velm::dialogs {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty text, so a comparison with expected bytes fails
// instead of stopping the test.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Plant(const fs::path& path, const std::string& bytes = "planted") {
    // The temporary stream is closed at the end of this statement, so the bytes can be read as
    // soon as Plant returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every folder of these tests is made under a scratch folder of their own.
class PrivateFolderTest : public testing::Test {
protected:
    PrivateFolderTest() : scratch_(MakeScratch()), runtime_("XDG_RUNTIME_DIR", scratch_.c_str()) {}
    ~PrivateFolderTest() override { fs::remove_all(scratch_); }

    static std::string MakeScratch() {
        // mkdtemp writes the chosen name over the six X in this buffer and returns a pointer into
        // it, so the text is copied into the result before the buffer goes.
        std::string pattern = fs::temp_directory_path() / "private-folder-test-XXXXXX";
        return ::mkdtemp(pattern.data());
    }
    std::vector<std::string> Entries(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename());
        }
        // A directory is listed in no particular order, so the names are sorted to make the result
        // repeatable.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Has to stay declared above runtime_: members are initialised in this order, and the variable
    // takes its value from the finished path.
    std::string scratch_;
    ScopedVariable runtime_;
};

TEST_F(PrivateFolderTest, IsANewFolderOnlyItsOwnerCanEnter) {
    auto folder = PrivateFolder::Create();
    ASSERT_TRUE(folder);
    EXPECT_EQ(fs::path(folder->path()).parent_path(), scratch_);
    // A search backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(fs::path(folder->path()).filename().string().rfind("velm-", 0), 0u);
    struct stat status {};
    // lstat does not follow links, so a symbolic link to a folder would fail the next check. The
    // mask 07777 also covers the set-id and sticky bits, which must be clear.
    ASSERT_EQ(::lstat(folder->path().c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    auto second = PrivateFolder::Create();
    ASSERT_TRUE(second);
    EXPECT_NE(second->path(), folder->path());
}

// The order is XDG_RUNTIME_DIR, then TMPDIR, then /tmp. An empty, relative or missing runtime
// folder is passed over and does not make Create fail. The last row works in the real /tmp, where
// the folder goes away with the object at the end of its turn.
TEST_F(PrivateFolderTest, IsMadeUnderTheRuntimeFolderElseTheTemporaryFolder) {
    const std::string other = scratch_ + "/other";
    fs::create_directory(other);
    struct Case {
        const char* name;
        const char* runtime;
        const char* temporary;
        std::string expected_parent;
    };
    const std::string missing = scratch_ + "/missing";
    const Case cases[] = {
        {"runtime folder first", scratch_.c_str(), other.c_str(), scratch_},
        {"no runtime folder", nullptr, other.c_str(), other},
        {"empty runtime folder", "", other.c_str(), other},
        {"relative runtime folder", "relative", other.c_str(), other},
        {"runtime folder that does not exist", missing.c_str(), other.c_str(), other},
        {"neither", nullptr, nullptr, "/tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime);
        ScopedVariable temporary("TMPDIR", c.temporary);
        auto folder = PrivateFolder::Create();
        ASSERT_TRUE(folder);
        EXPECT_EQ(fs::path(folder->path()).parent_path(), c.expected_parent);
    }
}

// Every write starts again at the first name and takes the first free one: with report.txt there,
// the second write gives report1.txt and the third report2.txt. Unnamed attachments carry a number
// from the start, and an empty file name falls back to that series. A name such as ".." is made
// harmless before it is numbered.
TEST_F(PrivateFolderTest, FilesOfOneNameAreNumberedBeforeTheExtension) {
    struct Case {
        const char* name;
        UniqueName names;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"two a.txt", UniqueName::ForFileName("a.txt"), {"a.txt", "a1.txt"}},
        {"three report.txt",
         UniqueName::ForFileName("report.txt"),
         {"report.txt", "report1.txt", "report2.txt"}},
        {"no extension", UniqueName::ForFileName("README"), {"README", "README1"}},
        {"unnamed attachments", UniqueName::ForUnnamedAttachment(), {"ATT1.ATT", "ATT2.ATT"}},
        {"encapsulated messages", UniqueName::ForMessage(), {"Msg.tmp", "Msg1.tmp"}},
        {"a name from a message", UniqueName::ForFileName("x/y:z.txt"), {"x_y_z.txt"}},
        {"a name that is a parent folder", UniqueName::ForFileName(".."), {"__", "__1"}},
        {"an empty name", UniqueName::ForFileName(""), {"ATT1.ATT", "ATT2.ATT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = PrivateFolder::Create();
        ASSERT_TRUE(folder);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const std::string bytes = "copy " + std::to_string(i);
            auto made = folder->WriteFile(c.names, bytes);
            ASSERT_TRUE(made);
            EXPECT_EQ(*made, folder->path() + "/" + c.expected[i]);
            EXPECT_EQ(ReadWhole(*made), bytes);
        }
    }
}

TEST_F(PrivateFolderTest, FilesAreForTheOwnerOnly) {
    auto folder = PrivateFolder::Create();
    ASSERT_TRUE(folder);
    // With a mask of 0 a file gets exactly the mode it is created with, so the 0600 below cannot
    // come from a strict mask of whoever runs the test. The source is given 0644 to show that a
    // copy does not take over its mode.
    const mode_t old_mask = ::umask(0);
    auto written = folder->WriteFile(UniqueName::ForMessage(), "text");
    const std::string source = scratch_ + "/source.txt";
    Plant(source);
    ::chmod(source.c_str(), 0644);
    auto copied = folder->CopyFile(UniqueName::ForFileName("source.txt"), source);
    ::umask(old_mask);
    for (const auto& made : {written, copied}) {
        ASSERT_TRUE(made);
        struct stat status {};
        ASSERT_EQ(::lstat(made->c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0600u);
    }
}

TEST_F(PrivateFolderTest, ASymbolicLinkUnderTheFirstNameIsPassedOver) {
    auto folder = PrivateFolder::Create();
    ASSERT_TRUE(folder);
    const std::string target = scratch_ + "/target";
    Plant(target, "untouched");
    // One link leads to a file and the other to nothing. Writing through the first would change
    // the target, and writing through the second would create the missing file. A check that
    // follows links would even take a1.txt for a free name, so the link itself has to count as
    // taken.
    fs::create_symlink(target, folder->path() + "/a.txt");
    fs::create_symlink(scratch_ + "/dangling", folder->path() + "/a1.txt");

    auto made = folder->WriteFile(UniqueName::ForFileName("a.txt"), "attachment");
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, folder->path() + "/a2.txt");
    EXPECT_EQ(ReadWhole(target), "untouched");
    EXPECT_FALSE(fs::exists(scratch_ + "/dangling"));
}

TEST_F(PrivateFolderTest, AFolderUnderTheFirstNameIsPassedOver) {
    auto folder = PrivateFolder::Create();
    ASSERT_TRUE(folder);
    fs::create_directory(folder->path() + "/Msg.tmp");
    auto made = folder->WriteFile(UniqueName::ForMessage(), "message");
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, folder->path() + "/Msg1.tmp");
}

TEST_F(PrivateFolderTest, GivesUpAfterABoundedNumberOfNames) {
    auto folder = PrivateFolder::Create();
    ASSERT_TRUE(folder);
    const UniqueName names = UniqueName::ForFileName("a.txt");
    // Plants all names but the last one tried. If the limit were 3, a.txt and a1.txt would be
    // planted, the first write would get a2.txt, and the second would fail without trying a3.txt.
    for (int attempt = 0; attempt < kNameAttempts - 1; ++attempt) {
        Plant(folder->path() + "/" + names.NameAt(attempt));
    }
    auto last = folder->WriteFile(names, "last");
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, folder->path() + "/a" + std::to_string(kNameAttempts - 1) + ".txt");

    EXPECT_FALSE(folder->WriteFile(names, "one too many"));
    EXPECT_FALSE(fs::exists(folder->path() + "/a" + std::to_string(kNameAttempts) + ".txt"));
}

TEST_F(PrivateFolderTest, ALongNameIsCutToAFileNameKeepingNumberAndExtension) {
    // 200 two-byte characters: 400 bytes.
    std::string base;
    for (int i = 0; i < 200; ++i)
        base += "\xc3\xa9";
    auto folder = PrivateFolder::Create();
    ASSERT_TRUE(folder);
    const UniqueName names = UniqueName::ForFileName(base + ".pdf");
    for (int i = 0; i < 2; ++i) {
        auto made = folder->WriteFile(names, "bytes");
        ASSERT_TRUE(made);
        const std::string name = fs::path(*made).filename();
        // Of the 255 bytes a file name may have, ".pdf" takes 4 and "1.pdf" takes 5. Either way at
        // most 250 bytes of the base fit, as a 251st would be half of a two-byte character.
        EXPECT_LE(name.size(), 255u);
        // The number and the extension have to survive the cut. Without the number both long names
        // would be the same, and the second write could not succeed.
        EXPECT_EQ(name.substr(name.size() - (i == 0 ? 4 : 5)), i == 0 ? ".pdf" : "1.pdf");
        // Cut between characters: every é is whole.
        const std::string kept = name.substr(0, name.find(i == 0 ? ".pdf" : "1.pdf"));
        EXPECT_EQ(kept.size() % 2, 0u);
        EXPECT_EQ(kept, base.substr(0, kept.size()));
    }
}

TEST_F(PrivateFolderTest, CopiesARegularFile) {
    const std::string source = scratch_ + "/picture.png";
    // The loop below fills in every byte value, since 7 is odd and the pattern repeats after 256
    // bytes. A copy that stopped at a zero byte or changed line ends would differ.
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    Plant(source, bytes);
    auto folder = PrivateFolder::Create();
    ASSERT_TRUE(folder);
    auto first = folder->CopyFile(UniqueName::ForFileName("picture.png"), source);
    auto second = folder->CopyFile(UniqueName::ForFileName("picture.png"), source);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*second, folder->path() + "/picture1.png");
    EXPECT_EQ(ReadWhole(*first), bytes);
    EXPECT_EQ(ReadWhole(*second), bytes);
}

// Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends, so a copy
// without the right checks would hang here and not just fail. The link shows that what it leads to
// counts too.
TEST_F(PrivateFolderTest, RefusesASourceThatIsNotARegularFileWithoutWaiting) {
    const std::string fifo = scratch_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = scratch_ + "/link-to-fifo";
    fs::create_symlink(fifo, link);
    struct Case {
        const char* name;
        std::string source;
    };
    const Case cases[] = {
        {"a FIFO nobody writes to", fifo},
        {"a link to that FIFO", link},
        {"a device", "/dev/zero"},
        {"a folder", scratch_},
        {"a missing file", scratch_ + "/missing"},
    };
    auto folder = PrivateFolder::Create();
    ASSERT_TRUE(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(folder->CopyFile(UniqueName::ForFileName("copy"), c.source));
    }
    // A refused source must not leave an empty file behind that would take up the name.
    EXPECT_TRUE(Entries(folder->path()).empty());
}

TEST_F(PrivateFolderTest, RemoveDeletesOnlyFilesItMade) {
    auto folder = PrivateFolder::Create();
    ASSERT_TRUE(folder);
    auto made = folder->WriteFile(UniqueName::ForFileName("a.txt"), "a");
    ASSERT_TRUE(made);
    const std::string outside = scratch_ + "/outside.txt";
    Plant(outside);
    const std::string planted = folder->path() + "/planted.txt";
    Plant(planted);

    // None of these three was made by the folder object. The second lies inside the folder, and
    // the third begins with the folder's path but leads out through "..", so comparing the start
    // of a path would not be enough.
    folder->Remove(outside);
    folder->Remove(planted);
    folder->Remove(folder->path() + "/../outside.txt");
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(planted));

    folder->Remove(*made);
    EXPECT_FALSE(fs::exists(*made));
    // The name is free again.
    EXPECT_EQ(folder->WriteFile(UniqueName::ForFileName("a.txt"), "again"), *made);
}

TEST_F(PrivateFolderTest, TheEndRemovesEverythingInTheFolderAndTheFolder) {
    // Kept outside the inner block because the folder object is gone when the path is checked.
    std::string path;
    const std::string outside = scratch_ + "/outside";
    fs::create_directory(outside);
    Plant(outside + "/keep.txt");
    {
        auto folder = PrivateFolder::Create();
        ASSERT_TRUE(folder);
        path = folder->path();
        ASSERT_TRUE(folder->WriteFile(UniqueName::ForFileName("a.txt"), "a"));
        ASSERT_TRUE(folder->WriteFile(UniqueName::ForMessage(), "m"));
        // What a viewer leaves beside the file it opened, and links that lead out.
        Plant(path + "/.~lock.a.txt#");
        fs::create_directory(path + "/backup");
        Plant(path + "/backup/a.txt~");
        // The links sit at two depths, the top level and a subfolder. Removal has to delete each
        // link itself, since following one would delete keep.txt.
        fs::create_directory_symlink(outside, path + "/backup/out");
        fs::create_directory_symlink(outside, path + "/out");
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
}

TEST_F(PrivateFolderTest, AWriteThatFailsPartWayLeavesNothing) {
    auto folder = PrivateFolder::Create();
    ASSERT_TRUE(folder);
    const std::string path = folder->path();
    {
        // A file size limit makes the write stop after the first 4096 bytes.
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        // Going past the limit raises SIGXFSZ, which by default ends the process. With the signal
        // ignored, the write reports an error that WriteFile can handle.
        rlimit old_limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        rlimit limit = old_limit;
        // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
        // without special rights.
        limit.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        auto made = folder->WriteFile(UniqueName::ForFileName("big.bin"), std::string(100000, 'x'));
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        // The limit and the handler apply to the whole process, test output included, so both are
        // restored before the first expectation can print anything.
        std::signal(SIGXFSZ, old_handler);
        EXPECT_FALSE(made);
    }
    EXPECT_TRUE(Entries(path).empty());
    // A failed file leaves its name free.
    EXPECT_EQ(folder->WriteFile(UniqueName::ForFileName("big.bin"), "small"), path + "/big.bin");
    folder.reset();
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(PrivateFolderTest, AMovedFolderIsRemovedOnceByItsNewOwner) {
    std::string path;
    std::optional<PrivateFolder> kept;
    {
        auto folder = PrivateFolder::Create();
        ASSERT_TRUE(folder);
        path = folder->path();
        ASSERT_TRUE(folder->WriteFile(UniqueName::ForMessage(), "m"));
        PrivateFolder moved = std::move(*folder);
        // Destroys the object that was moved from. It no longer owns the folder, so the files have
        // to survive this and also the end of moved below.
        folder.reset();
        EXPECT_TRUE(fs::exists(path + "/Msg.tmp"));
        kept.emplace(std::move(moved));
    }
    EXPECT_TRUE(fs::exists(path + "/Msg.tmp"));
    // The new owner can still write: Msg.tmp is there from before the moves, so the next name is
    // Msg1.tmp.
    EXPECT_EQ(kept->WriteFile(UniqueName::ForMessage(), "m"), path + "/Msg1.tmp");
    kept.reset();
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
} // namespace velm::dialogs
