/*
 * Carries out the dialog logic's requests for file choosers, message boxes and the desktop's
 * opener. A chooser or box lives on the stack over owner_ and runs its own event loop in exec, so
 * the call blocks until the user has answered while the application's other events go on. Strings
 * cross the interface as UTF-8 in both directions, and a cancelled chooser yields an empty result.
 * Since owner_ is a QPointer, dialogs asked for after the owner is destroyed open without a
 * parent.
 */
#include "qt_dialog_services.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>

namespace velm::dialogs::qt {
namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// For example "*.txt; *.md;" gives "*.txt" and "*.md": empty parts are dropped and spaces trimmed.
// With no parts at all the result is "*", so that the chooser still lists files.
QStringList Patterns(const std::string& patterns) {
    QStringList result;
    for (QString pattern : Text(patterns).split(';', Qt::SkipEmptyParts)) {
        pattern = pattern.trimmed();
        result << (pattern == "*.*" ? QStringLiteral("*") : pattern);
    }
    if (result.isEmpty()) result << "*";
    return result;
}

void Prepare(QFileDialog& chooser, const std::string& title,
             const std::vector<FileFilter>& filters) {
    chooser.setWindowTitle(Text(title));
    // Comes before the filters because Qt wants this option in place before the chooser's other
    // properties are changed.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    const QStringList names = QtNameFilters(filters);
    chooser.setNameFilters(names);
    if (!names.isEmpty()) chooser.selectNameFilter(names.front());
}

// Runs the chooser until it closes. An empty vector means that the user cancelled, which the
// single-file callers turn into nullopt.
std::vector<std::string> Chosen(QFileDialog& chooser) {
    std::vector<std::string> paths;
    if (chooser.exec() != QDialog::Accepted) return paths;
    for (const QString& file : chooser.selectedFiles())
        paths.push_back(file.toStdString());
    return paths;
}

} // namespace

QStringList QtNameFilters(const std::vector<FileFilter>& filters) {
    QStringList names;
    // Matches just one parenthesised group at the very end, with the spaces around it: "Mail (old)
    // (*.eml)" loses "(*.eml)" and keeps "(old)". Qt reads a filter's patterns from the closing
    // parentheses, so ours must come last.
    static const QRegularExpression own_patterns(R"(\s*\([^()]*\)\s*$)");
    for (const FileFilter& filter : filters) {
        QString description = Text(filter.name).remove(own_patterns);
        names << description + " (" + Patterns(filter.pattern).join(' ') + ")";
    }
    return names;
}

QtDialogServices::QtDialogServices(QWidget* owner) : owner_(owner) {}

std::optional<std::string> QtDialogServices::OpenFile(const std::string& title,
                                                      const std::vector<FileFilter>& filters) {
    QFileDialog chooser(owner_);
    Prepare(chooser, title, filters);
    chooser.setFileMode(QFileDialog::ExistingFile);
    std::vector<std::string> paths = Chosen(chooser);
    if (paths.empty()) return std::nullopt;
    return paths.front();
}

std::vector<std::string> QtDialogServices::OpenFiles(const std::string& title,
                                                     const std::vector<FileFilter>& filters) {
    QFileDialog chooser(owner_);
    Prepare(chooser, title, filters);
    chooser.setFileMode(QFileDialog::ExistingFiles);
    return Chosen(chooser);
}

std::optional<std::string> QtDialogServices::SaveFile(const std::string& title,
                                                      const std::vector<FileFilter>& filters,
                                                      const std::string& proposed_name,
                                                      const std::string& default_extension) {
    QFileDialog chooser(owner_);
    Prepare(chooser, title, filters);
    // Qt's question before overwriting is on by default in this mode; it stays on because
    // DontConfirmOverwrite is not set.
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    if (!default_extension.empty()) chooser.setDefaultSuffix(Text(default_extension));
    if (!proposed_name.empty()) chooser.selectFile(Text(proposed_name));
    std::vector<std::string> paths = Chosen(chooser);
    if (paths.empty()) return std::nullopt;
    return paths.front();
}

MessageAnswer QtDialogServices::ShowMessage(const std::string& text, const std::string& caption,
                                            MessageIcon icon, MessageButtons buttons) {
    // Also the icon for a value that matches none of the cases.
    QMessageBox::Icon shown = QMessageBox::Information;
    switch (icon) {
    case MessageIcon::Information:
        shown = QMessageBox::Information;
        break;
    case MessageIcon::Warning:
        shown = QMessageBox::Warning;
        break;
    case MessageIcon::Error:
        shown = QMessageBox::Critical;
        break;
    case MessageIcon::Question:
        shown = QMessageBox::Question;
        break;
    }
    const bool three = buttons == MessageButtons::YesNoCancel;
    QMessageBox box(
        shown, Text(caption), Text(text),
        three ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel : QMessageBox::Ok, owner_);
    box.setEscapeButton(three ? QMessageBox::Cancel : QMessageBox::Ok);
    box.setDefaultButton(three ? QMessageBox::Yes : QMessageBox::Ok);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    case QMessageBox::Ok:
        return MessageAnswer::Ok;
    default:
        // Cancel has no case of its own and arrives here, like an answer that is none of the
        // buttons above.
        return three ? MessageAnswer::Cancel : MessageAnswer::Ok;
    }
}

void QtDialogServices::OpenWithDesktop(const std::string& path) {
    const QString file = Text(path);
    // fromLocalFile takes the text as a path: in "a#b.txt" the "#" stays part of the name instead
    // of starting a fragment.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(file))) return;
    QProcess::startDetached("xdg-open", {file});
}

} // namespace velm::dialogs::qt
