/*
 * Checks the view dialog's presenter without a window. Message text goes through Parse and Open,
 * OpenViewDialog turns it into a ViewDialogLogic, and the tests read back its boxes, enabled
 * commands, attachment entries, save requests and nested dialogs. Test messages are written with
 * LF and converted on the way in, so expected bodies and saved messages hold CR LF. File entries
 * have temporary copies on disk that last until CleanUp or the presenter's destruction, so a test
 * that reads a copy keeps its presenter alive. ScriptedServices stands in for the file chooser and
 * the desktop: it answers from a queue and records what it was asked.
 */
#include "address_list_text.h"
#include "scripted_services.h"
#include "view_dialog_logic.h"
#include "view_names.h"

#include "message_parser.h"
#include "parsed_message.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velm::dialogs {
namespace {

// Message text written with LF for reading; the parser wants CR LF.
std::string Crlf(std::string_view text) {
    // A CR goes before each LF without a look at what precedes it, so "a\nb" becomes "a\r\nb", but
    // text that already has CR LF would end up with CR CR LF. Callers must pass bare LF.
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The raw text has to be set before the analysis, which is handed only the message and has no
// other source for it. The caller owns the result; a test that passes on just the bare pointer
// keeps the owner in a local of its own.
std::unique_ptr<ParsedMessage> Parse(std::string_view text) {
    auto message = std::make_unique<ParsedMessage>();
    SetRawText(message->node, Crlf(text));
    AnalyzeMessage(*message, true);
    return message;
}

std::unique_ptr<ViewDialogLogic> Open(std::string_view text, int32_t options = 0,
                                      std::optional<std::string> caption = std::nullopt) {
    ViewContext context;
    context.owned_message = Parse(text);
    // The pointer stays valid when the context is moved below: the move hands over the owner but
    // leaves the message at the same place on the heap.
    context.message = context.owned_message.get();
    context.caption = std::move(caption);
    context.options = options;
    return OpenViewDialog(std::move(context));
}

// lstat looks at the name itself, so a symbolic link counts as existing even when its target is
// gone. A failure of another kind, such as an unreadable folder, also gives false.
bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Reads the bytes as they are. A file that cannot be opened gives an empty string and no error, so
// the tests compare with text that is not empty.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "/tmp/d/a1.txt" gives "a1.txt". Without a slash rfind returns npos, npos + 1 wraps to 0, and the
// whole string comes back.
std::string FileNameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// "/tmp/d/a1.txt" gives "/tmp/d", without the last slash. A path that has no slash comes back
// whole.
std::string FolderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

// A folder of the test's own for saved files, removed with what is in it.
class SaveFolder {
public:
    SaveFolder() {
        // mkdtemp writes the final name over the six X's in place, so it needs a writable buffer.
        // path_ takes a copy before pattern goes out of scope.
        std::string pattern = ::testing::TempDir() + "view-save-XXXXXX";
        path_ = mkdtemp(pattern.data());
    }
    ~SaveFolder() {
        // rmdir removes only an empty folder, so the files have to go first. A name that was
        // handed out but never written makes unlink fail, which is ignored.
        for (const std::string& name : made_)
            unlink((path_ + "/" + name).c_str());
        rmdir(path_.c_str());
    }
    // Records the name and builds the path, but creates nothing. A file written to the folder
    // under a name not obtained here would stay behind and keep the folder from being removed.
    std::string File(const std::string& name) {
        made_.push_back(name);
        return path_ + "/" + name;
    }

private:
    std::string path_;
    std::vector<std::string> made_;
};

// ---- The boxes -------------------------------------------------------------------------------

TEST(ViewDialogBoxes, AddressFieldsShowNamesAddressesAndGroups) {
    struct Case {
        const char* name;
        const char* header;
        const char* from;
        const char* to;
        const char* cc;
    };
    // In the third case the comma before "Team:" ends the first mailbox and the group runs to the
    // semicolon. Its two members are shown and its name is dropped. "Nobody: ;" has no members, so
    // its name is shown instead.
    const Case cases[] = {
        {"a display name goes before the address in parentheses",
         "From: Joe Public <jp@example.org>\n", "Joe Public (jp@example.org)", "", ""},
        {"two authors are joined with a semicolon and a space",
         "From: a@example.org, Bea <b@example.org>\n", "a@example.org; Bea (b@example.org)", "",
         ""},
        {"a mailbox and a group of two make three items",
         "To: c@example.org, Team: d@example.org, Eve <e@example.org>;\n", "",
         "c@example.org; d@example.org; Eve (e@example.org)", ""},
        {"an empty group shows its name", "Cc: Nobody: ;, f@example.org\n", "", "",
         "f@example.org; Nobody"},
        {"mailboxes come before groups, groups in order",
         "To: G1: g@example.org;, h@example.org, G2: ;\n", "", "h@example.org; g@example.org; G2",
         ""},
        {"Bcc is never shown", "Bcc: hidden@example.org\nTo: shown@example.org\n", "",
         "shown@example.org", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto logic = Open(std::string(c.header) + "\nbody\n");
        const ViewBoxes& boxes = logic->Boxes();
        EXPECT_EQ(boxes.from, c.from);
        EXPECT_EQ(boxes.to, c.to);
        EXPECT_EQ(boxes.cc, c.cc);
        // The hidden address is looked for in all six boxes, so it may not turn up in the date,
        // subject or body either. Only the last case has such an address in its header.
        for (const std::string* box :
             {&boxes.from, &boxes.to, &boxes.cc, &boxes.date, &boxes.subject, &boxes.body})
            EXPECT_EQ(box->find("hidden"), std::string::npos);
    }
}

TEST(ViewDialogBoxes, AMailboxWithAnEmptyDisplayNameShowsItsAddressAlone) {
    EXPECT_EQ(FormatMailbox({"a@example.org", std::string()}), "a@example.org");
    EXPECT_EQ(FormatMailbox({"a@example.org", std::nullopt}), "a@example.org");
}

TEST(ViewDialogBoxes, TheDateHasSecondsAndZoneAndIsEmptyWhenUnreadable) {
    struct Case {
        const char* name;
        const char* header;
        const char* date;
    };
    const Case cases[] = {
        {"seconds and zone", "Date: Fri, 25 Dec 2026 07:46:05 +0100\n",
         "Fri, 25 Dec 2026 07:46:05 +0100"},
        {"no Date field", "Subject: s\n", ""},
        {"a date that cannot be read", "Date: yesterday-ish\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = Parse(std::string(c.header) + "\nbody\n");
        // The context is filled by hand with a pointer that owns nothing, so the test still holds
        // the message and can ask for its last result. In the unreadable case this shows that the
        // failed date leaves no error behind in the message.
        ViewContext context{message.get(), nullptr, std::nullopt, 0};
        auto logic = OpenViewDialog(std::move(context));
        EXPECT_EQ(logic->Boxes().date, c.date);
        EXPECT_EQ(message->lastResult(), EML_SUCCESS) << "the dialog leaves the message as it was";
    }
}

// Only the CR LF of the fold goes; the white space after it stays, which is why two spaces remain
// between "Hello" and "folded". Without a Subject field the box is empty.
TEST(ViewDialogBoxes, TheSubjectLosesItsLineBreaks) {
    auto logic = Open("Subject: Hello\n  folded world\n\nbody\n");
    EXPECT_EQ(logic->Boxes().subject, "Hello  folded world");
    EXPECT_EQ(Open("From: a@example.org\n\nbody\n")->Boxes().subject, "");
}

TEST(ViewDialogBoxes, TheBodyIsThePlainTextOnly) {
    struct Case {
        const char* name;
        const char* text;
        const char* body;
    };
    // In a single-part message the last CR LF is part of the body. Inside a multipart the line
    // break before a boundary belongs to the delimiter, so "plain" comes back without a line end.
    const Case cases[] = {
        {"a plain message", "Subject: s\n\nline one\nline two\n", "line one\r\nline two\r\n"},
        {"HTML alone shows no body", "Content-Type: text/html\n\n<p>hi</p>\n", ""},
        {"plain and HTML alternatives show the plain one",
         "Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/html\n\n"
         "<p>html</p>\n--b\nContent-Type: text/plain\n\nplain\n--b--\n",
         "plain"},
        {"quoted-printable is decoded",
         "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\na=3Db\n",
         "a=b\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Open(c.text)->Boxes().body, c.body);
    }
}

// Without a caption the title is empty here, whereas a nested dialog for a message without a
// subject is called "Untitled".
TEST(ViewDialogBoxes, TheCaptionIsTheWindowTitle) {
    EXPECT_EQ(Open("\nbody\n", 0, "Inbox: 3")->Caption(), "Inbox: 3");
    EXPECT_EQ(Open("\nbody\n")->Caption(), "");
}

// ---- Commands and results --------------------------------------------------------------------

TEST(ViewDialogCommands, OptionsEnableReplyReplyAllForwardAndSaveAs) {
    struct Case {
        int32_t options;
        bool reply, replyAll, forward, saveAs;
    };
    // The options are a bit mask: 1 is reply, 2 reply to all, 4 forward and 8 Save As, so 15 turns
    // on all four. 0x70 has none of these bits and must leave all four off.
    const Case cases[] = {
        {0, false, false, false, false},    {1, true, false, false, false},
        {2, false, true, false, false},     {4, false, false, true, false},
        {8, false, false, false, true},     {15, true, true, true, true},
        {0x70, false, false, false, false}, // other bits are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        auto logic = Open("\nbody\n", c.options);
        EXPECT_EQ(logic->IsEnabled(kViewMenuReply), c.reply);
        EXPECT_EQ(logic->IsEnabled(kViewButtonReply), c.reply);
        EXPECT_EQ(logic->IsEnabled(kViewMenuReplyAll), c.replyAll);
        EXPECT_EQ(logic->IsEnabled(kViewButtonReplyAll), c.replyAll);
        EXPECT_EQ(logic->IsEnabled(kViewMenuForward), c.forward);
        EXPECT_EQ(logic->IsEnabled(kViewButtonForward), c.forward);
        EXPECT_EQ(logic->IsEnabled(kViewMenuSaveAs), c.saveAs);
        // A result of 0 means the dialog stays open. A disabled command must give 0 too, so it
        // cannot end the dialog with an answer the caller did not allow. Close and Cancel give
        // their result whatever the options are.
        EXPECT_EQ(logic->ResultOf(kViewMenuReply), c.reply ? EML_VIEWDLG_REPLY : 0);
        EXPECT_EQ(logic->ResultOf(kViewButtonReplyAll), c.replyAll ? EML_VIEWDLG_REPLYALL : 0);
        EXPECT_EQ(logic->ResultOf(kViewMenuForward), c.forward ? EML_VIEWDLG_FORWARD : 0);
        EXPECT_EQ(logic->ResultOf(kViewMenuClose), EML_VIEWDLG_CLOSED);
        EXPECT_EQ(logic->ResultOf(kViewCancel), EML_VIEWDLG_CLOSED);
    }
}

TEST(ViewDialogCommands, UndoCutAndPasteAreNeverEnabledAndCopyStartsOnTheToolbarOnly) {
    // All four option bits are set, so a command that is off here is not off for want of an
    // option.
    auto logic = Open("\nbody\n", 15);
    for (int32_t id : {kViewMenuUndo, kViewMenuCut, kViewMenuPaste, kViewButtonUndo, kViewButtonCut,
                       kViewButtonPaste, kViewMenuCopy})
        EXPECT_FALSE(logic->IsEnabled(id)) << id;
    EXPECT_TRUE(logic->IsEnabled(kViewButtonCopy));
    EXPECT_TRUE(logic->IsEnabled(kViewMenuSelectAll));
    EXPECT_TRUE(logic->IsEnabled(kViewMenuClose));
    // Save As is enabled with these options, so this 0 comes from the command's nature and not
    // from its being switched off.
    EXPECT_EQ(logic->ResultOf(kViewMenuSaveAs), 0) << "Save As does not end the dialog";
    EXPECT_EQ(logic->ResultOf(kViewButtonCopy), 0);
}

// ---- List entries and their temporary copies ------------------------------------------------

constexpr const char* kTwoSameNames =
    "Content-Type: multipart/mixed; boundary=b\n\n"
    "--b\nContent-Type: text/plain\n\nthe body\n"
    "--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=a.txt\n\nfirst\n"
    "--b\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
    "Content-Disposition: attachment; filename=a.txt\n\nc2Vjb25k\n"
    "--b--\n";

TEST(ViewDialogEntries, TwoAttachmentsOfOneNameGetNumberedCopiesThatCleanUpDeletes) {
    auto logic = Open(kTwoSameNames, 8);
    const auto& entries = logic->Entries();
    ASSERT_EQ(entries.size(), 2u);
    // The paths are copied out because CleanUp empties the entries, while the checks after it
    // still need to know where the files were.
    std::vector<std::string> paths;
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].kind, EntryKind::File);
        EXPECT_EQ(entries[i].index, static_cast<int32_t>(i));
        EXPECT_EQ(entries[i].display_name, "a.txt");
        // This has to be an ASSERT: the next line dereferences the optional, which is undefined
        // when it is empty.
        ASSERT_TRUE(entries[i].temporary_path);
        paths.push_back(*entries[i].temporary_path);
    }
    // Both entries are listed as "a.txt", but the copies need names that differ, so the second
    // gets a number before its extension: "a1.txt".
    EXPECT_EQ(FileNameOf(paths[0]), "a.txt");
    EXPECT_EQ(FileNameOf(paths[1]), "a1.txt");
    EXPECT_EQ(ReadFile(paths[0]), "first");
    EXPECT_EQ(ReadFile(paths[1]), "second") << "the decoded body";
    struct stat info {};
    ASSERT_EQ(stat(paths[0].c_str(), &info), 0);
    // The copy may be read and written by its owner alone, and the folder entered by its owner
    // alone. The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(FolderOf(paths[0]).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(logic->FileToOpen(1), paths[1]);

    logic->CleanUp();
    EXPECT_FALSE(Exists(paths[0]));
    EXPECT_FALSE(Exists(paths[1]));
    EXPECT_FALSE(Exists(FolderOf(paths[0])));
    EXPECT_TRUE(logic->Entries().empty());
    // After the clean-up nothing is left to act on.
    EXPECT_NE(logic->SaveMessageTo(::testing::TempDir() + "after-clean-up.eml"), EML_SUCCESS);
    EXPECT_NE(logic->SaveAttachmentTo(0, ::testing::TempDir() + "after-clean-up.txt"),
              EML_SUCCESS);
    EXPECT_EQ(logic->NestedDialog(0), nullptr);
    // A second clean-up finds nothing to delete and must do no harm, as the presenter's
    // destruction, which deletes copies as well, still follows.
    logic->CleanUp();
}

TEST(ViewDialogEntries, DestroyingThePresenterDeletesTheCopies) {
    // Declared outside the block so that it outlives the presenter. The end of the block destroys
    // the presenter without a call to CleanUp, and that alone must remove the file and its folder.
    std::string path;
    {
        auto logic = Open(kTwoSameNames);
        ASSERT_TRUE(logic->Entries().at(0).temporary_path);
        path = *logic->Entries()[0].temporary_path;
        EXPECT_TRUE(Exists(path));
    }
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(FolderOf(path)));
}

TEST(ViewDialogEntries, FileNamesAreSanitisedForTheCopyButListedAsGiven) {
    struct Case {
        const char* name;
        const char* disposition; // the Content-Disposition field, or empty for none
        const char* listed;
        const char* copy;
    };
    // Only the copy's name is changed. "x/y:z.txt" swaps its slash and colon for underscores and
    // becomes "x_y_z.txt". For ".." both dots are replaced, since the name as given would mean the
    // parent folder.
    const Case cases[] = {
        {"the nine characters become underscores", "attachment; filename=\"x/y:z.txt\"",
         "x/y:z.txt", "x_y_z.txt"},
        {"a name that leads out of the folder stays in it", "attachment; filename=\"..\"", "..",
         "__"},
        {"no file name", "attachment", "ATT1.ATT", "ATT1.ATT"},
        {"an empty file name counts as none", "attachment; filename=\"\"", "ATT1.ATT", "ATT1.ATT"},
        {"no Content-Disposition", "", "ATT1.ATT", "ATT1.ATT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                           "Content-Type: application/octet-stream\n";
        // An empty string leaves the field out altogether, which is a different case from a field
        // that is there but has no file name.
        if (*c.disposition) text += std::string("Content-Disposition: ") + c.disposition + "\n";
        text += "\ndata\n--b--\n";
        auto logic = Open(text);
        ASSERT_EQ(logic->Entries().size(), 1u);
        const AttachmentEntry& entry = logic->Entries()[0];
        EXPECT_EQ(entry.kind, EntryKind::File);
        EXPECT_EQ(entry.display_name, c.listed);
        ASSERT_TRUE(entry.temporary_path);
        EXPECT_EQ(FileNameOf(*entry.temporary_path), c.copy);
    }
}

// The number in the made-up name rises from one unnamed part to the next, so these copies differ
// already and need no further digit.
TEST(ViewDialogEntries, AttachmentsWithoutNamesAreAtt1AndAtt2) {
    auto logic = Open("Content-Type: multipart/mixed; boundary=b\n\n"
                      "--b\nContent-Type: image/png\n\n1\n"
                      "--b\nContent-Type: image/png\n\n2\n--b--\n");
    ASSERT_EQ(logic->Entries().size(), 2u);
    EXPECT_EQ(logic->Entries()[0].display_name, "ATT1.ATT");
    EXPECT_EQ(logic->Entries()[1].display_name, "ATT2.ATT");
    EXPECT_EQ(FileNameOf(*logic->Entries()[1].temporary_path), "ATT2.ATT");
}

TEST(ViewDialogEntries, AVeryLongFileNameGetsACopyUnderAShorterName) {
    // The name has 304 bytes, while common Linux file systems allow 255 for one name. The cut must
    // fall before ".pdf", so that the copy can still be recognised by its extension. The listed
    // name stays whole.
    const std::string name = std::string(300, 'n') + ".pdf";
    auto logic = Open("Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                      "Content-Type: application/pdf\n"
                      "Content-Disposition: attachment; filename=\"" +
                      name + "\"\n\n%PDF\n--b--\n");
    ASSERT_EQ(logic->Entries().size(), 1u);
    EXPECT_EQ(logic->Entries()[0].display_name, name);
    ASSERT_TRUE(logic->Entries()[0].temporary_path);
    const std::string copy = FileNameOf(*logic->Entries()[0].temporary_path);
    EXPECT_LE(copy.size(), 255u);
    EXPECT_EQ(copy.substr(0, 10), "nnnnnnnnnn");
    EXPECT_EQ(copy.substr(copy.size() - 4), ".pdf");
}

TEST(ViewDialogEntries, AMultipartAttachmentIsAnEntityOnlyWithAnIdentityEncoding) {
    const char* text =
        "Content-Type: multipart/mixed; boundary=out\n\n"
        "--out\nContent-Type: text/plain\n\nbody\n"
        "--out\nContent-Type: multipart/mixed; boundary=in\n\n"
        "--in\nContent-Type: text/plain\nContent-Disposition: attachment; filename=in.txt\n\n"
        "inner\n--in--\n"
        "--out\nContent-Type: multipart/mixed; boundary=in\nContent-Transfer-Encoding: base64\n\n"
        "aGk=\n"
        "--out\nContent-Type: message/rfc822\n\nSubject: Nested\n\nnested body\n"
        "--out--\n";
    auto logic = Open(text, 15);
    const auto& entries = logic->Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].kind, EntryKind::Entity);
    EXPECT_EQ(entries[0].display_name, "Multipart Entity");
    EXPECT_FALSE(entries[0].temporary_path);
    // The index is not the position in the list. Attachments and encapsulated messages are counted
    // separately: the entity and the base64 file are attachments 0 and 1, and the third entry is
    // message 0.
    EXPECT_EQ(entries[0].index, 0);
    EXPECT_EQ(entries[1].kind, EntryKind::File) << "base64 makes it a file";
    EXPECT_EQ(entries[1].index, 1);
    EXPECT_EQ(entries[1].display_name, "ATT1.ATT");
    EXPECT_EQ(entries[2].kind, EntryKind::Message);
    EXPECT_EQ(entries[2].index, 0);
    EXPECT_EQ(entries[2].display_name, "Nested");
    // Positions 0 and 2 hold an entity and a message. Only a file entry has a path to hand to the
    // desktop, so the result is empty for both.
    EXPECT_FALSE(logic->FileToOpen(0));
    EXPECT_FALSE(logic->FileToOpen(2));

    // The entity's dialog reads the inner multipart as a message of its own, with its own entry
    // and temporary copy. That part has no Subject field, hence "Untitled".
    auto entity = logic->NestedDialog(0);
    ASSERT_TRUE(entity);
    EXPECT_EQ(entity->Caption(), "Untitled");
    ASSERT_EQ(entity->Entries().size(), 1u);
    EXPECT_EQ(entity->Entries()[0].display_name, "in.txt");
    ASSERT_TRUE(entity->Entries()[0].temporary_path);
    EXPECT_EQ(ReadFile(*entity->Entries()[0].temporary_path), "inner");
    EXPECT_FALSE(logic->NestedDialog(1)) << "a file opens with the desktop's program";
}

// The list keeps the fold of the subject, "Two\r\n lines", while the nested dialog's caption drops
// the CR LF and reads "Two lines". A message without a subject is "Untitled Message" in the list
// but "Untitled" as a caption.
TEST(ViewDialogEntries, EncapsulatedMessagesAreListedByTheirSubjectAsStored) {
    const char* text = "Content-Type: multipart/mixed; boundary=b\n\n"
                       "--b\nContent-Type: message/rfc822\n\n"
                       "Subject: Two\n lines\nFrom: Ann <ann@example.org>\n\ninner body\n"
                       "--b\nContent-Type: message/rfc822\n\nFrom: x@example.org\n\nno subject\n"
                       "--b--\n";
    auto logic = Open(text, 15);
    const auto& entries = logic->Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].display_name, "Two\r\n lines");
    EXPECT_EQ(entries[1].display_name, "Untitled Message");
    EXPECT_EQ(entries[1].index, 1);

    auto nested = logic->NestedDialog(0);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->Caption(), "Two lines");
    EXPECT_EQ(nested->Boxes().from, "Ann (ann@example.org)");
    EXPECT_EQ(nested->Boxes().body, "inner body");
    EXPECT_EQ(logic->NestedDialog(1)->Caption(), "Untitled");
}

TEST(ViewDialogEntries, ANestedDialogKeepsOnlySaveAs) {
    const char* text = "Content-Type: multipart/mixed; boundary=b\n\n"
                       "--b\nContent-Type: message/rfc822\n\nSubject: In\n\nbody\n--b--\n";
    // 15 has the Save As bit and 7 is everything but that bit. Save As follows the outer dialog,
    // while the reply and forward commands are off in the nested one even though both values
    // enable them outside.
    for (int32_t options : {15, 7}) {
        SCOPED_TRACE(options);
        // The outer presenter is a temporary and is gone at the end of this statement, so the
        // nested one already has to stand alone here.
        auto nested = Open(text, options)->NestedDialog(0);
        ASSERT_TRUE(nested);
        EXPECT_EQ(nested->IsEnabled(kViewMenuSaveAs), options == 15);
        for (int32_t id : {kViewMenuReply, kViewButtonReplyAll, kViewButtonForward})
            EXPECT_FALSE(nested->IsEnabled(id)) << id;
    }
}

TEST(ViewDialogEntries, ANestedDialogOutlivesTheOneThatOpenedIt) {
    const char* text = "Content-Type: multipart/mixed; boundary=b\n\n"
                       "--b\nContent-Type: message/rfc822\n\nSubject: In\n\nkept\n--b--\n";
    auto outer = Open(text, 8);
    auto nested = outer->NestedDialog(0);
    // The outer presenter owns the parsed message. The nested dialog must hold on to what it shows
    // by itself, or the body read below would come from memory already freed.
    outer.reset();
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->Boxes().body, "kept");
}

// ---- Saving ----------------------------------------------------------------------------------

TEST(ViewDialogSaving, SaveAsIsOfferedForOneSelectedFileOnly) {
    const char* text = "Content-Type: multipart/mixed; boundary=b\n\n"
                       "--b\nContent-Type: image/png\n\n1\n"
                       "--b\nContent-Type: message/rfc822\n\nSubject: In\n\nbody\n--b--\n";
    auto logic = Open(text);
    ASSERT_EQ(logic->Entries().size(), 2u);
    // The selection must be exactly one position, within the list, and of a file. Position 0 is
    // the image, 1 the message, and 7 lies past the two entries.
    EXPECT_TRUE(logic->CanSaveEntries({0}));
    EXPECT_FALSE(logic->CanSaveEntries({1})) << "a message entry";
    EXPECT_FALSE(logic->CanSaveEntries({0, 1}));
    EXPECT_FALSE(logic->CanSaveEntries({}));
    EXPECT_FALSE(logic->CanSaveEntries({7}));
}

TEST(ViewDialogSaving, ProposedNamesAreCutSanitisedAndStayInTheChosenFolder) {
    struct Case {
        const char* name;
        std::string given;
        std::string proposed;
    };
    // Each of the nine characters becomes one underscore, so the first name keeps its length. In
    // "../../x" only the slashes change, since without them the dots lead nowhere. 258 letters and
    // a two-byte character make 260 bytes; a cut at 259 would split the character, so both of its
    // bytes go and 258 remain.
    const Case cases[] = {
        {"the nine characters", "Re: a/b?c*<d>|\"e\\", "Re_ a_b_c__d___e_"},
        {"a parent folder alone", "..", "__"},
        {"a path upwards", "../../x", ".._.._x"},
        {"cut to 259 bytes", std::string(300, 'a'), std::string(259, 'a')},
        {"never inside a UTF-8 sequence", std::string(258, 'a') + "\xc3\xa9",
         std::string(258, 'a')},
        {"empty stays empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProposedSaveName(c.given), c.proposed);
    }
}

TEST(ViewDialogSaving, TheRequestsNameTheirChooser) {
    auto logic = Open("Subject: Minutes: 3/4\nContent-Type: multipart/mixed; boundary=b\n\n"
                      "--b\nContent-Type: text/plain\n\nbody\n"
                      "--b\nContent-Type: text/plain\nContent-Disposition: attachment; "
                      "filename=\"q3/report.txt\"\n\nnumbers\n--b--\n",
                      8);
    // The proposal comes from the listed name: "q3/report.txt" turns into "q3_report.txt", so the
    // slash cannot point into another folder. The name keeps its own extension and no default one
    // is given.
    const SaveFileRequest attachment = logic->AttachmentSaveRequest(0);
    EXPECT_EQ(attachment.title, "Save Attachment");
    EXPECT_EQ(attachment.filter_name, "All Files (*.*)");
    EXPECT_EQ(attachment.filter_pattern, "*.*");
    EXPECT_EQ(attachment.proposed_name, "q3_report.txt");
    EXPECT_EQ(attachment.default_extension, "");
    // Here the subject is the source: "Minutes: 3/4" becomes "Minutes_ 3_4". The proposal has no
    // extension; "eml" travels separately as the default.
    const SaveFileRequest message = logic->MessageSaveRequest();
    EXPECT_EQ(message.title, "Save Message As");
    EXPECT_EQ(message.filter_name, "Email Message (*.eml)");
    EXPECT_EQ(message.filter_pattern, "*.eml");
    EXPECT_EQ(message.proposed_name, "Minutes_ 3_4");
    EXPECT_EQ(message.default_extension, "eml");
    EXPECT_EQ(Open("\nbody\n", 8)->MessageSaveRequest().proposed_name, "");
}

TEST(ViewDialogSaving, AnAttachmentIsSavedDecodedOverAnExistingFile) {
    SaveFolder folder;
    const std::string path = folder.File("saved.bin");
    // The old text is longer than the six bytes of "second", so a save that wrote over it without
    // truncating would leave a tail that the comparison catches.
    std::ofstream(path) << "old contents that are longer";
    auto logic = Open(kTwoSameNames);
    EXPECT_EQ(logic->SaveAttachmentTo(1, path), EML_SUCCESS);
    EXPECT_EQ(ReadFile(path), "second");
    // Position 5 lies past the two entries, and the folder on the next line does not exist. Both
    // have to come back as failures.
    EXPECT_NE(logic->SaveAttachmentTo(5, path), EML_SUCCESS);
    EXPECT_NE(logic->SaveAttachmentTo(0, "/nonexistent-folder/x"), EML_SUCCESS);
}

TEST(ViewDialogSaving, TheMessageIsSavedWholeWhenSaveAsIsEnabled) {
    SaveFolder folder;
    const std::string path = folder.File("message.eml");
    std::ofstream(path) << "old";
    const std::string text = Crlf("Subject: s\n\nbody\n");
    // With Save As off the call must fail before it opens the file for writing. Reading back "old"
    // shows that the file was not even truncated.
    EXPECT_NE(Open("Subject: s\n\nbody\n", 0)->SaveMessageTo(path), EML_SUCCESS);
    EXPECT_EQ(ReadFile(path), "old");
    auto logic = Open("Subject: s\n\nbody\n", 8);
    EXPECT_EQ(logic->SaveMessageTo(path), EML_SUCCESS);
    // The saved file must match the raw message byte for byte, CR LF included.
    EXPECT_EQ(ReadFile(path), text);
}

TEST(ViewDialogSaving, SavesGoThroughTheChooserAndACancelSavesNothing) {
    SaveFolder folder;
    const std::string path = folder.File("chosen.txt");
    auto logic = Open(kTwoSameNames, 8);
    test::ScriptedServices services;
    logic->SaveAttachment({0}, services); // cancelled: the queue is empty
    EXPECT_FALSE(Exists(path));
    services.files.push_back({path});
    logic->SaveAttachment({0}, services);
    EXPECT_EQ(ReadFile(path), "first");
    // The cancelled attempt asked as well, so the request that led to the saved file is the second
    // one, at index 1.
    ASSERT_EQ(services.asked.size(), 2u);
    EXPECT_EQ(services.asked[1].title, "Save Attachment");
    ASSERT_EQ(services.asked[1].filters.size(), 1u);
    EXPECT_EQ(services.asked[1].filters[0].name, "All Files (*.*)");
    EXPECT_EQ(services.asked[1].filters[0].pattern, "*.*");

    // The selection is checked before the chooser comes up, so the count stays at two and no
    // answer needs to be queued.
    logic->SaveAttachment({0, 1}, services);
    EXPECT_EQ(services.asked.size(), 2u) << "two selected: no chooser";

    services.files.push_back({path});
    logic->SaveMessageAs(services);
    ASSERT_EQ(services.asked.size(), 3u);
    EXPECT_EQ(services.asked[2].title, "Save Message As");
    EXPECT_EQ(services.asked[2].filters[0].pattern, "*.eml");
    // The same path now holds the whole message in place of the attachment. The first 13 bytes are
    // the name and colon of its first header field.
    EXPECT_EQ(ReadFile(path).substr(0, 13), "Content-Type:");

    auto withoutSaveAs = Open(kTwoSameNames, 7);
    withoutSaveAs->SaveMessageAs(services);
    EXPECT_EQ(services.asked.size(), 3u) << "Save As not enabled: no chooser";
}

TEST(ViewDialogEntries, OpeningAFileHandsItsCopyToTheDesktopAndAMessageGivesANestedDialog) {
    const char* text = "Content-Type: multipart/mixed; boundary=b\n\n"
                       "--b\nContent-Type: image/png\n\n1\n"
                       "--b\nContent-Type: message/rfc822\n\nSubject: In\n\nbody\n--b--\n";
    auto logic = Open(text);
    test::ScriptedServices services;
    // A file gives no nested dialog; its path goes to the services instead. The position past the
    // end below also gives null, so a null result does not by itself mean that a file was opened.
    EXPECT_EQ(logic->OpenEntry(0, services), nullptr);
    ASSERT_EQ(services.opened.size(), 1u);
    EXPECT_EQ(services.opened[0], *logic->Entries()[0].temporary_path);
    auto nested = logic->OpenEntry(1, services);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->Caption(), "In");
    EXPECT_EQ(services.opened.size(), 1u);
    EXPECT_EQ(logic->OpenEntry(9, services), nullptr);
}

// ---- Messages made from entities -------------------------------------------------------------

TEST(ViewDialogMessages, AMessageFromAnEntityReadsItsFieldsAndParts) {
    auto outer = Parse("Content-Type: multipart/mixed; boundary=out\n\n"
                       "--out\nContent-Type: multipart/mixed; boundary=in\nSubject: Part\n\n"
                       "--in\nContent-Type: text/plain\n\ninner text\n"
                       "--in\nContent-Type: image/gif\n\nGIF\n--in--\n--out--\n");
    ASSERT_EQ(outer->attachments.size(), 1u);
    // The attachments list holds indexes into entities, so the part is reached in two steps. Its
    // own header fields and inner parts become those of the new message.
    auto message = MessageFromEntity(outer->entities[static_cast<size_t>(outer->attachments[0])]);
    ViewContext context;
    // Only the bare pointer is set, so the local message has to stay alive while the presenter is
    // in use.
    context.message = message.get();
    auto logic = OpenViewDialog(std::move(context));
    EXPECT_EQ(logic->Boxes().subject, "Part");
    EXPECT_EQ(logic->Boxes().body, "inner text");
    ASSERT_EQ(logic->Entries().size(), 1u);
    EXPECT_EQ(logic->Entries()[0].display_name, "ATT1.ATT");
}

// A context without a message gives null, not a presenter with empty boxes, so a caller has to
// check before using the result.
TEST(ViewDialogMessages, NoMessageGivesNoPresenter) {
    EXPECT_EQ(OpenViewDialog(ViewContext{}), nullptr);
}

} // namespace
} // namespace velm::dialogs
