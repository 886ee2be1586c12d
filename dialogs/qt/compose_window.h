#pragma once
// The compose window: the To, Cc, Bcc and Subject boxes, the body box and the attachment list
// under a menu bar and a toolbar. It holds no logic of its own: what it shows comes from its
// presenter (ComposeDialogLogic), what the user does goes back to it, and the presenter says
// what follows. Every control's objectName is its id ("1000"), every command's its command id.

#include "compose_dialog_logic.h"

#include <QDialog>
#include <QPlainTextEdit>

#include <cstdint>
#include <memory>

class QAction;
class QLineEdit;
class QMenu;
class QMenuBar;
class QToolBar;
class QToolButton;
class QTimer;

namespace velm::dialogs::qt {

class AttachmentList;

// The body box: Enter and Tab are typed into it, Shift+Tab goes back to the Subject box,
// Alt+Backspace undoes.
class BodyEdit final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit BodyEdit(QWidget* parent = nullptr);

signals:
    void backTabPressed();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class ComposeWindow final : public QDialog {
    Q_OBJECT
public:
    // services answer the presenter's file choosers and message boxes; without them the window
    // uses the desktop's, modal over itself.
    ComposeWindow(ComposeDialogLogic& logic, DialogServices* services, QWidget* parent = nullptr);
    ~ComposeWindow() override;

    // The dialog's result once it has ended: 2 sent, 3 updated, 4 cancelled, or a failure.
    int32_t Outcome() const { return outcome_; }

    // The boxes' texts as Send and Close hand them over (body with LF line ends).
    ComposeBoxes Boxes() const;

    // Commands as the menu, the toolbar and the keyboard give them.
    void Send();
    void Close();
    void ImportFile();
    void AttachFile();
    void CycleImportance();
    void ChooseImportance(int32_t level);
    void SelectAll();
    // The Undo, Cut, Copy and Paste buttons' enabling, as the timer refreshes it.
    void RefreshToolbar();

    // Esc, and the dialog's rejection: Close.
    void reject() override;

private:
    void BuildMenus();
    void BuildToolbar();
    void BuildBoxes();
    void Fill();
    void AddEntries(std::size_t from);
    void ShowImportance();
    void PrepareEditMenu();
    void EditCommand(int id);
    void Follow(const ComposeOutcome& outcome);
    void End(int32_t result);
    // The edit box that has the focus, when one of the five has it.
    QWidget* FocusedBox() const;

    ComposeDialogLogic& logic_;
    std::unique_ptr<DialogServices> ownServices_;
    int32_t outcome_ = 4; // closed, until the dialog says otherwise
    bool ended_ = false;

    QMenuBar* menuBar_ = nullptr;
    QWidget* client_ = nullptr; // below the menu bar: the toolbar and the controls
    QToolBar* toolbar_ = nullptr;
    QAction* undoButton_ = nullptr;
    QAction* cutButton_ = nullptr;
    QAction* copyButton_ = nullptr;
    QAction* pasteButton_ = nullptr;
    QToolButton* importanceButton_ = nullptr;
    QMenu* importanceMenu_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QLineEdit* to_ = nullptr;
    QLineEdit* cc_ = nullptr;
    QLineEdit* bcc_ = nullptr;
    QLineEdit* subject_ = nullptr;
    BodyEdit* body_ = nullptr;
    AttachmentList* list_ = nullptr;
    QTimer* refresh_ = nullptr;
};

// The modal compose window over logic, placed under its owner; the dialog's result.
int32_t RunComposeWindow(ComposeDialogLogic& logic, int64_t parent_window);

} // namespace velm::dialogs::qt
