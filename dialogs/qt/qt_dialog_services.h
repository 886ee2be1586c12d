#pragma once
// The desktop services of the dialogs in Qt: Qt's own file choosers (never the platform's
// native ones, which may run a loop of their own or another toolkit in the host), message boxes
// over the dialog, and the desktop's opener for files.

#include "dialog_services.h"

#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

namespace velm::dialogs::qt {

// The name filters a Qt file chooser shows for `filters`: the description without its own
// parenthesised patterns, then the patterns with ';' as spaces and "*.*" as "*" (which also
// matches names without a dot).   {"All Files (*.*)", "*.*"} -> "All Files (*)"
QStringList QtNameFilters(const std::vector<FileFilter>& filters);

class QtDialogServices final : public DialogServices {
public:
    // Choosers and message boxes are modal over `owner` (may be null).
    explicit QtDialogServices(QWidget* owner);

    std::optional<std::string> OpenFile(const std::string& title,
                                        const std::vector<FileFilter>& filters) override;
    std::vector<std::string> OpenFiles(const std::string& title,
                                       const std::vector<FileFilter>& filters) override;
    // Asks before replacing an existing file; a name typed without an extension gets
    // `default_extension` (when not empty).
    std::optional<std::string> SaveFile(const std::string& title,
                                        const std::vector<FileFilter>& filters,
                                        const std::string& proposed_name,
                                        const std::string& default_extension) override;
    // Esc and the close box answer Cancel when there is a Cancel button, else Ok.
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons) override;
    // QDesktopServices first (it goes through the desktop portal where there is one); when it
    // cannot, "xdg-open" with the path as its one argument, started without a shell and not
    // waited for.
    void OpenWithDesktop(const std::string& path) override;

private:
    QPointer<QWidget> owner_;
};

} // namespace velm::dialogs::qt
