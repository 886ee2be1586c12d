// The compose dialog's presenter without a window: what it shows on opening, what Send,
// Update and Close write into the message, and what the user is told.
#include "compose_presenter.h"

#include "../servers/server_process.h"
#include "scripted_services.h"

#include "composition.h"
#include "message_parser.h"
#include "message_queries.h"

#include <velm/result.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velm::dialogs {
namespace {

namespace fs = std::filesystem;
using test::ScriptedServices;

// The raw text is set first because the analysis works on it. That text is also what the dialog
// later writes to its private copy of an enclosed message.
ParsedMessage ParsedFrom(std::string text) {
    ParsedMessage message;
    SetRawText(message.node, std::move(text));
    AnalyzeMessage(message, true);
    return message;
}

class ComposePresenterTest : public testing::Test {
protected:
    ComposePresenterTest() : files_("velm-compose") {}

    // A file outside the dialog's folder, for attaching.
    std::string FileWith(const std::string& name, std::string_view bytes) {
        const fs::path path = files_.Path() / name;
        velm::test::WriteFile(path, bytes);
        return path.string();
    }

    // Replaces any earlier presenter, so a reference from a previous call dangles afterwards. The
    // scripted services are plugged in only after opening has succeeded, so they record nothing
    // from the opening itself. EXPECT is used because ASSERT needs a function returning void.
    ComposePresenter& Open(int32_t options = 0) {
        presenter_ =
            std::make_unique<ComposePresenter>(client_, message_, "Caption", options, false);
        EXPECT_EQ(presenter_->Open(), EML_SUCCESS);
        presenter_->UseServices(services_);
        return *presenter_;
    }

    // The boxes as the window would hand them back unchanged.
    ComposeBoxes Unchanged() const { return presenter_->OpeningBoxes(); }

    // Members are destroyed in reverse order, so the presenter goes first, while the message and
    // services it works on, and the folder, still exist.
    velm::test::TemporaryFolder files_;
    SmtpClient client_;
    ComposedMessage message_;
    ScriptedServices services_;
    std::unique_ptr<ComposePresenter> presenter_;
};

TEST_F(ComposePresenterTest, OpeningFillsTheBoxesFromTheMessage) {
    ASSERT_EQ(AddRecipient(message_, {"a@x.org", "Ann"}, kRecipientTo), 1);
    ASSERT_EQ(AddRecipient(message_, {"b@x.org", std::nullopt}, kRecipientTo), 1);
    ASSERT_EQ(AddRecipient(message_, {"c@x.org", std::nullopt}, kRecipientBcc), 1);
    ASSERT_EQ(SetSubject(message_, "Plans"), 1);
    ASSERT_EQ(SetTextualBody(message_, "one\r\ntwo\r\n", 1, std::nullopt, std::nullopt, 0), 1);
    ASSERT_EQ(AddHeader(message_, "X-Priority", "2 (High)"), 1);

    ComposePresenter& dialog = Open();
    const ComposeBoxes& boxes = dialog.OpeningBoxes();
    // Every address is followed by "; ", the last one too, and display names such as Ann are left
    // out. This is why a Send with unchanged boxes loses the names.
    EXPECT_EQ(boxes.to, "a@x.org; b@x.org; ");
    EXPECT_EQ(boxes.cc, "");
    EXPECT_EQ(boxes.bcc, "c@x.org; ");
    EXPECT_EQ(boxes.subject, "Plans");
    EXPECT_EQ(boxes.body, "one\ntwo\n");
    // The level comes from the number that starts the header value, and the remark in brackets
    // does no harm. Level 2 is the highest, although a smaller X-Priority number means more
    // urgent.
    EXPECT_EQ(dialog.Importance(), 2);
    EXPECT_EQ(dialog.Caption(), "Caption");
    EXPECT_FALSE(dialog.Modified());
}

TEST_F(ComposePresenterTest, OpeningShowsNoBodyThatIsNotPlain) {
    ASSERT_EQ(SetTextualBody(message_, "<p>hi</p>", 2, std::nullopt, std::nullopt, 0), 1);
    EXPECT_EQ(Open().OpeningBoxes().body, "");
}

TEST_F(ComposePresenterTest, OpeningCopiesStoredAttachmentsAndMessagesIntoThePrivateFolder) {
    const std::string first = FileWith("a.txt", "first");
    // Both files are called a.txt but lie in different folders, which forces the private folder to
    // find a second name.
    const std::string second = fs::path(files_.Path() / "sub" / "a.txt").string();
    fs::create_directory(files_.Path() / "sub");
    velm::test::WriteFile(second, "second");
    ASSERT_EQ(AddAttachment(message_, first, 2, std::nullopt, std::nullopt), 1);
    ASSERT_EQ(AddAttachment(message_, second, 2, "\"my a.txt\"", std::nullopt), 1);
    velm::test::WriteFile(first, "changed on disk"); // the stored bytes count
    ASSERT_EQ(AddEncapsulatedMessage(message_, ParsedFrom("Subject: In\r\n\tside\r\n\r\nbody\r\n")),
              1);
    ASSERT_EQ(AddEncapsulatedMessage(message_, ParsedFrom("From: a@x.org\r\n\r\nbody\r\n")), 1);

    ComposePresenter& dialog = Open();
    ASSERT_EQ(dialog.EntryCount(), 4u);
    struct Row {
        EntryKind kind;
        std::string name, file, icon;
    };
    // The second copy is stored as a1.txt, yet its icon is still looked up by the original name
    // a.txt. The folded subject loses its line break but keeps the tab, and a message without a
    // subject gets a fixed title. Message entries have no icon name.
    const Row rows[] = {{EntryKind::File, "a.txt", "a.txt", "a.txt"},
                        {EntryKind::File, "\"my a.txt\"", "a1.txt", "a.txt"},
                        {EntryKind::Message, "In\tside", "Msg.tmp", ""},
                        {EntryKind::Message, "Untitled Message", "Msg1.tmp", ""}};
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const AttachmentEntry& entry = dialog.EntryAt(i);
        EXPECT_EQ(entry.kind, rows[i].kind);
        EXPECT_EQ(entry.index, -1);
        EXPECT_EQ(entry.display_name, rows[i].name);
        ASSERT_TRUE(entry.temporary_path.has_value());
        EXPECT_EQ(fs::path(*entry.temporary_path).filename(), rows[i].file);
        EXPECT_EQ(dialog.IconNameAt(i), rows[i].icon);
        paths.push_back(*entry.temporary_path);
    }
    EXPECT_EQ(velm::test::ReadFile(paths[0]), "first");
    EXPECT_EQ(velm::test::ReadFile(paths[1]), "second");
    EXPECT_EQ(velm::test::ReadFile(paths[2]), "Subject: In\r\n\tside\r\n\r\nbody\r\n");
    EXPECT_FALSE(dialog.Modified());

    // Destroying the presenter deletes its private copies. It also invalidates dialog and its
    // entries, so the paths were copied into a separate vector beforehand.
    presenter_.reset();
    for (const auto& path : paths)
        EXPECT_FALSE(fs::exists(path)) << path;
}

TEST_F(ComposePresenterTest, SendStopsAtTheFirstBoxWithATokenThatIsNotAnAddress) {
    struct Case {
        const char* name;
        ComposeBoxes boxes;
        std::string text;
        int32_t focus;
    };
    // There are two stages. First the boxes are checked in the order To, Cc, Bcc, and the first
    // token that does not look like an address stops the Send, so "x" in Cc is reported before "y"
    // in Bcc. Tokens such as "@x.org" and "a@" get past that stage but are refused by the address
    // rules. If nothing is left after that, the general message appears and the focus goes to To.
    const Case cases[] = {
        {"a comma joins two addresses",
         {"a@x.org,b@x.org", "", "", "", ""},
         "An invalid recipient address is specified in the To box.",
         kComposeToBox},
        {"a word in To",
         {"word", "", "", "", ""},
         "An invalid recipient address is specified in the To box.",
         kComposeToBox},
        {"To correct, a word in Bcc",
         {"a@x.org", "", "word", "", ""},
         "An invalid recipient address is specified in the Bcc box.",
         kComposeBccBox},
        {"Cc before Bcc",
         {"", "x", "y", "", ""},
         "An invalid recipient address is specified in the Cc box.",
         kComposeCcBox},
        {"every token refused by the address rules",
         {"@x.org; a@", "", "", "", ""},
         "There must be at least one valid address in the To, Cc, or Bcc box.",
         kComposeToBox},
        {"no recipient at all",
         {" ; ", "", "", "s", "b"},
         "There must be at least one valid address in the To, Cc, or Bcc box.",
         kComposeToBox},
    };
    // One dialog serves all the cases, so each refusal has to leave this recipient and subject as
    // they were for the next round.
    ASSERT_EQ(AddRecipient(message_, {"keep@x.org", "Keep"}, kRecipientTo), 1);
    ASSERT_EQ(SetSubject(message_, "Kept"), 1);
    ComposePresenter& dialog = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services_.shown.clear();
        const ComposeOutcome outcome = dialog.Send(c.boxes);
        EXPECT_EQ(outcome.next, ComposeOutcome::Next::StayOpen);
        EXPECT_EQ(outcome.focus, c.focus);
        ASSERT_EQ(services_.shown.size(), 1u);
        EXPECT_EQ(services_.shown[0].text, c.text);
        EXPECT_EQ(services_.shown[0].caption, "Error");
        EXPECT_EQ(services_.shown[0].icon, MessageIcon::Warning);
        // The message is untouched.
        ASSERT_EQ(message_.to.size(), 1u);
        // The display name is the telling part: a recipient rewritten from the box would have the
        // same address but no name.
        EXPECT_EQ(message_.to[0].displayName, "Keep");
        EXPECT_EQ(message_.subject, "Kept");
    }
}

TEST_F(ComposePresenterTest, SendRewritesTheMessageFromTheDialog) {
    ASSERT_EQ(AddAuthor(message_, {"me@x.org", "Me"}), 1);
    ASSERT_EQ(AddRecipient(message_, {"a@x.org", "Ann"}, kRecipientTo), 1);
    const MailboxInput team[] = {{"d@x.org", "Dee"}};
    const MailboxInput hidden[] = {{"h@x.org", std::nullopt}};
    ASSERT_EQ(AddRecipientsGroup(message_, "Team", team, kRecipientCc, true), 1);
    ASSERT_EQ(AddRecipientsGroup(message_, "Hidden", hidden, kRecipientBcc, false), 1);
    ASSERT_EQ(AddHeader(message_, "X-Mine", "1"), 1);
    ASSERT_EQ(AddAttachment(message_, FileWith("r.txt", "report"), 3, "\"Report\"", "desc"), 1);
    ASSERT_EQ(AddEncapsulatedMessage(message_, ParsedFrom("Subject: Inner\r\n\r\nin\r\n")), 1);

    ComposePresenter& dialog = Open();
    ComposeBoxes boxes = Unchanged();
    EXPECT_EQ(boxes.cc, "d@x.org; ");
    EXPECT_EQ(boxes.bcc, "");
    // "@nowhere" is dropped silently, because one valid address is enough for Send to go on.
    boxes.bcc = "@nowhere; b@x.org";
    boxes.subject = "";
    boxes.body = "line\nnext";
    const ComposeOutcome outcome = dialog.Send(boxes);
    ASSERT_EQ(outcome.next, ComposeOutcome::Next::Transfer);
    EXPECT_TRUE(services_.shown.empty());

    // The authors survive, as the dialog has no box for them. Recipients are rebuilt from the
    // boxes, so names and groups disappear, and the Hidden group, which never appeared in the Bcc
    // box, is lost altogether.
    EXPECT_EQ(message_.authors.size(), 1u);
    EXPECT_EQ(message_.to, (std::vector<MailboxItem>{{"a@x.org", std::nullopt}}));
    EXPECT_EQ(message_.cc, (std::vector<MailboxItem>{{"d@x.org", std::nullopt}}));
    EXPECT_EQ(message_.bcc, (std::vector<MailboxItem>{{"b@x.org", std::nullopt}}));
    EXPECT_TRUE(message_.ccGroups.empty());
    EXPECT_TRUE(message_.bccGroups.empty());
    // An emptied subject box gives a subject that is present but empty, not an absent one.
    EXPECT_EQ(message_.subject, "");
    EXPECT_EQ(message_.textualBody, "line\r\nnext");
    EXPECT_EQ(message_.bodyFormat, "plain");
    // The whole header list is replaced: X-Mine is gone and only the priority remains, with 3 for
    // the default level.
    EXPECT_EQ(message_.headerFields, (std::vector<HeaderFieldItem>{{"X-Priority", "3"}}));
    ASSERT_EQ(message_.attachments.size(), 1u);
    // Attachments are built again from the private copies. The display name is carried over with
    // its quotes, while the description is not.
    EXPECT_EQ(message_.attachments[0].displayName, "\"Report\"");
    EXPECT_EQ(message_.attachments[0].encoding, kEncodingBase64);
    EXPECT_FALSE(message_.attachments[0].description.has_value());
    EXPECT_EQ(message_.attachments[0].file.content, "report");
    ASSERT_EQ(message_.encapsulatedMessages.size(), 1u);
    EXPECT_EQ(SubjectText(message_.encapsulatedMessages[0]), "Inner");
}

TEST_F(ComposePresenterTest, SendReplacesAnHtmlBodyWithThePlainTextOfTheBox) {
    ASSERT_EQ(SetTextualBody(message_, "<p>x</p>", 2, std::nullopt, std::nullopt, 0), 1);
    // An extra MIME entity is added so that the test can show that Send clears these along with
    // the HTML body.
    ASSERT_EQ(AddMimeEntity(message_,
                            {"e", 1, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt},
                            false),
              1);
    ComposePresenter& dialog = Open();
    ComposeBoxes boxes = Unchanged();
    boxes.to = "a@x.org";
    boxes.body = "typed";
    ASSERT_EQ(dialog.Send(boxes).next, ComposeOutcome::Next::Transfer);
    EXPECT_EQ(message_.textualBody, "typed");
    EXPECT_EQ(message_.bodyFormat, "plain");
    EXPECT_TRUE(message_.mimeEntities.empty());
}

TEST_F(ComposePresenterTest, SendKeepsASubjectAndABodyTypedBeyondAscii) {
    ASSERT_EQ(SetSubject(message_, "=?UTF-8?B?R3LDvMOfZQ==?= again"), 1);
    ComposePresenter& dialog = Open();
    ComposeBoxes boxes = Unchanged();
    // The literal is split because "e" is a hexadecimal digit: written together, the escape \x9f
    // would swallow it. The box shows the decoded subject, not its encoded form.
    EXPECT_EQ(boxes.subject, "Gr\xc3\xbc\xc3\x9f"
                             "e again");
    boxes.to = "a@x.org";
    boxes.subject = "Gr\xc3\xbc\xc3\x9f"
                    "e";
    boxes.body = "caf\xc3\xa9\n";
    ASSERT_EQ(dialog.Send(boxes).next, ComposeOutcome::Next::Transfer);
    // The subject is encoded again as an ASCII header word, whereas the body keeps its raw UTF-8
    // bytes and is labelled by its charset.
    EXPECT_EQ(message_.subject, "=?UTF-8?B?R3LDvMOfZQ==?=");
    EXPECT_EQ(message_.textualBody, "caf\xc3\xa9\r\n");
    EXPECT_EQ(message_.bodyCharset, "UTF-8");
    // The charset is chosen afresh on every Send, so a plain ASCII body returns to US-ASCII even
    // though the message was UTF-8 a moment ago.
    boxes.body = "plain";
    ASSERT_EQ(dialog.Send(boxes).next, ComposeOutcome::Next::Transfer);
    EXPECT_EQ(message_.bodyCharset, "US-ASCII");
}

TEST_F(ComposePresenterTest, SendNamesTheFileOfAnAttachmentThatCannotBeAttached) {
    ASSERT_EQ(AddAttachment(message_, FileWith("one.txt", "1"), 2, std::nullopt, std::nullopt), 1);
    ASSERT_EQ(AddAttachment(message_, FileWith("two.txt", "2"), 2, std::nullopt, std::nullopt), 1);
    ComposePresenter& dialog = Open();
    // Only the private copy is removed. The source file still exists, so the failure shows that
    // Send reads the copy and does not fall back to the original.
    fs::remove(*dialog.EntryAt(1).temporary_path);
    ComposeBoxes boxes = Unchanged();
    boxes.to = "a@x.org";

    const ComposeOutcome outcome = dialog.Send(boxes);
    EXPECT_EQ(outcome.next, ComposeOutcome::Next::StayOpen);
    EXPECT_EQ(outcome.focus, kComposeList);
    EXPECT_EQ(outcome.entry, 1);
    ASSERT_EQ(services_.shown.size(), 1u);
    EXPECT_EQ(services_.shown[0].text, "Unable to attach the file (two.txt).");
    EXPECT_EQ(services_.shown[0].icon, MessageIcon::Warning);
    // A failed attachment leaves the message as it was: the address typed in To has not been
    // written, and both old attachments are still there.
    EXPECT_TRUE(message_.to.empty());
    EXPECT_EQ(message_.attachments.size(), 2u);
}

TEST_F(ComposePresenterTest, SendWritesThePriorityOfTheChosenLevel) {
    ComposePresenter& dialog = Open();
    ComposeBoxes boxes = Unchanged();
    boxes.to = "a@x.org";
    // A new dialog starts at level 1, so one step leads to 2, which Send writes as X-Priority 1.
    EXPECT_EQ(dialog.CycleImportance(), 2);
    EXPECT_TRUE(dialog.Modified());
    ASSERT_EQ(dialog.Send(boxes).next, ComposeOutcome::Next::Transfer);
    EXPECT_EQ(message_.headerFields, (std::vector<HeaderFieldItem>{{"X-Priority", "1"}}));
}

TEST_F(ComposePresenterTest, TheImportanceMenuChangesOnlyToAnotherLevel) {
    ComposePresenter& dialog = Open();
    // Level 1 is already chosen and 3 is out of range. Both return false and leave the dialog
    // unmodified, so closing it would raise no question.
    EXPECT_FALSE(dialog.ChooseImportance(1));
    EXPECT_FALSE(dialog.Modified());
    EXPECT_FALSE(dialog.ChooseImportance(3));
    EXPECT_TRUE(dialog.ChooseImportance(0));
    EXPECT_EQ(dialog.Importance(), 0);
    EXPECT_TRUE(dialog.Modified());
    // Cycling wraps around: 0, 1, 2 and back to 0.
    EXPECT_EQ(dialog.CycleImportance(), 1);
    EXPECT_EQ(dialog.CycleImportance(), 2);
    EXPECT_EQ(dialog.CycleImportance(), 0);
}

TEST_F(ComposePresenterTest, CloseAsksAboutTheUpdateOnlyAfterChangesWhenItIsOffered) {
    struct Case {
        const char* name;
        bool modified;
        int32_t options;
        std::optional<MessageAnswer> answer; // none: no question expected
        ComposeOutcome::Next next;
        int32_t result;
    };
    // The question needs both a change and the offer bit, and the additional bit 4 does not get in
    // its way. Without the question the dialog ends as cancelled. Answering No ends it in the same
    // way, and Cancel keeps it open with result 0.
    const Case cases[] = {
        {"no changes, update offered", false, kComposeOfferUpdate, std::nullopt,
         ComposeOutcome::Next::End, EML_COMPDLG_CANCELED},
        {"changes, update not offered", true, kComposeTopmost, std::nullopt,
         ComposeOutcome::Next::End, EML_COMPDLG_CANCELED},
        {"changes, answer no", true, kComposeOfferUpdate | 4, MessageAnswer::No,
         ComposeOutcome::Next::End, EML_COMPDLG_CANCELED},
        {"changes, answer cancel", true, kComposeOfferUpdate, MessageAnswer::Cancel,
         ComposeOutcome::Next::StayOpen, 0},
        {"changes, answer yes", true, kComposeOfferUpdate, MessageAnswer::Yes,
         ComposeOutcome::Next::End, EML_COMPDLG_MESSAGE_UPDATED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        message_ = ComposedMessage{};
        ASSERT_EQ(AddRecipient(message_, {"keep@x.org", "Keep"}, kRecipientTo), 1);
        services_.shown.clear();
        ComposePresenter& dialog = Open(c.options);
        // Changes count only when they are reported here. The first case also passes a different
        // To box to Close, yet no question is asked.
        if (c.modified) dialog.MarkModified();
        if (c.answer) services_.answers.push_back(*c.answer);
        ComposeBoxes boxes = Unchanged();
        boxes.to = "new@x.org";

        const ComposeOutcome outcome = dialog.Close(boxes);
        EXPECT_EQ(outcome.next, c.next);
        EXPECT_EQ(outcome.result, c.result);
        ASSERT_EQ(services_.shown.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(services_.shown[0].text, "Do you want to update message?");
            EXPECT_EQ(services_.shown[0].caption, "Message Update");
            EXPECT_EQ(services_.shown[0].icon, MessageIcon::Warning);
            EXPECT_EQ(services_.shown[0].buttons, MessageButtons::YesNoCancel);
        }
        ASSERT_EQ(message_.to.size(), 1u);
        // Close writes the boxes into the message only after a Yes; on the other paths the old
        // recipient stays.
        EXPECT_EQ(message_.to[0].address,
                  c.result == EML_COMPDLG_MESSAGE_UPDATED ? "new@x.org" : "keep@x.org");
    }
}

TEST_F(ComposePresenterTest, UpdateDropsWhatSendWouldRefuseWithoutAWord) {
    ASSERT_EQ(AddRecipient(message_, {"keep@x.org", "Keep"}, kRecipientTo), 1);
    ASSERT_EQ(AddAttachment(message_, FileWith("one.txt", "1"), 2, std::nullopt, std::nullopt), 1);
    ASSERT_EQ(AddAttachment(message_, FileWith("two.txt", "2"), 2, std::nullopt, std::nullopt), 1);
    ComposePresenter& dialog = Open(kComposeOfferUpdate);
    fs::remove(*dialog.EntryAt(0).temporary_path);
    dialog.MarkModified();
    services_.answers.push_back(MessageAnswer::Yes);
    ComposeBoxes boxes = Unchanged();
    // None of these pieces is an acceptable address. Send would stop at this box with a warning,
    // but the update drops them and carries on.
    boxes.to = "word a@b@x @x.org";
    boxes.cc = "c@x.org";
    boxes.subject = "two\nlines"; // refused by the header rules: left absent

    const ComposeOutcome outcome = dialog.Close(boxes);
    EXPECT_EQ(outcome.result, EML_COMPDLG_MESSAGE_UPDATED);
    ASSERT_EQ(services_.shown.size(), 1u); // the question only
    // The recipient from before is gone as well: the box replaces the old list even when nothing
    // in it is usable.
    EXPECT_TRUE(message_.to.empty());
    EXPECT_EQ(message_.cc, (std::vector<MailboxItem>{{"c@x.org", std::nullopt}}));
    EXPECT_FALSE(message_.subject.has_value());
    // The entry whose copy was deleted is skipped, and the one after it is still attached.
    ASSERT_EQ(message_.attachments.size(), 1u);
    EXPECT_EQ(message_.attachments[0].displayName, "two.txt");
    EXPECT_EQ(message_.headerFields, (std::vector<HeaderFieldItem>{{"X-Priority", "3"}}));
}

TEST_F(ComposePresenterTest, UpdateAcceptsAMessageWithoutRecipients) {
    ASSERT_EQ(AddRecipient(message_, {"keep@x.org", std::nullopt}, kRecipientTo), 1);
    ComposePresenter& dialog = Open(kComposeOfferUpdate);
    dialog.MarkModified();
    services_.answers.push_back(MessageAnswer::Yes);
    ComposeBoxes boxes = Unchanged();
    // Unlike Send, an update does not insist on a recipient, so an unfinished message can be
    // stored.
    boxes.to = "";
    EXPECT_EQ(dialog.Close(boxes).result, EML_COMPDLG_MESSAGE_UPDATED);
    EXPECT_TRUE(message_.to.empty());
}

TEST_F(ComposePresenterTest, ImportFillsTheBodyUpToTheFirstNulByte) {
    ComposePresenter& dialog = Open();
    // The explicit length carries the NUL byte at offset 8, and the text behind it, into the file.
    // Built from the bare literal, the string would end at "two" and the cut at the NUL would go
    // untested.
    services_.files.push_back({FileWith("n.txt", std::string("one\r\ntwo\0three", 13))});
    EXPECT_EQ(dialog.ImportFile(), "one\ntwo");
    EXPECT_TRUE(dialog.Modified());
    ASSERT_EQ(services_.asked.size(), 1u);
    EXPECT_EQ(services_.asked[0].title, "Import File");
    ASSERT_EQ(services_.asked[0].filters.size(), 2u);
    EXPECT_EQ(services_.asked[0].filters[0].name, "Text Files (*.txt)");
    EXPECT_EQ(services_.asked[0].filters[0].pattern, "*.txt");
    EXPECT_EQ(services_.asked[0].filters[1].name, "All Files (*.*)");
    EXPECT_TRUE(services_.shown.empty());
}

TEST_F(ComposePresenterTest, ImportOfAFileThatCannotBeReadSaysSoAndNeverWaits) {
    const fs::path fifo = files_.Path() / "fifo";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // An import that simply opened the path would hang the test. The missing file and the folder
    // cover the other ways a read can fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string cases[] = {fifo.string(), (files_.Path() / "missing.txt").string(),
                                 files_.Path().string()};
    ComposePresenter& dialog = Open();
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        services_.shown.clear();
        services_.files.push_back({path});
        EXPECT_EQ(dialog.ImportFile(), std::nullopt);
        ASSERT_EQ(services_.shown.size(), 1u);
        EXPECT_EQ(services_.shown[0].text, "Unable to import file.");
        EXPECT_EQ(services_.shown[0].caption, "Error");
        EXPECT_EQ(services_.shown[0].icon, MessageIcon::Error);
    }
    EXPECT_FALSE(dialog.Modified());
}

TEST_F(ComposePresenterTest, ImportCancelledChangesNothing) {
    ComposePresenter& dialog = Open();
    // No file has been queued in the services, which acts as a cancelled file dialog. The result
    // is nullopt, as for an unreadable file, but no message is shown.
    EXPECT_EQ(dialog.ImportFile(), std::nullopt);
    EXPECT_TRUE(services_.shown.empty());
    EXPECT_FALSE(dialog.Modified());
}

TEST_F(ComposePresenterTest, AttachCopiesEveryChosenFileAtOnce) {
    ComposePresenter& dialog = Open();
    const std::string a = FileWith("a.txt", "A");
    fs::create_directory(files_.Path() / "other");
    const std::string b = (files_.Path() / "other" / "a.txt").string();
    velm::test::WriteFile(b, "B");
    // With the 40 files added below, 42 paths are handed over in a single choice, the first two
    // sharing the name a.txt.
    std::vector<std::string> many = {a, b};
    // No limit on how many names are chosen.
    for (int i = 0; i < 40; ++i)
        many.push_back(FileWith("file-with-a-rather-long-name-" + std::to_string(i) + ".dat", "x"));
    services_.files.push_back(many);

    EXPECT_EQ(dialog.AttachFiles(), many.size());
    EXPECT_TRUE(dialog.Modified());
    EXPECT_EQ(services_.asked[0].title, "Attach File");
    ASSERT_EQ(dialog.EntryCount(), many.size());
    EXPECT_EQ(dialog.EntryAt(0).display_name, "a.txt");
    EXPECT_EQ(dialog.EntryAt(1).display_name, "a.txt");
    // Only the private copy is renamed. The list, the icon lookup and the attachment that is sent
    // all keep a.txt.
    EXPECT_EQ(fs::path(*dialog.EntryAt(1).temporary_path).filename(), "a1.txt");
    EXPECT_EQ(dialog.IconNameAt(1), "a.txt");
    // The copy was taken when the file was attached, so this later change does not reach the
    // message, which still carries "A".
    velm::test::WriteFile(a, "changed later");

    ComposeBoxes boxes = Unchanged();
    boxes.to = "t@x.org";
    ASSERT_EQ(dialog.Send(boxes).next, ComposeOutcome::Next::Transfer);
    ASSERT_EQ(message_.attachments.size(), many.size());
    EXPECT_EQ(message_.attachments[0].file.content, "A");
    EXPECT_EQ(message_.attachments[1].file.content, "B");
    EXPECT_EQ(message_.attachments[1].displayName, "a.txt");
}

TEST_F(ComposePresenterTest, AttachSaysWhichChosenFileCannotBeCopied) {
    const fs::path fifo = files_.Path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ComposePresenter& dialog = Open();
    // The FIFO comes first to show that one failure does not stop the files after it. The returned
    // count covers only what was copied, here 1 of 2.
    services_.files.push_back({fifo.string(), FileWith("ok.txt", "ok")});
    EXPECT_EQ(dialog.AttachFiles(), 1u);
    ASSERT_EQ(dialog.EntryCount(), 1u);
    EXPECT_EQ(dialog.EntryAt(0).display_name, "ok.txt");
    ASSERT_EQ(services_.shown.size(), 1u);
    EXPECT_EQ(services_.shown[0].text, "Unable to attach the file (pipe).");
}

TEST_F(ComposePresenterTest, AttachCancelledChangesNothing) {
    ComposePresenter& dialog = Open();
    EXPECT_EQ(dialog.AttachFiles(), 0u);
    EXPECT_FALSE(dialog.Modified());
}

TEST_F(ComposePresenterTest, RemovingEntriesDeletesTheirCopiesAndClosesUp) {
    for (const char* name : {"1.txt", "2.txt", "3.txt"})
        ASSERT_EQ(AddAttachment(message_, FileWith(name, name), 2, std::nullopt, std::nullopt), 1);
    ComposePresenter& dialog = Open();
    // The paths are copied now, because removing entries deletes the files and shifts the
    // remaining entries.
    const std::string first = *dialog.EntryAt(0).temporary_path;
    const std::string third = *dialog.EntryAt(2).temporary_path;
    // The indices are out of order and 2 appears twice. All of them refer to the list before
    // removal: entries 0 and 2 go and "2.txt" moves to the front. Applying them one after another
    // to the shrinking list would miss or hit the wrong entry.
    const std::size_t doomed[] = {2, 0, 2};
    dialog.RemoveEntries(doomed);
    EXPECT_TRUE(dialog.Modified());
    ASSERT_EQ(dialog.EntryCount(), 1u);
    EXPECT_EQ(dialog.EntryAt(0).display_name, "2.txt");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(third));
}

TEST_F(ComposePresenterTest, OpeningEntriesHandsFilesToTheDesktopAndMessagesToAViewDialog) {
    ASSERT_EQ(AddAttachment(message_, FileWith("f.txt", "f"), 2, std::nullopt, std::nullopt), 1);
    ASSERT_EQ(AddEncapsulatedMessage(message_, ParsedFrom("Subject: Inner\r\n\r\nin\r\n")), 1);
    ASSERT_EQ(AddEncapsulatedMessage(message_, ParsedFrom("To: a@x.org\r\n\r\nin\r\n")), 1);
    ComposePresenter& dialog = Open();
    std::vector<std::string> captions;
    // The opener receives a message that has already been analysed, so its text bodies can be
    // inspected here.
    dialog.SetViewOpener([&](ParsedMessage&& message, const std::string& caption) {
        captions.push_back(caption);
        EXPECT_FALSE(message.textualBodies.empty());
    });
    // The selection is given as 2, 0, 1, yet the captions arrive as Inner and then Untitled, so
    // entries are opened in list order. The file goes to the desktop as its private copy. A
    // message without a subject is captioned "Untitled" here, not "Untitled Message" as in the
    // list.
    const std::size_t all[] = {2, 0, 1};
    dialog.OpenEntries(all);
    EXPECT_EQ(services_.opened, (std::vector<std::string>{*dialog.EntryAt(0).temporary_path}));
    EXPECT_EQ(captions, (std::vector<std::string>{"Inner", "Untitled"}));
}

} // namespace
} // namespace velm::dialogs
