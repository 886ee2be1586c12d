#pragma once
// The compose dialog's presenter: everything the dialog decides, over the Smtp object's message
// and its client, without any window. The window (compose_dialog_logic.h) shows what it gives
// and hands back the texts of its boxes.
//
// Opening fills the boxes from the message and copies its attachments and encapsulated
// messages into the dialog's private folder, one file per list entry. Nothing touches the
// message until Send has passed its checks, or Update runs; Cancel leaves it as it was. The
// private folder and its files go when the presenter goes, whatever way the dialog ended.

#include "compose_dialog_logic.h"
#include "compose_rules.h"
#include "dialog_services.h"
#include "private_folder.h"

#include "composed_message.h"
#include "parsed_message.h"
#include "smtp_client.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velm::dialogs {

// The texts the dialog shows in its message boxes.
inline constexpr const char* kErrorCaption = "Error";
inline constexpr const char* kNoRecipientText =
    "There must be at least one valid address in the To, Cc, or Bcc box.";
inline constexpr const char* kInvalidRecipientText =
    "An invalid recipient address is specified in the %s box.";
inline constexpr const char* kAttachFailedText = "Unable to attach the file (%s).";
inline constexpr const char* kUpdateQuestionText = "Do you want to update message?";
inline constexpr const char* kUpdateQuestionCaption = "Message Update";
inline constexpr const char* kImportFailedText = "Unable to import file.";
inline constexpr const char* kImportFileTitle = "Import File";
inline constexpr const char* kAttachFileTitle = "Attach File";
inline constexpr const char* kUntitledMessageName = "Untitled Message";
inline constexpr const char* kUntitledCaption = "Untitled";

class ComposePresenter final : public ComposeDialogLogic {
public:
    // Runs a nested view dialog over a message entry with its caption (the dialog's options
    // are 0); its result is not used.
    using ViewOpener = std::function<void(ParsedMessage&& message, const std::string& caption)>;

    // progress: the client reports send progress to a callback installed for this dialog.
    ComposePresenter(SmtpClient& client, ComposedMessage& message,
                     std::optional<std::string> caption, int32_t options, bool progress);

    // Opening: the private folder, the boxes, the importance and the list entries. 1, -103
    // when the folder or a copy of an attachment cannot be made (the dialog would otherwise
    // drop that attachment from the message on Send), -1 when memory runs out.
    int32_t Open() noexcept;

    void SetViewOpener(ViewOpener opener) { viewOpener_ = std::move(opener); }

    void UseServices(DialogServices& services) override { services_ = &services; }
    const std::optional<std::string>& Caption() const override { return caption_; }
    int32_t Options() const override { return options_; }
    const ComposeBoxes& OpeningBoxes() const override { return opening_; }

    int32_t Importance() const override { return static_cast<int32_t>(importance_); }
    int32_t CycleImportance() override;
    bool ChooseImportance(int32_t level) override;

    std::size_t EntryCount() const override { return entries_.size(); }
    const AttachmentEntry& EntryAt(std::size_t position) const override {
        return entries_.at(position).entry;
    }
    std::string IconNameAt(std::size_t position) const override;
    std::size_t AttachFiles() override;
    void RemoveEntries(std::span<const std::size_t> positions) override;
    void OpenEntries(std::span<const std::size_t> positions) override;

    std::optional<std::string> ImportFile() override;

    void MarkModified() override { modified_ = true; }
    bool Modified() const override { return modified_; }

    ComposeOutcome Send(const ComposeBoxes& boxes) override;
    int32_t Transfer() override;
    ComposeOutcome Close(const ComposeBoxes& boxes) override;

private:
    struct Entry {
        AttachmentEntry entry;
        std::string iconName; // the file's name for files, empty for messages
    };

    int32_t OpenEntriesFromMessage();
    ComposeOutcome CheckedSend(const ComposeBoxes& boxes);
    void Update(const ComposeBoxes& boxes);
    // Adds the boxes' recipients to message; when checked, the first token without exactly
    // one at sign stops it and names its box (the outcome to return).
    std::optional<ComposeOutcome> AddRecipients(ComposedMessage& message, const ComposeBoxes& boxes,
                                                bool checked);
    void SetSubjectAndBody(ComposedMessage& message, const ComposeBoxes& boxes);
    // Adds the list's entries; when checked, a refused file stops it (the outcome to return),
    // else it is dropped.
    std::optional<ComposeOutcome> AddEntries(ComposedMessage& message, bool checked);
    void Tell(const std::string& text, MessageIcon icon);

    SmtpClient& client_;
    ComposedMessage& message_;
    std::optional<std::string> caption_;
    int32_t options_;
    bool progress_;
    DialogServices* services_ = nullptr;
    ViewOpener viewOpener_;

    std::optional<PrivateFolder> folder_;
    ComposeBoxes opening_;
    ImportanceLevel importance_ = ImportanceLevel::Normal;
    std::vector<Entry> entries_;
    bool modified_ = false;
};

} // namespace velm::dialogs
