#pragma once
// What the compose window asks of its presenter. The window lives in a module of its own that
// links nothing of the library: it reaches the presenter only through these virtual functions,
// and every inline function here stays free of calls into the library's code.
//
// The window shows what the presenter gives it when it opens, reports every change the user
// makes, and hands over the texts of its boxes for Send, Update and Close; the presenter says
// what follows (stay open with the focus on a control, or end with a result).

#include "attachment_entry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velm::dialogs {

class DialogServices;

// The controls of the compose window (each widget's objectName is its id).
enum ComposeControl : int32_t {
    kComposeToBox = 1000,
    kComposeCcBox = 1001,
    kComposeBccBox = 1002,
    kComposeSubjectBox = 1003,
    kComposeBodyBox = 1004,
    kComposeToolbar = 1009,
    kComposeList = 1017,
};

// The options of the dialog (COMPDLGOPTIONS and one more bit).
inline constexpr int32_t kComposeOfferUpdate = 1; // ask to update the message after changes
inline constexpr int32_t kComposeTopmost = 2;     // keep the window above all others

// The texts of the five edit boxes. The body holds the line ends of a text box (LF).
struct ComposeBoxes {
    std::string to, cc, bcc, subject, body;
};

// What the window does after Send, Close or a refused step.
struct ComposeOutcome {
    enum class Next : int32_t {
        StayOpen, // the window stays; focus moves as below
        Transfer, // hide the window, then call Transfer() and end with its result
        End,      // end the dialog with result
    };
    Next next = Next::StayOpen;
    int32_t result = 0;
    // StayOpen: the control that gets the focus (0: leave it), its whole text selected; for
    // the list, entry is the one item selected and focused (-1: none).
    int32_t focus = 0;
    int32_t entry = -1;
};

class ComposeDialogLogic {
public:
    virtual ~ComposeDialogLogic() = default;

    // Message boxes, file choosers and opening files go through services from now on; the
    // window calls this before anything else (tests pass their own).
    virtual void UseServices(DialogServices& services) = 0;

    // The window title (absent: none) and the options as given.
    virtual const std::optional<std::string>& Caption() const = 0;
    virtual int32_t Options() const = 0;

    // What the boxes show when the window opens.
    virtual const ComposeBoxes& OpeningBoxes() const = 0;

    // The importance level shown (0 low, 1 normal, 2 high).
    virtual int32_t Importance() const = 0;
    // Button clicked: the next level; the new level comes back.
    virtual int32_t CycleImportance() = 0;
    // A level chosen from the drop-down menu; true when it changed anything.
    virtual bool ChooseImportance(int32_t level) = 0;

    // The list: entries in list order, and the name whose icon stands for each (the file's
    // name for files; empty for messages, which show the message icon).
    virtual std::size_t EntryCount() const = 0;
    virtual const AttachmentEntry& EntryAt(std::size_t position) const = 0;
    virtual std::string IconNameAt(std::size_t position) const = 0;

    // Attach File: asks for files and appends an entry for each one copied; the number added.
    virtual std::size_t AttachFiles() = 0;
    // Removes the entries at the positions (any order, each once); the rest close up.
    virtual void RemoveEntries(std::span<const std::size_t> positions) = 0;
    // Opens the entries at the positions in list order: a file with the desktop's program, a
    // message in a nested view dialog.
    virtual void OpenEntries(std::span<const std::size_t> positions) = 0;

    // Import File: asks for a file; the new body text (LF line ends), or none when nothing is
    // to change (cancelled, or the file could not be read, which has been reported).
    virtual std::optional<std::string> ImportFile() = 0;

    // The user changed a box.
    virtual void MarkModified() = 0;
    virtual bool Modified() const = 0;

    // Send: checks the boxes and rewrites the message; Transfer when it is to be sent.
    virtual ComposeOutcome Send(const ComposeBoxes& boxes) = 0;
    // The transfer, with the window hidden: 2 when sent, else the client's error.
    virtual int32_t Transfer() = 0;
    // Close (menu, Esc, the close box): may ask whether to update the message first.
    virtual ComposeOutcome Close(const ComposeBoxes& boxes) = 0;
};

} // namespace velm::dialogs
