#pragma once
// The view dialog's window: the "ViewDlg" layout in Qt Widgets over a ViewDialogLogic. It holds
// no logic of its own: texts, enabling, results and saves all come from the presenter, and
// file choosers and the desktop's opener from the services.

#include <QDialog>

#include <cstdint>
#include <memory>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QTimer;
class QToolBar;

namespace velm::dialogs {
class DialogServices;
class ViewDialogLogic;
} // namespace velm::dialogs

namespace velm::dialogs::qt {

class AttachmentList;

class ViewWindow final : public QDialog {
    Q_OBJECT

public:
    // The window over logic; its controls are filled at once. owner (may be null) is the
    // widget it is a dialog of.
    ViewWindow(ViewDialogLogic& logic, DialogServices& services, QWidget* owner = nullptr);
    // The same with the desktop's own services (Qt's choosers over this window), which the
    // nested windows it opens have too, each over itself.
    explicit ViewWindow(ViewDialogLogic& logic, QWidget* owner = nullptr);
    ~ViewWindow() override;

    // Runs the command of a menu item or toolbar button (the ids of view_dialog_logic.h), as a
    // click on it would; a disabled one does nothing.
    void RunCommand(int32_t command);

    // Makes the window a dialog of the native window owner (0: none); nested dialogs get the
    // same owner.
    void PlaceUnder(int64_t owner);

    // The dialog's result once it has ended (5 to 8), 0 before.
    int32_t Outcome() const { return outcome_; }

    void reject() override; // Esc and the close box: closed (8)

private:
    void Build();
    void BuildMenuBar();
    void BuildToolBar(QWidget& client);
    QAction* AddMenuItem(QMenu* menu, const char* text, int32_t command);
    QAction* AddButton(int32_t command, const char* icon, const char* text, const char* tip);
    void FillBoxes();
    void FillList();

    // The focused one of the six text boxes, or null.
    QWidget* FocusedTextBox() const;
    bool FocusedBoxHasSelection() const;
    void RefreshCopy();
    void OnEditMenu();

    void Copy();
    void SelectAll();
    void OpenEntries(const std::vector<size_t>& positions);

    // Clean-up, then the end of the dialog with result.
    void Finish(int32_t result);

    ViewDialogLogic& logic_;
    std::unique_ptr<DialogServices> ownServices_; // set by the second constructor
    DialogServices* services_ = nullptr;
    int32_t outcome_ = 0;
    int64_t owner_ = 0; // the native id of the owner, which nested dialogs share
    QLineEdit* from_ = nullptr;
    QLineEdit* to_ = nullptr;
    QLineEdit* cc_ = nullptr;
    QLineEdit* date_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QPlainTextEdit* body_ = nullptr;
    AttachmentList* list_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QAction* copyItem_ = nullptr;
    QAction* copyButton_ = nullptr;
    QTimer* copyTimer_ = nullptr;
};

// The modal view dialog over logic under the owner parent_window (0 for none), with the
// module's services: its result (5 to 8). Declared for the module in windows.h.
int32_t RunViewWindow(ViewDialogLogic& logic, int64_t parent_window);

} // namespace velm::dialogs::qt
