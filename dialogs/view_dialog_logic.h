#pragma once
// The view dialog's presenter: what the window shows of a parsed message, which commands it
// offers, and what each command does. No toolkit here. The window lives in a module of its own
// that links none of this code, so it reaches the presenter only through the virtual functions
// of ViewDialogLogic; the inline parts of this header call nothing outside it.

#include "attachment_entry.h"
#include "dialog_services.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velm {
struct ParsedMessage;
struct MimeNode;
} // namespace velm

namespace velm::dialogs {

// VIEWDLGOPTIONS bits; other bits are ignored.
inline constexpr int32_t kViewEnableReply = 1;
inline constexpr int32_t kViewEnableReplyAll = 2;
inline constexpr int32_t kViewEnableForward = 4;
inline constexpr int32_t kViewEnableSaveAs = 8;

// The window's controls (objectName = the decimal id).
enum ViewControl : int32_t {
    kViewToolbar = 1009,
    kViewFromLabel = 1012,
    kViewFromBox = 1013,
    kViewToLabel = 1005,
    kViewToBox = 1000,
    kViewCcLabel = 1006,
    kViewCcBox = 1001,
    kViewDateLabel = 1007,
    kViewDateBox = 1002,
    kViewSubjectLabel = 1008,
    kViewSubjectBox = 1003,
    kViewBodyBox = 1004,
    kViewAttachmentList = 1017,
};

// Menu items and toolbar buttons. The toolbar's Undo to Paste ids repeat two control ids above;
// they name buttons, not controls.
enum ViewCommand : int32_t {
    kViewCancel = 2, // Esc and the close box
    kViewMenuClose = 40004,
    kViewMenuCut = 40005,
    kViewMenuCopy = 40006,
    kViewMenuPaste = 40007,
    kViewMenuSelectAll = 40008,
    kViewMenuUndo = 40009,
    kViewMenuReply = 40022,
    kViewMenuReplyAll = 40023,
    kViewMenuForward = 40024,
    kViewMenuSaveAs = 40025,
    kViewButtonUndo = 1012,
    kViewButtonCut = 1013,
    kViewButtonCopy = 1014,
    kViewButtonPaste = 1015,
    kViewButtonReply = 1018,
    kViewButtonReplyAll = 1019,
    kViewButtonForward = 1020,
};

// The six read-only text boxes.
struct ViewBoxes {
    std::string from;    // 1013
    std::string to;      // 1000
    std::string cc;      // 1001
    std::string date;    // 1002
    std::string subject; // 1003
    std::string body;    // 1004, line ends as in the message (CR LF)
};

// What a save-file chooser is asked for: one filter, the proposed name (a plain file name,
// never a path), the extension added to a name typed without one (empty: none).
struct SaveFileRequest {
    std::string title;
    std::string filter_name;
    std::string filter_pattern;
    std::string proposed_name;
    std::string default_extension;
};

// The presenter as the window sees it. Positions are list positions (entries are never
// removed in this dialog). No function throws.
class ViewDialogLogic {
public:
    virtual ~ViewDialogLogic() = default;

    // The window title: the caption, empty when there is none.
    virtual const std::string& Caption() const = 0;
    virtual const ViewBoxes& Boxes() const = 0;
    // The list's entries in order: files (with their temporary copies), multipart entities,
    // encapsulated messages.
    virtual const std::vector<AttachmentEntry>& Entries() const = 0;

    // Whether a menu item or toolbar button starts enabled (Copy is then refreshed by the
    // window from the focus and selection).
    virtual bool IsEnabled(int32_t command) const = 0;
    // The dialog's result for a command that ends it: 5 Reply, 6 Reply to All, 7 Forward, 8
    // closed; 0 for any other command and for an ending command that is not enabled.
    virtual int32_t ResultOf(int32_t command) const = 0;

    // The list's "Save As..." is offered when exactly one entry is selected and it is a file.
    virtual bool CanSaveEntries(const std::vector<size_t>& selected) const = 0;
    // Save Attachment: the request for the entry at position, then the save of its decoded
    // body to the chosen path (replacing a file there). The result of the save (1, or a
    // failure) is for tests: the dialog reports nothing.
    virtual SaveFileRequest AttachmentSaveRequest(size_t position) const = 0;
    virtual int32_t SaveAttachmentTo(size_t position, const std::string& path) = 0;
    // Save Message As (enabled by kViewEnableSaveAs): the request, then the save.
    virtual SaveFileRequest MessageSaveRequest() const = 0;
    virtual int32_t SaveMessageTo(const std::string& path) = 0;

    // Opening the entry at position. A file: the path of its temporary copy to hand to the
    // desktop's opener (none when the copy could not be made). A message or multipart entity:
    // the presenter of the nested dialog, which owns the message made for it; its options keep
    // only Save As, its caption is the nested subject or "Untitled". None on failure.
    virtual std::optional<std::string> FileToOpen(size_t position) const = 0;
    virtual std::unique_ptr<ViewDialogLogic> NestedDialog(size_t position) = 0;

    // The commands as the window runs them, with the services for choosers and the opener:
    //   OpenEntry: a file is handed to the desktop's opener (nothing when it has no copy) and
    //   the result is none; a message or multipart entity gives the nested dialog's presenter.
    //   SaveAttachment: with one file selected, asks where to save it and saves it there.
    //   SaveMessageAs: with Save As enabled, asks where and saves the message there.
    // A cancelled chooser does nothing; failures are not reported.
    virtual std::unique_ptr<ViewDialogLogic> OpenEntry(size_t position,
                                                       DialogServices& services) = 0;
    virtual void SaveAttachment(const std::vector<size_t>& selected, DialogServices& services) = 0;
    virtual void SaveMessageAs(DialogServices& services) = 0;

    // Deletes the temporary copies and their folder and releases an owned message; the
    // destructor does the same when it has not run.
    virtual void CleanUp() = 0;
};

// What a view dialog is opened over.
struct ViewContext {
    ParsedMessage* message = nullptr;             // the message shown
    std::unique_ptr<ParsedMessage> owned_message; // set when the dialog releases it (message
                                                  // then points to it)
    std::optional<std::string> caption;
    int32_t options = 0;
};

// The presenter over context: reads the boxes and the entries, and writes the temporary
// copies of the file attachments into a private folder made for the dialog. A copy that cannot
// be made leaves its entry without a path. None without a message. Throws std::bad_alloc
// (nothing is left on disk then).
std::unique_ptr<ViewDialogLogic> OpenViewDialog(ViewContext context);

// A message made from an entity: it takes the entity's header fields and body and is analysed
// without splitting again, so that its mailboxes, subject, date, bodies, attachments and
// encapsulated messages come from them. Throws std::bad_alloc.
std::unique_ptr<ParsedMessage> MessageFromEntity(const MimeNode& entity);

} // namespace velm::dialogs
