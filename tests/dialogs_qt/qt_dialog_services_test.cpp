/*
 * Drives QtDialogServices through the real Qt dialogs it opens. A service call blocks in the
 * dialog's own loop, so each test first registers an answer with WhenModal and then makes the
 * call. The answer copies what the dialog shows into the test's variables and presses a button,
 * accepts or rejects; the checks follow once the call has returned. The last test needs no dialog:
 * it puts an opener of its own on the path and reads what that wrote down.
 */
#include "modal.h"
#include "qt_dialog_services.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velm::dialogs::qt {
namespace {

namespace fs = std::filesystem;

class ServicesTest : public testing::Test {
protected:
    ServicesTest() {
        std::string pattern = fs::temp_directory_path() / "services-test-XXXXXX";
        folder_ = ::mkdtemp(pattern.data());
    }
    ~ServicesTest() override { fs::remove_all(folder_); }
    // Creates a file with one byte in it and returns its full path. The choosers that open files
    // accept only files that exist, so the tests make them first.
    std::string Make(const std::string& name) {
        std::ofstream(folder_ / name) << "x";
        return (folder_ / name).string();
    }

    fs::path folder_;
    QtDialogServices services_{nullptr};
};

TEST(QtNameFilters, ShowTheDescriptionWithPatternsAFileChooserMatches) {
    struct Case {
        FileFilter filter;
        const char* expected;
    };
    // Patterns separated by semicolons come out separated by spaces. "*.*" and an empty pattern
    // become "*", since "*.*" taken literally would miss names without a dot, such as README. A
    // description that already ends in its patterns does not get them twice, while "Mail" gains
    // "(*.eml *.msg)".
    const Case cases[] = {
        {{"Text Files (*.txt)", "*.txt"}, "Text Files (*.txt)"},
        {{"All Files (*.*)", "*.*"}, "All Files (*)"},
        {{"Email Message (*.eml)", "*.eml"}, "Email Message (*.eml)"},
        {{"Mail", "*.eml;*.msg"}, "Mail (*.eml *.msg)"},
        {{"Anything", ""}, "Anything (*)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.name);
        EXPECT_EQ(QtNameFilters({c.filter}), QStringList{c.expected});
    }
}

TEST_F(ServicesTest, AMessageBoxAnswersWithTheButtonChosen) {
    struct Case {
        const char* name;
        MessageButtons buttons;
        QMessageBox::StandardButton click; // NoButton: Esc
        MessageAnswer expected;
    };
    // Esc must give an answer for both button sets: Cancel where there is one, and Ok when OK is
    // the only button, since QMessageBox takes a sole button as its escape button.
    const Case cases[] = {
        {"Yes", MessageButtons::YesNoCancel, QMessageBox::Yes, MessageAnswer::Yes},
        {"No", MessageButtons::YesNoCancel, QMessageBox::No, MessageAnswer::No},
        {"Cancel", MessageButtons::YesNoCancel, QMessageBox::Cancel, MessageAnswer::Cancel},
        {"Esc with Cancel", MessageButtons::YesNoCancel, QMessageBox::NoButton,
         MessageAnswer::Cancel},
        {"OK", MessageButtons::Ok, QMessageBox::Ok, MessageAnswer::Ok},
        {"Esc with OK alone", MessageButtons::Ok, QMessageBox::NoButton, MessageAnswer::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString text, title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        test::WhenModal([&](QWidget& shown) {
            // The cast is unchecked and relies on the active modal widget being the message box
            // that the call below opens.
            auto& box = static_cast<QMessageBox&>(shown);
            text = box.text();
            title = box.windowTitle();
            icon = box.icon();
            if (c.click == QMessageBox::NoButton) {
                QTest::keyClick(&box, Qt::Key_Escape);
            } else {
                box.button(c.click)->click();
            }
        });
        EXPECT_EQ(services_.ShowMessage("Do you want to update message?", "Message Update",
                                        MessageIcon::Warning, c.buttons),
                  c.expected);
        EXPECT_EQ(text, "Do you want to update message?");
        EXPECT_EQ(title, "Message Update");
        EXPECT_EQ(icon, QMessageBox::Warning);
    }
    // The boxes must be destroyed when the call returns, not just hidden; a hidden one would still
    // be counted here.
    EXPECT_EQ(QApplication::topLevelWidgets().count(), 0);
}

TEST_F(ServicesTest, TheFileChooserIsQtsOwnWithTheFiltersAndTitle) {
    const std::string chosen = Make("notes.txt");
    QString title;
    QStringList filters;
    // Starts at the failing value, so the check below passes only if the action has read the
    // option from the chooser.
    bool native = true;
    test::WhenModal([&](QWidget& shown) {
        auto& chooser = static_cast<QFileDialog&>(shown);
        title = chooser.windowTitle();
        filters = chooser.nameFilters();
        native = !chooser.testOption(QFileDialog::DontUseNativeDialog);
        chooser.selectFile(QString::fromStdString(chosen));
        // QFileDialog makes accept protected while QDialog has it public; the call is virtual, so
        // it still runs the chooser's own version.
        static_cast<QDialog&>(chooser).accept(); // as the Open or Save button does
    });
    const auto path = services_.OpenFile(
        "Import File", {{"Text Files (*.txt)", "*.txt"}, {"All Files (*.*)", "*.*"}});
    EXPECT_EQ(path, chosen);
    EXPECT_EQ(title, "Import File");
    EXPECT_EQ(filters, (QStringList{"Text Files (*.txt)", "All Files (*)"}));
    EXPECT_FALSE(native);

    // An answer serves one dialog only, so the second call needs its own.
    test::WhenModal([](QWidget& shown) { static_cast<QDialog&>(shown).reject(); });
    EXPECT_EQ(services_.OpenFile("Import File", {{"All Files (*.*)", "*.*"}}), std::nullopt);
}

TEST_F(ServicesTest, SeveralFilesComeInTheChoosersOrder) {
    const std::string a = Make("a.bin"), b = Make("b b.bin");
    test::WhenModal([&](QWidget& shown) {
        auto& chooser = static_cast<QFileDialog&>(shown);
        // The directory comes first because the names below are given without a path.
        chooser.setDirectory(QString::fromStdString(folder_.string()));
        // The quotes keep names apart when several are entered at once; without them the space in
        // "b b.bin" could not be told from a separator.
        chooser.selectFile("\"a.bin\" \"b b.bin\"");
        static_cast<QDialog&>(chooser).accept(); // as the Open or Save button does
    });
    const std::vector<std::string> paths =
        services_.OpenFiles("Attach File", {{"All Files (*.*)", "*.*"}});
    EXPECT_EQ(paths, (std::vector<std::string>{a, b}));

    test::WhenModal([](QWidget& shown) { static_cast<QDialog&>(shown).reject(); });
    EXPECT_TRUE(services_.OpenFiles("Attach File", {{"All Files (*.*)", "*.*"}}).empty());
}

TEST_F(ServicesTest, SavingProposesTheNameAndAddsTheDefaultExtension) {
    QString proposed;
    test::WhenModal([&](QWidget& shown) {
        auto& chooser = static_cast<QFileDialog&>(shown);
        // Read before the name is replaced below, while the chooser still holds the proposal. The
        // chooser gives a full path, which is why the check looks only at its end.
        proposed = chooser.selectedFiles().value(0);
        chooser.setDirectory(QString::fromStdString(folder_.string()));
        // Entered without an extension, so the "eml" passed to SaveFile has to turn it into
        // saved.eml. No such file exists in the new folder, so no question about overwriting gets
        // in the way.
        chooser.selectFile("saved");
        static_cast<QDialog&>(chooser).accept(); // as the Open or Save button does
    });
    const auto path = services_.SaveFile("Save Message As", {{"Email Message (*.eml)", "*.eml"}},
                                         "Lunch.eml", "eml");
    EXPECT_TRUE(proposed.endsWith("/Lunch.eml")) << proposed.toStdString();
    EXPECT_EQ(path, (folder_ / "saved.eml").string());
}

TEST_F(ServicesTest, OpeningAFileHandsItsPathToTheDesktopsOpenerAsOneArgument) {
    // An opener of our own first on the path: it writes down the arguments it was given.
    const fs::path bin = folder_ / "bin";
    fs::create_directory(bin);
    const fs::path record = folder_ / "record";
    {
        // The block closes the file before it is used: the text must be written out, and Linux
        // refuses to run a file that is still open for writing.
        std::ofstream opener(bin / "xdg-open");
        // The script writes the number of arguments and then each argument on a line of its own.
        // It writes to a temporary name and renames it, so the record is complete from the moment
        // it exists and the wait below cannot read half of it.
        opener << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << ".tmp'\nmv '"
               << record.string() << ".tmp' '" << record.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string old_path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);

    // A shell would split this name at the space and the semicolon and run the touch command
    // inside it, so a path handed over through a shell would show up in the checks below.
    const std::string file = Make("a b;$(touch pwned) 'q'.txt");
    services_.OpenWithDesktop(file);
    // The opener runs as a process of its own, so its record may appear after the call has
    // returned. The result is asserted only after PATH is restored, as a failed assertion leaves
    // the test at once.
    const bool recorded = QTest::qWaitFor([&] { return fs::exists(record); }, 20000);
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(recorded);
    std::ifstream in(record);
    std::string count, argument;
    std::getline(in, count);
    std::getline(in, argument);
    EXPECT_EQ(count, "1");
    // The opener gets the path, or the file's URL from the desktop services.
    EXPECT_TRUE(argument == file || argument == QUrl::fromLocalFile(QString::fromStdString(file))
                                                    .toString(QUrl::FullyEncoded)
                                                    .toStdString())
        << argument;
    // A touch run by a shell would create the file in its working directory, so both the test's
    // folder and the current one are checked.
    EXPECT_FALSE(fs::exists(folder_ / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

} // namespace
} // namespace velm::dialogs::qt
