/*
 * Checks how any text becomes a file name: SanitizeFileName replaces characters, FileNameInFolder
 * also deals with names that would lead out of a folder, and SplitExtension cuts at the last dot.
 */
#include "file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace velm::dialogs {
namespace {

TEST(DialogFileNames, SanitizingReplacesTheNineCharactersOnly) {
    EXPECT_EQ(SanitizeFileName("x/y:z.txt"), "x_y_z.txt");
    EXPECT_EQ(SanitizeFileName(R"(a\b*c?d"e<f>g|h)"), "a_b_c_d_e_f_g_h");
    EXPECT_EQ(SanitizeFileName(".."), "..");
    EXPECT_EQ(SanitizeFileName("r\xc3\xa9sum\xc3\xa9 (1).pdf"), "r\xc3\xa9sum\xc3\xa9 (1).pdf");
}

// Only a name of exactly one or two dots is a folder reference, so "..." stays, and
// "../../etc/passwd" is made harmless by replacing its slashes.
TEST(DialogFileNames, ANameInAFolderNeverLeavesIt) {
    struct Case {
        std::string name, expected;
    };
    // The length 3 is needed because a string built from the literal alone would end at the zero
    // byte.
    for (const Case& c : {Case{".", "_"}, Case{"..", "__"}, Case{"../../etc/passwd", ".._.._etc_passwd"},
                          Case{std::string("a\0b", 3), "a_b"}, Case{"...", "..."}, Case{"", ""},
                          Case{"/", "_"}}) {
        EXPECT_EQ(FileNameInFolder(c.name), c.expected) << c.name;
    }
}

TEST(DialogFileNames, TheExtensionIsTheLastDotAndWhatFollows) {
    EXPECT_EQ(SplitExtension("a.tar.gz").base, "a.tar");
    EXPECT_EQ(SplitExtension("a.tar.gz").extension, ".gz");
    EXPECT_EQ(SplitExtension("README").base, "README");
    EXPECT_EQ(SplitExtension("README").extension, "");
    EXPECT_EQ(SplitExtension(".profile").base, "");
    EXPECT_EQ(SplitExtension(".profile").extension, ".profile");
}

} // namespace
} // namespace velm::dialogs
