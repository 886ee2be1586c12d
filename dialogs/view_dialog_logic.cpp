/*
 * Turns a parsed message into what the view dialog shows and carries out its commands without
 * touching any widget. OpenViewDialog builds a presenter that reads the text boxes once, then
 * lists the attachments, with temporary copies of the file ones, followed by the encapsulated
 * messages. The window refers to an entry by its position in that list, and the entry's kind
 * decides whether it opens on the desktop or in a nested presenter built the same way. CleanUp
 * drops the entries and the message, after which the entry and save calls find nothing to work on.
 */
#include "view_dialog_logic.h"

#include "address_list_text.h"
#include "file_names.h"
#include "private_folder.h"
#include "view_names.h"

#include "ascii_text.h"
#include "entity_queries.h"
#include "file_buffer.h"
#include "guard.h"
#include "message_file.h"
#include "message_parser.h"
#include "message_queries.h"
#include "parsed_message.h"

#include <velm/date.h>

#include <utility>

namespace velm::dialogs {
namespace {

constexpr int32_t kViewDateOptions = DATE_INCLUDE_SECONDS | DATE_INCLUDE_TIMEZONE;

// The entity at index of one of the message's index lists; null for a bad index.
const MimeNode* Listed(const ParsedMessage& message, const std::vector<int32_t>& list,
                       int32_t index) noexcept {
    // Two lookups, each with its own range check: index picks a place in the list, and the number
    // stored there picks the entity.
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
    const int32_t at = list[static_cast<size_t>(index)];
    if (at < 0 || static_cast<size_t>(at) >= message.entities.size()) return nullptr;
    return &message.entities[static_cast<size_t>(at)];
}

// The date under the dialog's options; empty without a Date field or when it cannot be read.
// The query records a failure in LastResult: the dialog leaves the message as it was.
std::string DateBoxText(ParsedMessage& message) {
    const int32_t lastResult = message.lastResult();
    std::string text;
    // The first call passes no buffer and only asks for the size; a size of 1 or less leaves the
    // text empty. The second call fills the buffer, and the string is then cut to the count it
    // reports, or to nothing if it fails.
    const int32_t needed = DateText(message, nullptr, 0, kViewDateOptions);
    if (needed > 1) {
        text.resize(static_cast<size_t>(needed));
        const int32_t written = DateText(message, text.data(), needed, kViewDateOptions);
        text.resize(written > 0 ? static_cast<size_t>(written) : 0);
    }
    message.lastResult() = lastResult;
    return text;
}

// The plain body only: a message whose textual body is not plain (HTML alone) shows none.
std::string BodyBoxText(const ParsedMessage& message) {
    const MimeNode* node = ChooseTextualBody(message, "plain");
    // The subtype is checked again on the chosen node, so a node of another subtype leaves the box
    // empty instead of showing its markup.
    if (node == nullptr || !EqualsIgnoringCase(TextSubtype(*node), "plain")) return {};
    std::optional<std::string> text;
    if (DecodedText(*node, text) < 0) return {};
    return text.value_or(std::string());
}

ViewBoxes ReadBoxes(ParsedMessage& message) {
    ViewBoxes boxes;
    boxes.from = FormatAddressList(*message.AddressFieldOf(EML_ADDRESS_FROM), true);
    boxes.to = FormatAddressList(*message.AddressFieldOf(EML_ADDRESS_TO));
    boxes.cc = FormatAddressList(*message.AddressFieldOf(EML_ADDRESS_CC));
    boxes.date = DateBoxText(message);
    boxes.subject = SubjectText(message).value_or(std::string());
    boxes.body = BodyBoxText(message);
    return boxes;
}

bool IsMultipartKind(int32_t kind) noexcept {
    return kind == kMediaMultipart || kind == kMediaAlternative || kind == kMediaDigest;
}

// A multipart attachment that can be split again is opened in a nested dialog, not as a file.
bool IsNestedEntity(const MimeNode& node) noexcept {
    // A multipart whose transfer encoding matches none of these three, base64 for example, becomes
    // a file entry with a temporary copy instead.
    return IsMultipartKind(MediaKind(node)) &&
           (HasTransferEncoding(node, "7bit") || HasTransferEncoding(node, "8bit") ||
            HasTransferEncoding(node, "binary"));
}

// The list text of an encapsulated message: its Subject field body as stored (folded line
// breaks included), or "Untitled Message".
std::string EncapsulatedName(const MimeNode& entity) {
    // The encapsulated message is the body of its entity, so that body is split as an entity of
    // its own to reach the inner header. The fallback name serves both an entity without a body
    // and a header in which no Subject is found.
    if (!entity.body) return "Untitled Message";
    MimeNode header;
    SetRawText(header, *entity.body);
    SplitEntity(header, true);
    const auto subject = FindField(header, "Subject");
    return subject ? std::string(*subject) : std::string("Untitled Message");
}

// The presenter behind one view dialog, nested ones included. Boxes and caption are read at
// construction and stay readable after CleanUp, while everything that needs the message or the
// entries stops working then.
class ViewPresenter final : public ViewDialogLogic {
public:
    // Needs a message that is not null, which OpenViewDialog makes sure of. The boxes are read
    // through message_ and the folder is made before the body runs, because AddAttachments writes
    // its copies into that folder. Attachments are added first, so encapsulated messages come last
    // in the list.
    explicit ViewPresenter(ViewContext context)
        : message_(context.message), owned_(std::move(context.owned_message)),
          caption_(context.caption.value_or(std::string())), options_(context.options),
          boxes_(ReadBoxes(*message_)), folder_(PrivateFolder::Create()) {
        AddAttachments();
        AddEncapsulatedMessages();
    }
    ~ViewPresenter() override { CleanUp(); }

    const std::string& Caption() const override { return caption_; }
    const ViewBoxes& Boxes() const override { return boxes_; }
    const std::vector<AttachmentEntry>& Entries() const override { return entries_; }

    // A menu item and its toolbar button share one option bit, so they are enabled together.
    // Command ids not named here count as disabled, which also makes ResultOf give 0 for them.
    bool IsEnabled(int32_t command) const override {
        switch (command) {
        case kViewMenuReply:
        case kViewButtonReply:
            return (options_ & kViewEnableReply) != 0;
        case kViewMenuReplyAll:
        case kViewButtonReplyAll:
            return (options_ & kViewEnableReplyAll) != 0;
        case kViewMenuForward:
        case kViewButtonForward:
            return (options_ & kViewEnableForward) != 0;
        case kViewMenuSaveAs:
            return (options_ & kViewEnableSaveAs) != 0;
        case kViewCancel:
        case kViewMenuClose:
        case kViewMenuSelectAll:
        case kViewButtonCopy: // then refreshed from the focus
            return true;
        default: // Undo, Cut, Paste always; the menu's Copy until the Edit menu opens
            return false;
        }
    }

    // 0 means that the command does not end the dialog: it is disabled, or it is one such as Save
    // As or Select All that leaves the window open.
    int32_t ResultOf(int32_t command) const override {
        if (!IsEnabled(command)) return 0;
        switch (command) {
        case kViewMenuReply:
        case kViewButtonReply:
            return EML_VIEWDLG_REPLY;
        case kViewMenuReplyAll:
        case kViewButtonReplyAll:
            return EML_VIEWDLG_REPLYALL;
        case kViewMenuForward:
        case kViewButtonForward:
            return EML_VIEWDLG_FORWARD;
        case kViewMenuClose:
        case kViewCancel:
            return EML_VIEWDLG_CLOSED;
        default:
            return 0;
        }
    }

    // True for exactly one selected entry, and only a file: entities and messages in the list
    // cannot be saved this way.
    bool CanSaveEntries(const std::vector<size_t>& selected) const override {
        return selected.size() == 1 && selected[0] < entries_.size() &&
               entries_[selected[0]].kind == EntryKind::File;
    }

    SaveFileRequest AttachmentSaveRequest(size_t position) const override {
        return Guarded(SaveFileRequest{}, [&] {
            SaveFileRequest request{"Save Attachment", "All Files (*.*)", "*.*", {}, {}};
            // A position outside the list still gives a usable request, only without a proposed
            // name.
            if (position < entries_.size())
                request.proposed_name = ProposedSaveName(entries_[position].display_name);
            return request;
        });
    }

    // Decodes the attachment from the message again instead of copying the temporary file, so
    // saving also works for an entry that has no copy.
    int32_t SaveAttachmentTo(size_t position, const std::string& path) override {
        const MimeNode* node = FileEntity(position);
        if (node == nullptr) return EML_ERROR_INVALID_PARAMETER;
        // Qualified because the class has a Guarded of its own, which takes a fallback value; here
        // the result is a code.
        return velm::Guarded([&] { return SaveDecodedBody(*node, path.c_str(), true); });
    }

    SaveFileRequest MessageSaveRequest() const override {
        return Guarded(SaveFileRequest{}, [&] {
            return SaveFileRequest{"Save Message As", "Email Message (*.eml)", "*.eml",
                                   ProposedSaveName(boxes_.subject), "eml"};
        });
    }

    int32_t SaveMessageTo(const std::string& path) override {
        if (message_ == nullptr || !IsEnabled(kViewMenuSaveAs)) return EML_ERROR_FAILED;
        const int32_t lastResult = message_->lastResult();
        const int32_t saved = SaveParsedMessage(*message_, path.c_str(), true);
        // SaveParsedMessage reports success as 1, and the reason for a failure is in the message's
        // last result. It has to be read before the next line puts the earlier value back, so that
        // saving from the dialog leaves no trace in the message.
        const int32_t result = saved == 1 ? EML_SUCCESS : message_->lastResult();
        message_->lastResult() = lastResult;
        return result;
    }

    // Gives no path in two cases: the entry is not a file, or it is a file whose temporary copy
    // was not made.
    std::optional<std::string> FileToOpen(size_t position) const override {
        if (position >= entries_.size() || entries_[position].kind != EntryKind::File)
            return std::nullopt;
        return Guarded(std::optional<std::string>(),
                       [&] { return entries_[position].temporary_path; });
    }

    std::unique_ptr<ViewDialogLogic> NestedDialog(size_t position) override {
        // This check also covers the time after CleanUp: the entries are gone then, so message_ is
        // not dereferenced while null.
        if (position >= entries_.size() || entries_[position].kind == EntryKind::File)
            return nullptr;
        return Guarded(
            std::unique_ptr<ViewDialogLogic>(), [&]() -> std::unique_ptr<ViewDialogLogic> {
                // entry.index counts within one of two lists of the message, and the kind tells
                // which: encapsulatedMessages for Message, attachments for Entity. Using the wrong
                // list would open another entity.
                const AttachmentEntry& entry = entries_[position];
                ViewContext nested;
                if (entry.kind == EntryKind::Message) {
                    const MimeNode* node =
                        Listed(*message_, message_->encapsulatedMessages, entry.index);
                    if (node == nullptr) return nullptr;
                    nested.owned_message = EncapsulatedMessageOf(*node);
                } else {
                    const MimeNode* node = Listed(*message_, message_->attachments, entry.index);
                    if (node == nullptr) return nullptr;
                    nested.owned_message = MessageFromEntity(*node);
                }
                nested.message = nested.owned_message.get();
                const std::string subject = SubjectText(*nested.message).value_or(std::string());
                // A missing subject and an empty one both give "Untitled", so the nested window
                // has a title.
                nested.caption = subject.empty() ? std::string("Untitled") : subject;
                // Only the Save As bit is handed down. With Reply and Save As enabled here, the
                // nested dialog offers Save As alone, and passes the same on to dialogs nested in
                // it.
                nested.options = options_ & kViewEnableSaveAs;
                return OpenViewDialog(std::move(nested));
            });
    }

    // A null result means that there is no window to show: the entry was a file, with or without a
    // copy to open, or NestedDialog refused it. A position outside the list takes the second path
    // and is refused there.
    std::unique_ptr<ViewDialogLogic> OpenEntry(size_t position, DialogServices& services) override {
        if (position < entries_.size() && entries_[position].kind == EntryKind::File) {
            if (const auto path = FileToOpen(position)) services.OpenWithDesktop(*path);
            return nullptr;
        }
        return NestedDialog(position);
    }

    void SaveAttachment(const std::vector<size_t>& selected, DialogServices& services) override {
        if (!CanSaveEntries(selected)) return;
        // Without a chosen path nothing is written.
        if (const auto path = AskWhere(AttachmentSaveRequest(selected[0]), services))
            SaveAttachmentTo(selected[0], *path);
    }

    void SaveMessageAs(DialogServices& services) override {
        if (!IsEnabled(kViewMenuSaveAs)) return;
        if (const auto path = AskWhere(MessageSaveRequest(), services)) SaveMessageTo(*path);
    }

    // Can run more than once, and does when the window calls it before the destructor: clearing
    // what is already empty changes nothing. message_ may point into owned_, so it is set to null
    // along with it; FileEntity and SaveMessageTo test for that null.
    void CleanUp() override {
        entries_.clear();
        folder_.reset();
        owned_.reset();
        message_ = nullptr;
    }

private:
    // body() with std::bad_alloc turned into fallback: the window's calls never throw.
    template <class T, class Body> static T Guarded(T fallback, Body&& body) noexcept {
        // T comes from the fallback, and the body's result is converted to it. The handler takes
        // every exception, since the function is noexcept and one that got out would end the
        // program.
        try {
            return body();
        } catch (...) {
            return fallback;
        }
    }

    static std::optional<std::string> AskWhere(const SaveFileRequest& request,
                                               DialogServices& services) {
        return Guarded(std::optional<std::string>(), [&] {
            return services.SaveFile(request.title, {{request.filter_name, request.filter_pattern}},
                                     request.proposed_name, request.default_extension);
        });
    }

    // The entity behind a file entry; null for other kinds, for a position outside the list and
    // after CleanUp.
    const MimeNode* FileEntity(size_t position) const noexcept {
        if (message_ == nullptr || position >= entries_.size() ||
            entries_[position].kind != EntryKind::File)
            return nullptr;
        return Listed(*message_, message_->attachments, entries_[position].index);
    }

    // Each entry keeps its index in the message's list, which can differ from its position in
    // entries_. If attachment 0 refers to no entity and is skipped, attachment 1 becomes the entry
    // at position 0 with index 1.
    void AddAttachments() {
        for (size_t i = 0; i < message_->attachments.size(); ++i) {
            const auto index = static_cast<int32_t>(i);
            const MimeNode* node = Listed(*message_, message_->attachments, index);
            if (node == nullptr) continue;
            if (IsNestedEntity(*node)) {
                entries_.push_back({EntryKind::Entity, index, "Multipart Entity", std::nullopt});
            } else {
                entries_.push_back(FileEntry(*node, index));
            }
        }
    }

    // The entry of a file attachment with its temporary copy; the list shows the file name
    // as the message gives it, or the copy's own name when it gives none.
    AttachmentEntry FileEntry(const MimeNode& node, int32_t index) {
        AttachmentEntry entry{EntryKind::File, index, {}, std::nullopt};
        // An empty file name counts as none.
        std::string filename = DispositionParameter(node, "filename", false).value_or("");
        const UniqueName names = filename.empty() ? UniqueName::ForUnnamedAttachment()
                                                  : UniqueName::ForFileName(filename);
        // Without a folder the path stays empty: the entry is still listed and can be saved, but
        // FileToOpen gives nothing for it.
        if (folder_) entry.temporary_path = folder_->WriteFile(names, DecodedBytes(node));
        if (!filename.empty()) {
            entry.display_name = std::move(filename);
        } else if (entry.temporary_path) {
            // An unnamed attachment is shown under the name its copy was written with, so the list
            // and the file agree; names.first stands in when there is no copy.
            entry.display_name = std::string(FileNameOfPath(*entry.temporary_path));
        } else {
            entry.display_name = names.first;
        }
        return entry;
    }

    // Runs after AddAttachments and appends to the same list. With two attachment entries, the
    // first message is at position 2 but has index 0. These entries get no temporary copy, as they
    // open in a nested dialog.
    void AddEncapsulatedMessages() {
        for (size_t i = 0; i < message_->encapsulatedMessages.size(); ++i) {
            const auto index = static_cast<int32_t>(i);
            const MimeNode* node = Listed(*message_, message_->encapsulatedMessages, index);
            if (node == nullptr) continue;
            entries_.push_back({EntryKind::Message, index, EncapsulatedName(*node), std::nullopt});
        }
    }

    // Either the caller's message, which must then outlive its use here, or the one held by
    // owned_. It stays ahead of boxes_ in this order because members are initialised as declared
    // and boxes_ reads through it.
    ParsedMessage* message_;
    // Null when the message belongs to the caller.
    std::unique_ptr<ParsedMessage> owned_;
    std::string caption_;
    int32_t options_;
    ViewBoxes boxes_;
    std::optional<PrivateFolder> folder_; // none when it cannot be made: entries without copies
    // In the order the window's positions refer to; filled by the constructor and changed
    // afterwards only by CleanUp.
    std::vector<AttachmentEntry> entries_;
};

} // namespace

// The context may name a message, own one, or both; a named one wins. With neither there is
// nothing to show and the result is null.
std::unique_ptr<ViewDialogLogic> OpenViewDialog(ViewContext context) {
    if (context.message == nullptr) context.message = context.owned_message.get();
    if (context.message == nullptr) return nullptr;
    return std::make_unique<ViewPresenter>(std::move(context));
}

// Makes the entity the root of a new message, so that a MIME node can be shown like a parsed
// message. The header fields, body and delimiter lines have to be in place before AnalyzeMessage
// runs, since it is given nothing but this message.
std::unique_ptr<ParsedMessage> MessageFromEntity(const MimeNode& entity) {
    auto message = std::make_unique<ParsedMessage>();
    message->node.headerFields = entity.headerFields;
    message->node.body = entity.body;
    message->node.delimiterLines = entity.delimiterLines;
    AnalyzeMessage(*message, false);
    return message;
}

} // namespace velm::dialogs
