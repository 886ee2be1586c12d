/*
 * Turns a message into editable box texts and a list of file copies, then rebuilds the message
 * from them. Open has to succeed first, because it makes the folder that the list's files live in.
 * Send rebuilds on a working copy and puts it in place only after its checks, and the window then
 * calls Transfer; Close may instead run Update, which rewrites the message directly. Both paths
 * use the same helpers, told apart by the checked flag: Send stops at the first refusal, Update
 * skips what is refused.
 */
#include "compose_presenter.h"

#include "dialog_services.h"

#include "composition.h"
#include "file_buffer.h"
#include "guard.h"
#include "message_file.h"
#include "message_queries.h"

#include <velm/result.h>

#include <algorithm>
#include <new>

namespace velm::dialogs {
namespace {

// The texts with "%s" in them, filled.
std::string Fill(std::string_view pattern, std::string_view value) {
    // Only the first "%s" is replaced and value goes in as it stands, so a file name with a
    // percent sign in it does no harm: "(%s)" with "50%s.txt" gives "(50%s.txt)".
    std::string text(pattern);
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

const std::vector<FileFilter>& AllFiles() {
    // "*" rather than "*.*": names without a dot are files too here.
    static const std::vector<FileFilter> filters = {{"All Files (*.*)", "*"}};
    return filters;
}

const std::vector<FileFilter>& TextFiles() {
    static const std::vector<FileFilter> filters = {{"Text Files (*.txt)", "*.txt"},
                                                    {"All Files (*.*)", "*"}};
    return filters;
}

// The name of an encapsulated message as the list and a nested view show it.
std::string MessageName(const ParsedMessage& message, const char* untitled) {
    // An empty subject counts as none. The caller picks the fallback, since the list and the
    // caption of a nested view use different texts.
    std::optional<std::string> subject = SubjectText(message);
    if (!subject || subject->empty()) return untitled;
    return std::move(*subject);
}

// next keeps its default, StayOpen. With entry left at -1 no list item is selected, which suits
// the edit boxes.
ComposeOutcome StayWithFocus(int32_t control, int32_t entry = -1) {
    ComposeOutcome outcome;
    outcome.focus = control;
    outcome.entry = entry;
    return outcome;
}

ComposeOutcome EndWith(int32_t result) {
    ComposeOutcome outcome;
    outcome.next = ComposeOutcome::Next::End;
    outcome.result = result;
    return outcome;
}

} // namespace

// The client and the message are held by reference and have to outlive the presenter. No work is
// done here that could fail; that is left to Open.
ComposePresenter::ComposePresenter(SmtpClient& client, ComposedMessage& message,
                                   std::optional<std::string> caption, int32_t options,
                                   bool progress)
    : client_(client), message_(message), caption_(std::move(caption)), options_(options),
      progress_(progress) {}

int32_t ComposePresenter::Open() noexcept {
    try {
        // Made before anything else, as OpenEntriesFromMessage writes through folder_ without
        // testing it.
        folder_ = PrivateFolder::Create();
        if (!folder_) return EML_ERROR_CREATE_DLG_FAILED;
        opening_.to = FillRecipientBox(message_, kRecipientTo);
        opening_.cc = FillRecipientBox(message_, kRecipientCc);
        opening_.bcc = FillRecipientBox(message_, kRecipientBcc);
        opening_.subject = SubjectForBox(message_.subject.value_or(""));
        // Only a plain body can be edited as it is; another one is not shown (and Send
        // replaces it with the box's text).
        if (message_.textualBody && message_.bodyFormat &&
            EqualsIgnoringCase(*message_.bodyFormat, "plain"))
            opening_.body = BodyTextForBox(*message_.textualBody);
        // Kept in importance_ from here on: Send and Update clear the header fields and write the
        // level back as X-Priority.
        importance_ = ReadImportance(message_.headerFields);
        const int32_t rc = OpenEntriesFromMessage();
        // Filling the dialog is not a change by the user, so closing it untouched asks no
        // question.
        modified_ = false;
        return rc;
    } catch (const std::bad_alloc&) {
        return EML_ERROR_ALLOC_MEMORY_FAILED;
    }
}

int32_t ComposePresenter::OpenEntriesFromMessage() {
    for (const auto& attachment : message_.attachments) {
        // The path's file name gives the icon and the name of the copy, while the list shows
        // displayName, which may differ.
        const std::string title(FileNameOfPath(attachment.file.path));
        // The bytes read when the file was attached, not the file as it is now.
        auto path = folder_->WriteFile(UniqueName::ForFileName(title), attachment.file.content);
        if (!path) return EML_ERROR_CREATE_DLG_FAILED;
        entries_.push_back(
            {{EntryKind::File, -1, attachment.displayName, std::move(*path)}, title});
    }
    for (const auto& message : message_.encapsulatedMessages) {
        // Written out as a message file so that OpenEntries and AddEntries can read it back with
        // LoadFromFile.
        auto path = folder_->WriteFile(UniqueName::ForMessage(), SerializeMessage(message));
        if (!path) return EML_ERROR_CREATE_DLG_FAILED;
        entries_.push_back(
            {{EntryKind::Message, -1, MessageName(message, kUntitledMessageName), std::move(*path)},
             {}});
    }
    return EML_SUCCESS;
}

int32_t ComposePresenter::CycleImportance() {
    importance_ = NextImportance(importance_);
    modified_ = true;
    return Importance();
}

bool ComposePresenter::ChooseImportance(int32_t level) {
    // The range test protects the cast below. Choosing the level already shown is no change and
    // leaves modified_ alone.
    if (level < 0 || level > 2 || level == Importance()) return false;
    importance_ = static_cast<ImportanceLevel>(level);
    modified_ = true;
    return true;
}

std::string ComposePresenter::IconNameAt(std::size_t position) const {
    // A position past the end throws std::out_of_range here, whereas RemoveEntries and OpenEntries
    // pass over it.
    return entries_.at(position).iconName;
}

std::size_t ComposePresenter::AttachFiles() {
    // Without services there is no one to ask, and without the folder there is nowhere to put the
    // copies.
    if (services_ == nullptr || !folder_) return 0;
    try {
        std::size_t added = 0;
        for (const std::string& chosen : services_->OpenFiles(kAttachFileTitle, AllFiles())) {
            const std::string title(FileNameOfPath(chosen));
            // Copied now: later changes to the chosen file do not reach the message.
            auto path = folder_->CopyFile(UniqueName::ForFileName(title), chosen);
            if (!path) {
                Tell(Fill(kAttachFailedText, title), MessageIcon::Warning);
                // One file that cannot be copied is reported and the rest of the choice still goes
                // in.
                continue;
            }
            entries_.push_back({{EntryKind::File, -1, title, std::move(*path)}, title});
            modified_ = true;
            ++added;
        }
        return added;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void ComposePresenter::RemoveEntries(std::span<const std::size_t> positions) {
    try {
        // Sorted and freed of repeats, so that {3, 1, 3} removes entry 3 and then entry 1. With
        // the repeat left in, the second 3 would take the entry that had just moved up into that
        // place.
        std::vector<std::size_t> doomed(positions.begin(), positions.end());
        std::sort(doomed.begin(), doomed.end());
        doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
        // From the back, so that the positions still to go stay where they were.
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
            if (*it >= entries_.size()) continue;
            // A reference into the entry itself, so the file has to be removed before erase
            // destroys the string.
            const auto& path = entries_[*it].entry.temporary_path;
            if (path && folder_) folder_->Remove(*path);
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*it));
            modified_ = true;
        }
    } catch (const std::bad_alloc&) {
    }
}

void ComposePresenter::OpenEntries(std::span<const std::size_t> positions) {
    try {
        std::vector<std::size_t> order(positions.begin(), positions.end());
        std::sort(order.begin(), order.end());
        for (std::size_t position : order) {
            // Tested against the present size on each turn, because a nested dialog opened for an
            // earlier position may have shortened the list.
            if (position >= entries_.size()) continue;
            // A copy: a nested dialog runs the event loop, which may change the list.
            const AttachmentEntry entry = entries_[position].entry;
            if (!entry.temporary_path) continue;
            if (entry.kind == EntryKind::File) {
                // The program gets the same copy that AddEntries attaches later, so changes saved
                // to that file before Send go out with the message.
                if (services_ != nullptr) services_->OpenWithDesktop(*entry.temporary_path);
                continue;
            }
            ParsedMessage message;
            // A copy that can no longer be read is skipped.
            if (LoadFromFile(message, entry.temporary_path->c_str()) == 0) continue;
            // Taken before the call below, which gives the message away.
            const std::string caption = MessageName(message, kUntitledCaption);
            if (viewOpener_) viewOpener_(std::move(message), caption);
        }
    } catch (const std::bad_alloc&) {
    }
}

std::optional<std::string> ComposePresenter::ImportFile() {
    if (services_ == nullptr) return std::nullopt;
    try {
        const std::optional<std::string> chosen =
            services_->OpenFile(kImportFileTitle, TextFiles());
        if (!chosen) return std::nullopt;
        // Regular files only: a FIFO or a device would block the dialog or never end.
        std::optional<FileBuffer> file = LoadFileBuffer(*chosen);
        if (!file) {
            Tell(kImportFailedText, MessageIcon::Error);
            return std::nullopt;
        }
        std::string_view text(file->content);
        // Without a NUL, find returns npos and substr then takes the whole text.
        text = text.substr(0, text.find('\0')); // the text ends at the first NUL byte
        // The message is not touched here: the text goes back to the window and returns in the
        // boxes passed to Send or Close.
        modified_ = true;
        return BodyTextForBox(text);
    } catch (const std::bad_alloc&) {
        Tell(kImportFailedText, MessageIcon::Error);
        return std::nullopt;
    }
}

ComposeOutcome ComposePresenter::Send(const ComposeBoxes& boxes) {
    try {
        // The work is done on a copy, so when memory runs out during the rebuilding, the message
        // still has its old content.
        return CheckedSend(boxes);
    } catch (const std::bad_alloc&) {
        return EndWith(EML_ERROR_ALLOC_MEMORY_FAILED);
    }
}

ComposeOutcome ComposePresenter::CheckedSend(const ComposeBoxes& boxes) {
    // A refusal below just drops this copy, and the user can correct the boxes and send again.
    ComposedMessage working = message_;
    // Emptied first, since the helpers only add: without this each recipient and attachment
    // carried over from the message would appear twice.
    ClearForEditing(working);
    if (auto refused = AddRecipients(working, boxes, true)) return *refused;
    // Reached with nothing added when the boxes are empty, or when the address rules dropped each
    // token without a message. The focus goes to the To box even if only Cc or Bcc was filled in.
    if (EnvelopeRecipientCount(working) == 0) {
        Tell(kNoRecipientText, MessageIcon::Warning);
        return StayWithFocus(kComposeToBox);
    }
    SetSubjectAndBody(working, boxes);
    if (auto refused = AddEntries(working, true)) return *refused;
    AddHeader(working, "X-Priority", PriorityBody(importance_));
    // From here on the message holds what the dialog showed, whatever the transfer does.
    message_ = std::move(working);
    ComposeOutcome outcome;
    outcome.next = ComposeOutcome::Next::Transfer;
    return outcome;
}

int32_t ComposePresenter::Transfer() {
    // A login is asked for exactly when the client has a user name.
    const bool login = client_.UserName().has_value();
    const int32_t rc = GuardedRecord(client_.LastErrorSlot(), [&] {
        return client_.ConnectAndSend(message_, login, true, progress_);
    });
    if (rc >= 1) return EML_COMPDLG_MESSAGE_SENT;
    // The client's recorded error tells more than rc, so a negative one wins: rc 0 with a last
    // error of -7 returns -7. With no negative error recorded, rc itself is returned.
    const int32_t error = client_.LastError();
    return error < 0 ? error : rc;
}

ComposeOutcome ComposePresenter::Close(const ComposeBoxes& boxes) {
    try {
        // The question needs a change, the option bit and services; otherwise the dialog ends as
        // cancelled. Options 3 (3 & 1 = 1) can ask, options 2 (2 & 1 = 0) cannot.
        if (modified_ && (options_ & kComposeOfferUpdate) != 0 && services_ != nullptr) {
            switch (services_->ShowMessage(kUpdateQuestionText, kUpdateQuestionCaption,
                                           MessageIcon::Warning, MessageButtons::YesNoCancel)) {
            case MessageAnswer::Yes:
                Update(boxes);
                return EndWith(EML_COMPDLG_MESSAGE_UPDATED);
            case MessageAnswer::No:
                break;
            // Cancel, or an answer that is neither Yes nor No, keeps the window open with the
            // default outcome, which moves no focus.
            default:
                return ComposeOutcome{};
            }
        }
        return EndWith(EML_COMPDLG_CANCELED);
    } catch (const std::bad_alloc&) {
        return EndWith(EML_ERROR_ALLOC_MEMORY_FAILED);
    }
}

void ComposePresenter::Update(const ComposeBoxes& boxes) {
    // Works on the message in place. The results of the two unchecked helpers are ignored because
    // they return no outcome in that mode.
    ClearForEditing(message_);
    AddRecipients(message_, boxes, false);
    SetSubjectAndBody(message_, boxes);
    AddEntries(message_, false);
    AddHeader(message_, "X-Priority", PriorityBody(importance_));
}

std::optional<ComposeOutcome>
ComposePresenter::AddRecipients(ComposedMessage& message, const ComposeBoxes& boxes, bool checked) {
    struct Box {
        const std::string& text;
        int32_t type;
        int32_t control;
        const char* name;
    };
    // The order settles which box is named when several hold a bad token. To "a@x; bad" with
    // checked set adds a@x, then stops at "bad" with the focus on the To box; unchecked, "bad" is
    // skipped and Cc and Bcc follow.
    const Box order[] = {{boxes.to, kRecipientTo, kComposeToBox, "To"},
                         {boxes.cc, kRecipientCc, kComposeCcBox, "Cc"},
                         {boxes.bcc, kRecipientBcc, kComposeBccBox, "Bcc"}};
    for (const Box& box : order) {
        for (std::string_view token : ParseRecipientBox(box.text)) {
            if (!IsAcceptableRecipient(token)) {
                if (!checked) continue;
                Tell(Fill(kInvalidRecipientText, box.name), MessageIcon::Warning);
                return StayWithFocus(box.control);
            }
            // What the address rules refuse is dropped without a word.
            AddRecipient(message, {token, std::nullopt}, box.type);
        }
    }
    return std::nullopt;
}

void ComposePresenter::SetSubjectAndBody(ComposedMessage& message, const ComposeBoxes& boxes) {
    // A value the header rules refuse leaves the subject or the body absent.
    SetSubject(message, SubjectFromBox(boxes.subject));
    // The charset is judged on the box's own text. Converting the line ends adds only CR, which is
    // ASCII, so the answer holds for the converted body too.
    SetTextualBody(message, BodyTextFromBox(boxes.body), 1, std::nullopt,
                   BodyCharsetFor(boxes.body), kEncodingAuto);
}

std::optional<ComposeOutcome> ComposePresenter::AddEntries(ComposedMessage& message, bool checked) {
    // Counted by position because a refusal has to tell the window which list item to select.
    for (std::size_t position = 0; position < entries_.size(); ++position) {
        const AttachmentEntry& entry = entries_[position].entry;
        if (!entry.temporary_path) continue;
        if (entry.kind == EntryKind::File) {
            // The display name is passed separately, since the path leads to the temporary copy,
            // which has a file name of its own.
            const int32_t rc = AddAttachment(message, *entry.temporary_path, kEncodingBase64,
                                             entry.display_name, std::nullopt);
            if (rc >= 1 || !checked) continue;
            Tell(Fill(kAttachFailedText, FileNameOfPath(*entry.temporary_path)),
                 MessageIcon::Warning);
            return StayWithFocus(kComposeList, static_cast<int32_t>(position));
        }
        ParsedMessage parsed;
        // A copy that can no longer be read is left out rather than read beyond its end.
        if (LoadFromFile(parsed, entry.temporary_path->c_str()) == 0) continue;
        AddEncapsulatedMessage(message, parsed);
    }
    return std::nullopt;
}

void ComposePresenter::Tell(const std::string& text, MessageIcon icon) {
    // Without services the text is dropped, but callers still return their outcome, so a refusal
    // holds either way.
    if (services_ != nullptr) services_->ShowMessage(text, kErrorCaption, icon, MessageButtons::Ok);
}

} // namespace velm::dialogs
