/*
 * Checks where the loader looks for the window module, which environment variables count as naming
 * a display, and that neither the module nor Qt is mapped when none does. The proof is read from
 * /proc/self/maps, so it concerns the whole process: Qt loaded earlier by anything else would
 * spoil it, which the first test rules out at its start.
 */
#include "scoped_variable.h"
#include "window_module.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace velm::dialogs {
namespace {

// Matches a piece of any line, so "libQt6" finds whichever Qt 6 library is mapped.
bool MappedInThisProcess(const std::string& part) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

TEST(WindowModuleLoader, WithoutADisplayNeitherTheModuleNorQtIsLoaded) {
    ScopedVariable display("DISPLAY", nullptr);
    // Null and the empty string are both tried, as each must count as no display.
    ScopedVariable wayland("WAYLAND_DISPLAY", "");
    ScopedVariable platform("QT_QPA_PLATFORM", nullptr);
    ASSERT_FALSE(MappedInThisProcess("libQt6")) << "this test needs a process without Qt";

    EXPECT_EQ(LoadWindowModule(), nullptr);
#ifdef VELM_WINDOW_MODULE
    EXPECT_EQ(LoadWindowModuleFrom(VELM_WINDOW_MODULE), nullptr);
    // RTLD_NOLOAD loads nothing and gives a handle only for a library already in the process, so
    // null shows that the refused call left nothing behind.
    EXPECT_EQ(::dlopen(VELM_WINDOW_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr);
#endif
    EXPECT_FALSE(MappedInThisProcess("libvelm_dialogs_qt"));
    EXPECT_FALSE(MappedInThisProcess("libQt6"));
}

TEST(WindowModuleLoader, AnyOneOfThreeVariablesNamesADisplay) {
    struct Case {
        const char* name;
        const char* display;
        const char* wayland;
        const char* platform;
        bool names_one;
    };
    const Case cases[] = {
        {"none set", nullptr, nullptr, nullptr, false},
        {"all empty", "", "", "", false},
        {"X11", ":0", nullptr, nullptr, true},
        {"Wayland", nullptr, "wayland-0", nullptr, true},
        {"a platform", nullptr, nullptr, "offscreen", true},
        {"X11 beside empty ones", ":1", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVariable display("DISPLAY", c.display);
        ScopedVariable wayland("WAYLAND_DISPLAY", c.wayland);
        ScopedVariable platform("QT_QPA_PLATFORM", c.platform);
        EXPECT_EQ(EnvironmentNamesADisplay(), c.names_one);
    }
}

TEST(WindowModuleLoader, LooksForTheModuleBesideTheCodeThatLoadsIt) {
    // Here the loader is linked into the test program itself.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    const std::string expected = (program.parent_path() / "libvelm_dialogs_qt.so").string();
    EXPECT_EQ(WindowModulePath(), expected);
    // Whatever folder the process is in by then.
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path("/");
    // The path is kept and the folder put back before the comparison, so later tests start where
    // they expect to.
    const std::string elsewhere = WindowModulePath();
    std::filesystem::current_path(here);
    EXPECT_EQ(elsewhere, expected);
}

TEST(WindowModuleLoader, AModuleFileThatIsMissingGivesNone) {
    // With a platform named, the missing display is no longer a reason to refuse, so the null must
    // come from the missing file.
    ScopedVariable platform("QT_QPA_PLATFORM", "offscreen");
    EXPECT_EQ(LoadWindowModuleFrom("/nonexistent/libvelm_dialogs_qt.so"), nullptr);
    EXPECT_FALSE(MappedInThisProcess("libQt6"));
}

} // namespace
} // namespace velm::dialogs
