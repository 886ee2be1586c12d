/*
 * Loads one message file, shows it in a dialog and prints a single word for how the dialog ended,
 * so that a script can act on it. Parsing only stores the work in the caller's Run; the file is
 * opened when that is invoked. Each of the four known endings exits with 0, closing the window
 * included.
 */
#include "commands.h"
#include "engine_failure.h"
#include "owned_handle.h"

#include <velm/dialogs.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace velm::cli {
namespace {

struct ViewOptions {
    std::string file;
    std::optional<std::string> caption;
    bool reply = false, replyAll = false, forward = false, saveAs = false;
    uint32_t parent = 0;
};

// The name the command prints for each way the dialog can end.
const char* ResultName(int32_t result) {
    switch (result) {
    case EML_VIEWDLG_REPLY:
        return "reply";
    case EML_VIEWDLG_REPLYALL:
        return "reply-all";
    case EML_VIEWDLG_FORWARD:
        return "forward";
    case EML_VIEWDLG_CLOSED:
        return "closed";
    default:
        // Null marks a result without a name, which RunView turns into a failure.
        return nullptr;
    }
}

int RunView(const ViewOptions& options) {
    EmlHandle* loaded = nullptr;
    int32_t applied = 0;
    // Read as a mail reader does: a file saved with LF line ends or from an mbox shows too.
    Check(EmlMsgLoadWithOptions(&loaded, options.file.c_str(),
                                EML_LOAD_LF_TO_CRLF | EML_LOAD_SKIP_MBOX_FROM, &applied));
    OwnedHandle message(loaded);
    // Each flag adds its own bit: --reply with --save-as gives VDLG_ENABLE_REPLY |
    // VDLG_ENABLE_SAVEAS, and no flags give 0.
    const int32_t bits =
        (options.reply ? VDLG_ENABLE_REPLY : 0) | (options.replyAll ? VDLG_ENABLE_REPLYALL : 0) |
        (options.forward ? VDLG_ENABLE_FORWARD : 0) | (options.saveAs ? VDLG_ENABLE_SAVEAS : 0);
    const std::string caption = options.caption.value_or(options.file);
    const int32_t result =
        Check(EmlShowViewDialog(message.get(), options.parent, caption.c_str(), bits));
    const char* name = ResultName(result);
    // Must come before the printf, since passing null for %s is undefined.
    if (name == nullptr) throw EngineFailure(EML_ERROR_FAILED);
    std::printf("%s\n", name);
    return 0;
}

} // namespace

void AddViewCommand(CLI::App& app, Run& run) {
    // Shared because the parser keeps references to these fields and the stored work reads them
    // after this function has returned; each lambda holds its own copy of the pointer.
    auto options = std::make_shared<ViewOptions>();
    CLI::App* view = app.add_subcommand("view", "Show a message file in the view dialog");
    view->add_option("FILE", options->file, "The message file")->required();
    view->add_option("--caption", options->caption, "The window title (default: FILE)");
    view->add_flag("--reply", options->reply, "Offer Reply");
    view->add_flag("--reply-all", options->replyAll, "Offer Reply to All");
    view->add_flag("--forward", options->forward, "Offer Forward");
    view->add_flag("--save-as", options->saveAs, "Offer File > Save As... for the whole message");
    view->add_option("--parent", options->parent,
                     "The native id of the window that owns the dialog (an X11 window id)");
    view->footer(
        "Prints how the dialog ended: reply, reply-all, forward or closed. Attachments open\n"
        "with the desktop's program for their type, through copies in a private folder that\n"
        "is removed when the dialog ends. Without a display (no DISPLAY, WAYLAND_DISPLAY or\n"
        "QT_QPA_PLATFORM) the command fails with \"Failed to create the dialog box\" (20103);\n"
        "a --parent that is not a window fails with 20102.");
    // Runs only when the view subcommand was given. It captures run by reference, so the caller's
    // Run must still exist during parsing, and it assigns the work instead of doing it, which
    // keeps the dialog out of the parse.
    view->callback([&run, options] { run = [options] { return RunView(*options); }; });
}

} // namespace velm::cli
