/*
 * Builds the compose dialog in code, runs it modally, passes what the user does to the presenter
 * `logic_` and carries out the outcome that comes back. The constructor makes the menus, toolbar
 * and boxes, fills them, and then starts the timer that keeps the edit buttons in step with the
 * focused box. Send and Close read the boxes, ask the presenter and give its answer to Follow,
 * which starts the transfer, ends the dialog or moves the focus. End stores the result and leaves
 * the modal loop, and RunComposeWindow returns it.
 */
#include "compose_window.h"

#include "attachment_list.h"
#include "commands.h"
#include "dialog_services.h"
#include "host.h"
#include "icons.h"
#include "qt_dialog_services.h"
#include "window_behaviour.h"
#include "windows.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace velm::dialogs::qt {
namespace {

// Command ids of the menus and the toolbar (objectName of each action).
enum Command : int {
    // An edit command has one id for its button and another for its menu item. FindCommand
    // searches the whole window, so a shared id would return whichever action it met first.
    kSendButton = 1010,
    kAttachButton = 1011,
    kUndoButton = 1012,
    kCutButton = 1013,
    kCopyButton = 1014,
    kPasteButton = 1015,
    kImportanceButton = 1016,
    kMenuSend = 40002,
    kMenuClose = 40004,
    kMenuCut = 40005,
    kMenuCopy = 40006,
    kMenuPaste = 40007,
    kMenuSelectAll = 40008,
    kMenuUndo = 40009,
    kMenuLow = 40010,
    kMenuNormal = 40011,
    kMenuHigh = 40012,
    kMenuImportFile = 40020,
};

constexpr int kRefreshMs = 100; // the toolbar's refresh period

// The template's places, in dialog units: a quarter of the font's average character width
// across, an eighth of its height down.
struct Place {
    int x, y, width, height;
};
// The area below the menu bar, whose own height is added when the window is sized.
constexpr Place kClient = {0, 0, 305, 233};
// Row i of kLabels belongs to row i of kLines, 16 units apart, in the order of the `lines` table
// in BuildBoxes: To, Cc, Bcc, Subject.
constexpr Place kLabels[] = {{7, 20, 26, 13}, {7, 36, 26, 13}, {7, 52, 26, 13}, {7, 68, 26, 13}};
constexpr Place kLines[] = {
    {38, 20, 260, 13}, {38, 36, 260, 13}, {38, 52, 260, 13}, {38, 68, 260, 13}};
constexpr Place kBody = {7, 84, 291, 99};
constexpr Place kList = {7, 186, 291, 40};

// With an average character width of 8 pixels and a height of 16, both factors are 2, and kBody
// {7, 84, 291, 99} becomes {14, 168, 582, 198}.
QRect InPixels(const QFont& font, const Place& place) {
    const QFontMetricsF metrics(font);
    const double across = metrics.averageCharWidth() / 4.0;
    const double down = metrics.height() / 8.0;
    return QRect(qRound(place.x * across), qRound(place.y * down), qRound(place.width * across),
                 qRound(place.height * down));
}

// Indexed by the importance level, 0 to 2, as is kImportanceIcons.
const char* const kImportanceTips[] = {"Importance: Low", "Importance: Normal", "Importance: High"};
const char* const kImportanceIcons[] = {"LowImpIcon", "NormImpIcon", "HighImpIcon"};

QString Id(int id) {
    return QString::number(id);
}

// The length is passed along, so a zero byte inside the text does not cut it short.
QString FromText(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToText(const QString& text) {
    return text.toUtf8().toStdString();
}

// A null box fails both casts and gives false; HasSelection works the same way.
bool CanUndo(QWidget* box) {
    if (auto* line = qobject_cast<QLineEdit*>(box)) return line->isUndoAvailable();
    if (auto* text = qobject_cast<QPlainTextEdit*>(box)) return text->document()->isUndoAvailable();
    return false;
}

bool HasSelection(QWidget* box) {
    if (auto* line = qobject_cast<QLineEdit*>(box)) return line->hasSelectedText();
    if (auto* text = qobject_cast<QPlainTextEdit*>(box)) return text->textCursor().hasSelection();
    return false;
}

bool ClipboardHasText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->hasText();
}

// Sends one edit command to a box, a line or the body.
template <class LineCommand, class TextCommand>
void ToBox(QWidget* box, LineCommand line_command, TextCommand text_command) {
    // The class of the box decides which member function runs. At most one cast succeeds, and a
    // null box makes the call do nothing.
    if (auto* line = qobject_cast<QLineEdit*>(box)) (line->*line_command)();
    if (auto* text = qobject_cast<QPlainTextEdit*>(box)) (text->*text_command)();
}

} // namespace

BodyEdit::BodyEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(false); // Tab types a tab character
}

bool BodyEdit::event(QEvent* event) {
    // Shift+Tab reaches the widget as a focus key before keyPressEvent: it goes back to the
    // Subject box, and the tab it would type is swallowed.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backtab) {
        emit backTabPressed();
        return true;
    }
    return QPlainTextEdit::event(event);
}

// Both keys handled here return without calling the base class, so it does not act on them a
// second time.
void BodyEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Backspace && (event->modifiers() & Qt::AltModifier)) {
        undo();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// The presenter is held by reference and has to outlive the window.
ComposeWindow::ComposeWindow(ComposeDialogLogic& logic, DialogServices* services, QWidget* parent)
    : QDialog(parent), logic_(logic) {
    if (services == nullptr) {
        // Kept in ownServices_ so that the object handed to the presenter lives as long as the
        // window does.
        ownServices_ = std::make_unique<QtDialogServices>(this);
        services = ownServices_.get();
    }
    logic_.UseServices(*services);
    setObjectName(QStringLiteral("CompDlg"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // This adds to the flags, so it has to follow setWindowFlags, which replaces the whole set.
    if ((logic_.Options() & kComposeTopmost) != 0) setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowTitle(logic_.Caption() ? FromText(*logic_.Caption()) : QString());
    setWindowIcon(OwnIcon("MsgDlgIcon"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    client_ = new QWidget(this);
    outer->addWidget(client_);
    client_->setMinimumSize(0, 0);
    // The order counts: the layout needs menuBar_ from BuildMenus, BuildBoxes measures menuBar_
    // and toolbar_, and Fill writes into the finished boxes.
    BuildMenus();
    outer->setMenuBar(menuBar_);
    BuildToolbar();
    BuildBoxes();
    Fill();

    // One poll covers changes of focus, selection, undo history and clipboard. The first comes a
    // full period after the start, so until then the buttons keep the state they were made with.
    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &ComposeWindow::RefreshToolbar);
    refresh_->start();
    to_->setFocus();
}

ComposeWindow::~ComposeWindow() = default;

void ComposeWindow::BuildMenus() {
    menuBar_ = new QMenuBar(this);
    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    connect(AddMenuCommand(*file, kMenuSend, QStringLiteral("S&end")), &QAction::triggered, this,
            &ComposeWindow::Send);
    file->addSeparator();
    connect(AddMenuCommand(*file, kMenuImportFile, QStringLiteral("&Import File...")),
            &QAction::triggered, this, &ComposeWindow::ImportFile);
    file->addSeparator();
    // The texts after a tab are labels only: the boxes act on the keys themselves.
    connect(AddMenuCommand(*file, kMenuClose, QStringLiteral("&Close\tAlt+F4")),
            &QAction::triggered, this, &ComposeWindow::Close);

    editMenu_ = menuBar_->addMenu(QStringLiteral("&Edit"));
    // A null text stands for a separator. The enabled values are only a start: PrepareEditMenu
    // sets all but Select All anew each time the menu opens.
    const struct {
        int id;
        const char* text;
        bool enabled;
    } items[] = {{kMenuUndo, "&Undo\tCtrl+Z", true},
                 {0, nullptr, true},
                 {kMenuCut, "Cu&t\tCtrl+X", false},
                 {kMenuCopy, "&Copy\tCtrl+C", false},
                 {kMenuPaste, "&Paste\tCtrl+V", false},
                 {0, nullptr, true},
                 {kMenuSelectAll, "Select A&ll\tCtrl+A", true}};
    for (const auto& item : items) {
        if (item.text == nullptr) {
            editMenu_->addSeparator();
            continue;
        }
        QAction* action = AddMenuCommand(*editMenu_, item.id, QString::fromLatin1(item.text));
        action->setEnabled(item.enabled);
        // The lambda runs after this function has returned, so it takes a copy of the id and no
        // reference into the local table.
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { EditCommand(id); });
    }
    connect(editMenu_, &QMenu::aboutToShow, this, &ComposeWindow::PrepareEditMenu);
}

// Serves the Edit menu and the toolbar buttons alike. The box is looked up when the command runs,
// so it acts on the one focused at that moment; without one, the four ToBox commands do nothing.
void ComposeWindow::EditCommand(int id) {
    QWidget* box = FocusedBox();
    switch (id) {
    case kMenuUndo:
    case kUndoButton:
        ToBox(box, &QLineEdit::undo, &QPlainTextEdit::undo);
        break;
    case kMenuCut:
    case kCutButton:
        ToBox(box, &QLineEdit::cut, &QPlainTextEdit::cut);
        break;
    case kMenuCopy:
    case kCopyButton:
        ToBox(box, &QLineEdit::copy, &QPlainTextEdit::copy);
        break;
    case kMenuPaste:
    case kPasteButton:
        ToBox(box, &QLineEdit::paste, &QPlainTextEdit::paste);
        break;
    // Of the ids connected to this method, only kMenuSelectAll gets here.
    default:
        SelectAll();
        break;
    }
}

void ComposeWindow::BuildToolbar() {
    toolbar_ = new QToolBar(client_);
    toolbar_->setObjectName(Id(kComposeToolbar));
    toolbar_->setIconSize(QSize(16, 16));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);

    QAction* send = AddToolCommand(*toolbar_, kSendButton, QStringLiteral("Send"),
                                   OwnIcon("SendIcon"), QStringLiteral("Send"));
    connect(send, &QAction::triggered, this, &ComposeWindow::Send);
    // The one button with its text beside the icon.
    if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(send)))
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar_->addSeparator();

    const struct {
        int id;
        const char* icon;
        const char* tip;
        // The member that receives the new action, through which RefreshToolbar enables and
        // disables it later.
        QAction** slot;
    } edits[] = {{kUndoButton, "UndoIcon", "Undo", &undoButton_},
                 {kCutButton, "CutIcon", "Cut", &cutButton_},
                 {kCopyButton, "CopyIcon", "Copy", &copyButton_},
                 {kPasteButton, "PasteIcon", "Paste", &pasteButton_}};
    for (const auto& edit : edits) {
        QAction* action = AddToolCommand(*toolbar_, edit.id, QString::fromLatin1(edit.tip),
                                         OwnIcon(edit.icon), QString::fromLatin1(edit.tip));
        *edit.slot = action;
        const int id = edit.id;
        connect(action, &QAction::triggered, this, [this, id] { EditCommand(id); });
    }
    toolbar_->addSeparator();

    connect(AddToolCommand(*toolbar_, kAttachButton, QStringLiteral("Attach File"),
                           OwnIcon("AttachIcon"), QStringLiteral("Attach File")),
            &QAction::triggered, this, &ComposeWindow::AttachFile);
    toolbar_->addSeparator();

    importanceMenu_ = new QMenu(QStringLiteral("Importance"), this);
    // The group is exclusive by default, so checking one level unchecks the other.
    auto* levels = new QActionGroup(importanceMenu_);
    const struct {
        int id;
        const char* text;
    } choices[] = {{kMenuLow, "Low"}, {kMenuNormal, "Normal"}, {kMenuHigh, "High"}};
    // The loop index is also the level given to the presenter: 0 Low, 1 Normal, 2 High.
    for (int level = 0; level < 3; ++level) {
        QAction* choice = AddMenuCommand(*importanceMenu_, choices[level].id,
                                         QString::fromLatin1(choices[level].text));
        choice->setCheckable(true);
        levels->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, level] { ChooseImportance(level); });
    }
    // The radio mark is set on the current level each time the menu opens.
    connect(importanceMenu_, &QMenu::aboutToShow, this, [this] {
        // The actions lie in level order, so the level indexes them directly; one out of range
        // leaves the mark alone. setChecked does not emit triggered, so opening the menu chooses
        // nothing.
        const QList<QAction*> choices = importanceMenu_->actions();
        const int level = logic_.Importance();
        if (level >= 0 && level < choices.size()) choices[level]->setChecked(true);
    });
    importanceButton_ = new QToolButton(toolbar_);
    importanceButton_->setObjectName(Id(kImportanceButton));
    // In this mode the button itself emits clicked and moves to another level, while the arrow
    // beside it opens the menu.
    importanceButton_->setPopupMode(QToolButton::MenuButtonPopup);
    importanceButton_->setMenu(importanceMenu_);
    importanceButton_->setAutoRaise(true);
    connect(importanceButton_, &QToolButton::clicked, this, &ComposeWindow::CycleImportance);
    toolbar_->addWidget(importanceButton_);
    ShowImportance();
}

void ComposeWindow::BuildBoxes() {
    const QFont font = client_->font();
    const struct {
        int label_id;
        const char* label;
        int box_id;
        // The member to set once the box is made; the other methods reach the box through it.
        QLineEdit** box;
    } lines[] = {{1005, "To:", kComposeToBox, &to_},
                 {1006, "Cc:", kComposeCcBox, &cc_},
                 {1007, "Bcc:", kComposeBccBox, &bcc_},
                 {1008, "Subject:", kComposeSubjectBox, &subject_}};
    QLabel* first_label = nullptr;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        auto* label = new QLabel(QString::fromLatin1(lines[i].label), client_);
        label->setObjectName(Id(lines[i].label_id));
        // As wide as its text needs when the font is wider than the template's: it never
        // reaches the box beside it.
        QRect place = InPixels(font, kLabels[i]);
        place.setWidth(std::max(place.width(), label->sizeHint().width()));
        label->setGeometry(place);
        if (first_label == nullptr) first_label = label;
        auto* box = new QLineEdit(client_);
        box->setObjectName(Id(lines[i].box_id));
        box->setGeometry(InPixels(font, kLines[i]));
        SelectAllOnCtrlA(*box);
        *lines[i].box = box;
    }
    body_ = new BodyEdit(client_);
    body_->setObjectName(Id(kComposeBodyBox));
    body_->setGeometry(InPixels(font, kBody));
    connect(body_, &BodyEdit::backTabPressed, this, [this] { subject_->setFocus(); });

    list_ = new AttachmentList(ListDialog::Compose, client_);
    list_->setObjectName(Id(kComposeList));
    list_->setGeometry(InPixels(font, kList));
    // Tab leads from the list to the To box and Shift+Tab back to the body, which closes the ring
    // begun by the setTabOrder calls below.
    list_->SetTabTargets(to_, body_);
    connect(list_, &AttachmentList::openRequested, this,
            [this](const std::vector<std::size_t>& positions) { logic_.OpenEntries(positions); });
    // The connection is direct: the presenter has finished with these positions before the list
    // takes its items out and the later ones move up.
    connect(list_, &AttachmentList::removeRequested, this,
            [this](const std::vector<std::size_t>& positions) { logic_.RemoveEntries(positions); });
    connect(list_, &AttachmentList::attachRequested, this, &ComposeWindow::AttachFile);

    // The pairs run from front to back, each starting with the box that ended the one before.
    // setTabOrder depends on this sequence and gives a different chain in another.
    setTabOrder(to_, cc_);
    setTabOrder(cc_, bcc_);
    setTabOrder(bcc_, subject_);
    setTabOrder(subject_, body_);
    setTabOrder(body_, list_);

    const QRect client = InPixels(font, kClient);
    // The height comes from the size hint, so the toolbar must already hold its buttons.
    toolbar_->setGeometry(0, 0, client.width(), toolbar_->sizeHint().height());
    new ResizeRule(
        *client_,
        ResizeLayout{first_label, {to_, cc_, bcc_, subject_, body_}, body_, list_, toolbar_});
    // With both factors at 2 and a menu bar 22 pixels high, the client area is 610 by 466 and the
    // window 610 by 488.
    resize(client.width(), client.height() + menuBar_->sizeHint().height());
}

void ComposeWindow::Fill() {
    const ComposeBoxes& boxes = logic_.OpeningBoxes();
    to_->setText(FromText(boxes.to));
    cc_->setText(FromText(boxes.cc));
    bcc_->setText(FromText(boxes.bcc));
    subject_->setText(FromText(boxes.subject));
    body_->setPlainText(FromText(boxes.body));
    // Starting at 0 lists the entries the presenter already holds when the window opens.
    AddEntries(0);
    // Filling the boxes is no change by the user: only what follows counts.
    for (QLineEdit* box : {to_, cc_, bcc_, subject_})
        connect(box, &QLineEdit::textChanged, this, [this] { logic_.MarkModified(); });
    connect(body_, &QPlainTextEdit::textChanged, this, [this] { logic_.MarkModified(); });
}

// Appends items for the entries from index `from` on, so that row i of the list stays entry i of
// the presenter. With from = 2 and five entries, it adds 2, 3 and 4.
void ComposeWindow::AddEntries(std::size_t from) {
    for (std::size_t i = from; i < logic_.EntryCount(); ++i)
        list_->AddEntry(logic_.EntryAt(i), FromText(logic_.IconNameAt(i)));
}

void ComposeWindow::ShowImportance() {
    // The clamp keeps the index inside the two tables: a level of 5 shows as High, -1 as Low.
    const int level = std::clamp(logic_.Importance(), 0, 2);
    importanceButton_->setIcon(OwnIcon(kImportanceIcons[level]));
    // Set again with each change: the text follows the level.
    importanceButton_->setToolTip(QString::fromLatin1(kImportanceTips[level]));
}

ComposeBoxes ComposeWindow::Boxes() const {
    ComposeBoxes boxes;
    boxes.to = ToText(to_->text());
    boxes.cc = ToText(cc_->text());
    boxes.bcc = ToText(bcc_->text());
    boxes.subject = ToText(subject_->text());
    boxes.body = ToText(body_->toPlainText());
    return boxes;
}

// Focus anywhere else, such as in the attachment list or another window, gives null, which callers
// treat as having no box to work on.
QWidget* ComposeWindow::FocusedBox() const {
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* box : std::initializer_list<QWidget*>{to_, cc_, bcc_, subject_, body_})
        if (focus == box) return box;
    return nullptr;
}

void ComposeWindow::Send() {
    // Once End has run the result stands: a later command stops here and does not ask the
    // presenter again.
    if (ended_) return;
    Follow(logic_.Send(Boxes()));
}

void ComposeWindow::Close() {
    if (ended_) return;
    Follow(logic_.Close(Boxes()));
}

// Esc and the window's close button both arrive here through QDialog. The base reject() is not
// called, since it would hide the window even when the presenter answers StayOpen.
void ComposeWindow::reject() {
    Close();
}

// Transfer and End finish the dialog. StayOpen keeps it up and moves the focus to the control
// whose id is in outcome.focus.
void ComposeWindow::Follow(const ComposeOutcome& outcome) {
    switch (outcome.next) {
    case ComposeOutcome::Next::Transfer:
        // The transfer runs with the window hidden; only the progress callback is heard.
        refresh_->stop();
        // Hiding a dialog also tells exec() to return, but that takes effect only after this call
        // has unwound, when End has already stored the result.
        hide();
        // Whatever Transfer returns becomes the dialog's result, a failure included; the window is
        // not shown again for another try.
        End(logic_.Transfer());
        return;
    case ComposeOutcome::Next::End:
        End(outcome.result);
        return;
    case ComposeOutcome::Next::StayOpen:
        break;
    }
    if (outcome.focus == kComposeList) {
        list_->setFocus();
        // Cleared first, so that an entry of -1, or one past the end, leaves nothing selected.
        list_->clearSelection();
        if (outcome.entry >= 0 && outcome.entry < list_->count())
            list_->setCurrentRow(outcome.entry, QItemSelectionModel::ClearAndSelect);
        return;
    }
    // Controls carry their id as objectName, so the id alone finds the widget. One that matches
    // nothing leaves the focus where it is.
    QWidget* target = client_->findChild<QWidget*>(Id(outcome.focus));
    if (target == nullptr) return;
    // The whole content is selected along with the focus, so the next character typed replaces it.
    target->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(target)) line->selectAll();
    if (auto* text = qobject_cast<QPlainTextEdit*>(target)) text->selectAll();
}

// The result travels in outcome_ and not in the dialog code, which is Accepted for a cancel or a
// failure too. It is stored before done(), which lets exec() return.
void ComposeWindow::End(int32_t result) {
    outcome_ = result;
    ended_ = true;
    refresh_->stop();
    done(QDialog::Accepted);
}

void ComposeWindow::ImportFile() {
    // Without a text the body stays as it is. Otherwise the import replaces the whole body and
    // resets its undo history; textChanged is connected by now, so it also counts as a
    // modification.
    if (std::optional<std::string> text = logic_.ImportFile()) body_->setPlainText(FromText(*text));
}

void ComposeWindow::AttachFile() {
    // Counted before the presenter adds its new entries, to mark where they begin.
    const std::size_t before = logic_.EntryCount();
    if (logic_.AttachFiles() > 0) AddEntries(before);
}

void ComposeWindow::CycleImportance() {
    logic_.CycleImportance();
    ShowImportance();
}

void ComposeWindow::ChooseImportance(int32_t level) {
    // The button is redrawn only if the presenter returns true.
    if (logic_.ChooseImportance(level)) ShowImportance();
}

// Unlike the other edit commands, this one also works in the attachment list, which FocusedBox
// does not report and which is therefore tested separately.
void ComposeWindow::SelectAll() {
    if (QWidget* box = FocusedBox()) {
        ToBox(box, &QLineEdit::selectAll, &QPlainTextEdit::selectAll);
    } else if (QApplication::focusWidget() == list_) {
        list_->SelectAllEntries();
    }
}

// Runs ten times a second while the timer is on. Without a focused box all four buttons go grey;
// Cut and Copy need a selection, Paste a text on the clipboard.
void ComposeWindow::RefreshToolbar() {
    QWidget* box = FocusedBox();
    // A button is touched only when its state changes.
    const auto set = [](QAction* button, bool enabled) {
        if (button->isEnabled() != enabled) button->setEnabled(enabled);
    };
    set(undoButton_, box != nullptr && CanUndo(box));
    set(cutButton_, box != nullptr && HasSelection(box));
    set(copyButton_, box != nullptr && HasSelection(box));
    set(pasteButton_, box != nullptr && ClipboardHasText());
}

// Runs just before the menu appears, with the same conditions as the toolbar. The result of
// FindCommand is used at once, so these four ids must be among those added in BuildMenus.
void ComposeWindow::PrepareEditMenu() {
    QWidget* box = FocusedBox();
    FindCommand(*this, kMenuPaste)->setEnabled(box != nullptr && ClipboardHasText());
    FindCommand(*this, kMenuCut)->setEnabled(box != nullptr && HasSelection(box));
    FindCommand(*this, kMenuCopy)->setEnabled(box != nullptr && HasSelection(box));
    FindCommand(*this, kMenuUndo)->setEnabled(box != nullptr && CanUndo(box));
}

int32_t RunComposeWindow(ComposeDialogLogic& logic, int64_t parent_window) {
    ComposeWindow window(logic, nullptr);
    // The owner is set before exec() shows the window, as changing the parent of a visible widget
    // hides it.
    PlaceUnderOwner(window, parent_window);
    window.exec();
    // exec()'s own value is not used, as it does not tell one ending from another. Outcome() does,
    // and stays at 4 if End never ran.
    return window.Outcome();
}

} // namespace velm::dialogs::qt
