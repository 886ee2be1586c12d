/*
 * Shows one message read-only in a dialog laid out from a fixed template, and turns what the user
 * does into calls on ViewDialogLogic. Build creates the controls and fills them from the logic.
 * Menu items, toolbar buttons and reject all lead to RunCommand, which either ends the dialog
 * through Finish or carries the command out on the focused control. outcome_ stays 0 while the
 * dialog is open; it blocks commands after the end and decides who calls CleanUp. Attached
 * messages open as nested windows of the same class, one after another.
 */
#include "view_window.h"

#include "attachment_list.h"
#include "commands.h"
#include "host.h"
#include "icons.h"
#include "qt_dialog_services.h"
#include "view_dialog_logic.h"
#include "window_behaviour.h"
#include "windows.h"

#include <velm/result.h>

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <string>

namespace velm::dialogs::qt {
namespace {

// The template "ViewDlg": its size and each control's place, in dialog units.
constexpr int kWidthUnits = 305;
constexpr int kHeightUnits = 233;
// Here y counts from the template's top, toolbar strip included; Units::Rect takes that strip off
// again. The From label at 20 thus lands 3 units below the real toolbar.
struct Place {
    int32_t id;
    int x, y, width, height;
};
constexpr Place kFromLabel{kViewFromLabel, 7, 20, 26, 13};
constexpr Place kFromBox{kViewFromBox, 38, 23, 260, 12};
constexpr Place kToLabel{kViewToLabel, 7, 31, 26, 13};
constexpr Place kToBox{kViewToBox, 38, 34, 260, 12};
constexpr Place kCcLabel{kViewCcLabel, 7, 42, 26, 13};
constexpr Place kCcBox{kViewCcBox, 38, 45, 260, 12};
constexpr Place kDateLabel{kViewDateLabel, 7, 53, 26, 13};
constexpr Place kDateBox{kViewDateBox, 38, 56, 260, 12};
constexpr Place kSubjectLabel{kViewSubjectLabel, 7, 64, 26, 13};
constexpr Place kSubjectBox{kViewSubjectBox, 38, 67, 260, 12};
constexpr Place kBodyBox{kViewBodyBox, 7, 79, 291, 104};
// The right and lower margins equal the left one: 7 + 291 leaves 7 of the 305 units across, and
// 186 + 40 leaves 7 of the 233 down.
constexpr Place kListPlace{kViewAttachmentList, 7, 186, 291, 40};
// The first control's top: the toolbar above it is given this much room in the template.
constexpr int kToolbarUnits = 17;

// The message's 8-bit text (UTF-8 here) with its CR LF line ends as Qt's LF.
QString Text(const std::string& text) {
    // The length is passed along, so a NUL byte inside the text does not cut it short. Bytes that
    // are not valid UTF-8 become replacement characters.
    QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

// Dialog units in pixels of a font: a quarter of its average character width across, an
// eighth of its height down; controls keep their places relative to each other with any font.
class Units {
public:
    Units(const QFont& font, int top) : metrics_(font), top_(top) {}
    // Multiplied before dividing, to lose less than a pixel: 7 units at an average width of 7 give
    // 49 / 4 = 12, while 7 / 4 first would give 7.
    int X(int units) const { return units * metrics_.averageCharWidth() / 4; }
    int Y(int units) const { return units * metrics_.height() / 8; }
    // With a character width of 8, a height of 16 and a toolbar of 30 pixels, kFromBox becomes x
    // 76, y 30 + 12 = 42, width 520 and height 24.
    QRect Rect(const Place& place) const {
        return {X(place.x), top_ + Y(place.y - kToolbarUnits), X(place.width), Y(place.height)};
    }

private:
    QFontMetrics metrics_;
    // The toolbar's real height in pixels, which takes the place of the template's kToolbarUnits.
    int top_;
};

} // namespace

// The window makes its own services, with itself as owner, so that choosers and messages are modal
// over it. OpenEntries later looks at ownServices_ to choose the constructor for nested windows.
ViewWindow::ViewWindow(ViewDialogLogic& logic, QWidget* owner) : QDialog(owner), logic_(logic) {
    ownServices_ = std::make_unique<QtDialogServices>(this);
    services_ = ownServices_.get();
    Build();
}

// The services stay the caller's and must outlive the window, which keeps just a pointer to them.
ViewWindow::ViewWindow(ViewDialogLogic& logic, DialogServices& services, QWidget* owner)
    : QDialog(owner), logic_(logic), services_(&services) {
    Build();
}

// The order matters: the toolbar must have its buttons before its height can place the controls,
// and the controls must exist before they are filled, focused or watched by the timer.
void ViewWindow::Build() {
    setObjectName(QStringLiteral("ViewDlg"));
    setWindowTitle(Text(logic_.Caption()));
    setWindowIcon(OwnIcon("MsgDlgIcon"));
    // Added to the present flags, because setWindowFlags replaces the whole set and would
    // otherwise drop those that make this a dialog.
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildMenuBar();
    layout->setMenuBar(menuBar_);
    auto* client = new QWidget(this);
    layout->addWidget(client);
    BuildToolBar(*client);

    const Units units(font(), toolbar_->sizeHint().height());
    // Gives a control its template id as object name, by which it can be found, and its place in
    // pixels within the client area.
    auto place = [&](QWidget* widget, const Place& at) {
        widget->setObjectName(QString::number(at.id));
        widget->setGeometry(units.Rect(at));
    };
    // Made in the template's order, which is also the order Tab walks.
    const struct {
        const Place& label;
        const char* text;
        const Place& box;
        // Points at the member that receives the row's box; FillBoxes and FocusedTextBox read
        // those members later.
        QLineEdit** edit;
    } rows[] = {
        {kFromLabel, "From:", kFromBox, &from_},
        {kToLabel, "To:", kToBox, &to_},
        {kCcLabel, "Cc:", kCcBox, &cc_},
        {kDateLabel, "Date:", kDateBox, &date_},
        {kSubjectLabel, "Subject:", kSubjectBox, &subject_},
    };
    // A font wider than the template's could cut "Subject:": the labels then get the width
    // their texts need and the boxes move right by as much.
    int shift = 0;
    for (const auto& row : rows)
        shift =
            std::max(shift, QFontMetrics(font()).horizontalAdvance(QString::fromUtf8(row.text)) -
                                units.X(row.label.width));
    QLabel* toLabel = nullptr;
    for (const auto& row : rows) {
        auto* label = new QLabel(QString::fromUtf8(row.text), client);
        place(label, row.label);
        label->resize(label->width() + shift, label->height());
        // Compared by address: the row holds a reference to the constant itself, so just the To
        // row matches.
        if (&row.label == &kToLabel) toLabel = label;
        auto* box = new QLineEdit(client);
        place(box, row.box);
        // The box gives up on its left what the label gained, and its right edge stays. With a
        // shift of 7, a box at 66 that is 455 wide moves to 73 and becomes 448 wide; both end at
        // 521.
        box->setGeometry(box->x() + shift, box->y(), box->width() - shift, box->height());
        box->setReadOnly(true);
        box->setFrame(false);
        // Read-only boxes look read-only: the window's colour behind their text.
        QPalette palette = box->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        box->setPalette(palette);
        SelectAllOnCtrlA(*box);
        *row.edit = box;
    }
    body_ = new QPlainTextEdit(client);
    place(body_, kBodyBox);
    body_->setReadOnly(true);
    // Must follow setReadOnly, which sets the interaction flags itself. The keyboard flag lets the
    // user select text with the keys as well.
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_ = new AttachmentList(ListDialog::View, client);
    place(list_, kListPlace);
    list_->SetTabTargets(nullptr, nullptr); // Tab stays in the list

    new ResizeRule(*client,
                   {toLabel, {from_, to_, cc_, date_, subject_, body_}, body_, list_, toolbar_});
    // Rect adds the toolbar's height and takes kToolbarUnits off, so y is the client's full
    // height: 216 units below the toolbar. The menu bar is added because resize covers the whole
    // dialog.
    const int clientHeight = units.Rect({0, 0, kHeightUnits, 0, 0}).y();
    resize(units.X(kWidthUnits), clientHeight + menuBar_->sizeHint().height());

    FillBoxes();
    FillList();
    body_->setFocus();

    copyTimer_ = new QTimer(this);
    // Focus and selection can change in six boxes, and no signal for that is connected here, so
    // the Copy button is brought up to date by asking ten times a second.
    copyTimer_->setInterval(100);
    connect(copyTimer_, &QTimer::timeout, this, &ViewWindow::RefreshCopy);
    copyTimer_->start();
}

ViewWindow::~ViewWindow() {
    // An outcome other than 0 means that Finish has already cleaned up. This covers a window
    // destroyed without having ended through a command.
    if (outcome_ == 0) logic_.CleanUp();
}

// The enabled state is asked of the logic once, while building; of the menu items just copyItem_
// is updated later, in OnEditMenu.
QAction* ViewWindow::AddMenuItem(QMenu* menu, const char* text, int32_t command) {
    QAction* item = AddMenuCommand(*menu, command, QString::fromUtf8(text));
    item->setEnabled(logic_.IsEnabled(command));
    connect(item, &QAction::triggered, this, [this, command] { RunCommand(command); });
    return item;
}

void ViewWindow::BuildMenuBar() {
    menuBar_ = new QMenuBar(this);
    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    AddMenuItem(file, "Save As...", kViewMenuSaveAs);
    file->addSeparator();
    AddMenuItem(file, "&Close\tAlt+F4", kViewMenuClose);

    editMenu_ = menuBar_->addMenu(QStringLiteral("&Edit"));
    AddMenuItem(editMenu_, "&Undo\tCtrl+Z", kViewMenuUndo);
    editMenu_->addSeparator();
    AddMenuItem(editMenu_, "Cu&t\tCtrl+X", kViewMenuCut);
    copyItem_ = AddMenuItem(editMenu_, "&Copy\tCtrl+C", kViewMenuCopy);
    AddMenuItem(editMenu_, "&Paste\tCtrl+V", kViewMenuPaste);
    editMenu_->addSeparator();
    AddMenuItem(editMenu_, "Select A&ll\tCtrl+A", kViewMenuSelectAll);
    connect(editMenu_, &QMenu::aboutToShow, this, &ViewWindow::OnEditMenu);

    QMenu* actions = menuBar_->addMenu(QStringLiteral("&Actions"));
    AddMenuItem(actions, "&Reply\tCtrl+R", kViewMenuReply);
    AddMenuItem(actions, "Reply to A&ll\tCtrl+Shift+R", kViewMenuReplyAll);
    AddMenuItem(actions, "&Forward\tCtrl+F", kViewMenuForward);
}

// toolbar_ must exist already. An icon name that OwnIcon does not know gives a button without a
// picture, not an error.
QAction* ViewWindow::AddButton(int32_t command, const char* icon, const char* text,
                               const char* tip) {
    QAction* button = AddToolCommand(*toolbar_, command, QString::fromUtf8(text), OwnIcon(icon),
                                     QString::fromUtf8(tip));
    button->setEnabled(logic_.IsEnabled(command));
    connect(button, &QAction::triggered, this, [this, command] { RunCommand(command); });
    return button;
}

void ViewWindow::BuildToolBar(QWidget& client) {
    toolbar_ = new QToolBar(&client);
    toolbar_->setObjectName(QString::number(kViewToolbar));
    toolbar_->setIconSize(QSize(16, 16));
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar_->setFloatable(false);
    toolbar_->setMovable(false);
    // Copy acts on the text box that has the focus, so the toolbar must not take it away.
    toolbar_->setFocusPolicy(Qt::NoFocus);
    AddButton(kViewButtonReply, "ReplyIcon", "Reply", "Reply");
    AddButton(kViewButtonReplyAll, "ReplyAllIcon", "Reply to All", "Reply to All");
    AddButton(kViewButtonForward, "ForwardIcon", "Forward", "Forward");
    toolbar_->addSeparator();
    AddButton(kViewButtonUndo, "UndoIcon", "", "Undo");
    AddButton(kViewButtonCut, "CutIcon", "", "Cut");
    copyButton_ = AddButton(kViewButtonCopy, "CopyIcon", "", "Copy");
    AddButton(kViewButtonPaste, "PasteIcon", "", "Paste");
    // No layout manages the toolbar, so it gets its size here, once all buttons are in it.
    toolbar_->resize(toolbar_->sizeHint());
}

void ViewWindow::FillBoxes() {
    const ViewBoxes& boxes = logic_.Boxes();
    from_->setText(Text(boxes.from));
    to_->setText(Text(boxes.to));
    cc_->setText(Text(boxes.cc));
    date_->setText(Text(boxes.date));
    subject_->setText(Text(boxes.subject));
    body_->setPlainText(Text(boxes.body));
    // setText leaves the cursor at the end, and a long address list would show its tail; at 0 it
    // shows its beginning.
    for (QLineEdit* box : {from_, to_, cc_, date_, subject_})
        box->setCursorPosition(0);
}

void ViewWindow::FillList() {
    // Added in the logic's own order, because the positions that the list reports go back to the
    // logic unchanged as entry positions.
    for (const AttachmentEntry& entry : logic_.Entries()) {
        // A file by the type its listed name says; messages and multiparts with our icon.
        AttachmentEntry shown = entry;
        shown.display_name = Text(entry.display_name).toStdString();
        list_->AddEntry(shown, Text(entry.display_name));
    }
    connect(list_, &AttachmentList::openRequested, this,
            [this](const std::vector<size_t>& positions) { OpenEntries(positions); });
    connect(list_, &AttachmentList::saveAsRequested, this,
            [this](size_t position) { logic_.SaveAttachment({position}, *services_); });
}

QWidget* ViewWindow::FocusedTextBox() const {
    // This is the window's own focus widget, which stays the same while a menu is open or another
    // window is active, so menu commands still find their box. With the focus in the attachment
    // list the result is null.
    QWidget* focused = focusWidget();
    const QWidget* boxes[] = {from_, to_, cc_, date_, subject_, body_};
    for (const QWidget* box : boxes)
        if (focused == box) return focused;
    return nullptr;
}

bool ViewWindow::FocusedBoxHasSelection() const {
    QWidget* box = FocusedTextBox();
    if (box == nullptr) return false;
    if (box == body_) return body_->textCursor().hasSelection();
    // The cast holds because FocusedTextBox returns, apart from body_, just the five QLineEdits. A
    // box of another class added there needs its own branch here and in Copy and SelectAll.
    return static_cast<QLineEdit*>(box)->hasSelectedText();
}

void ViewWindow::RefreshCopy() {
    const bool enabled = FocusedBoxHasSelection();
    if (copyButton_->isEnabled() != enabled) copyButton_->setEnabled(enabled);
}

// The menu item needs no timer: its state matters when the menu opens, and aboutToShow comes just
// before that.
void ViewWindow::OnEditMenu() {
    copyItem_->setEnabled(FocusedBoxHasSelection());
}

void ViewWindow::RunCommand(int32_t command) {
    // Once an outcome is set, late commands do nothing, so the dialog cannot finish twice.
    if (outcome_ != 0) return;
    // The logic decides first: a result other than 0 ends the dialog, and such a command never
    // reaches the switch below.
    if (const int32_t result = logic_.ResultOf(command); result != 0) {
        Finish(result);
        return;
    }
    switch (command) {
    case kViewMenuSaveAs:
        logic_.SaveMessageAs(*services_);
        break;
    case kViewMenuCopy:
    case kViewButtonCopy:
        Copy();
        break;
    case kViewMenuSelectAll:
        SelectAll();
        break;
    default: // Undo, Cut and Paste never do anything here
        break;
    }
}

void ViewWindow::Copy() {
    QWidget* box = FocusedTextBox();
    if (box == body_) {
        body_->copy();
    } else if (box != nullptr) {
        static_cast<QLineEdit*>(box)->copy();
    }
}

void ViewWindow::SelectAll() {
    QWidget* box = FocusedTextBox();
    if (box == body_) {
        body_->selectAll();
    } else if (box != nullptr) {
        static_cast<QLineEdit*>(box)->selectAll();
    } else if (focusWidget() == list_) {
        // The list has no part in Copy, but it does take Select All.
        list_->SelectAllEntries();
    }
}

void ViewWindow::OpenEntries(const std::vector<size_t>& positions) {
    for (size_t position : positions) {
        // Declared before the window so that it is destroyed after it: the window refers to this
        // logic and may still call its CleanUp while being destroyed. A null result means that
        // there is no window to show for the entry, and the loop goes on.
        std::unique_ptr<ViewDialogLogic> nested = logic_.OpenEntry(position, *services_);
        if (!nested) continue;
        // The nested dialog belongs to this one's owner, as this one does; its result is not
        // used, and this one goes on after it.
        const std::unique_ptr<ViewWindow> window =
            ownServices_ ? std::make_unique<ViewWindow>(*nested, parentWidget())
                         : std::make_unique<ViewWindow>(*nested, *services_, parentWidget());
        // A Qt parent was already passed to the constructor. Without one the owner is known just
        // by its native id, which has to be applied separately.
        if (parentWidget() == nullptr) window->PlaceUnder(owner_);
        // Blocks until the nested window is closed, so several chosen messages appear one at a
        // time.
        window->exec();
    }
}

// Call this before exec. The id is remembered so that OpenEntries can give nested windows the same
// owner.
void ViewWindow::PlaceUnder(int64_t owner) {
    owner_ = owner;
    PlaceUnderOwner(*this, owner);
}

// Esc and the window's close box arrive here through QDialog. Going through RunCommand gives them
// the same clean-up as other endings; the dialog stays open if ResultOf returns 0 for kViewCancel.
void ViewWindow::reject() {
    RunCommand(kViewCancel);
}

void ViewWindow::Finish(int32_t result) {
    copyTimer_->stop();
    // Set before CleanUp and done, so that a command or reject arriving during the closing is
    // ignored and the destructor does not clean up again.
    outcome_ = result;
    logic_.CleanUp();
    done(result);
}

// Replaces the weak definition in module.cpp when linked in. ShowView has called PrepareHost by
// then, so the application exists and the owner id is checked. The result comes from Outcome, not
// from exec, and an outcome of 0 counts as closed.
int32_t RunViewWindow(ViewDialogLogic& logic, int64_t parent_window) {
    ViewWindow window(logic);
    window.PlaceUnder(parent_window);
    window.exec();
    return window.Outcome() != 0 ? window.Outcome() : EML_VIEWDLG_CLOSED;
}

} // namespace velm::dialogs::qt
