#include "compose_window.h"

#include "dialog_services.h"
#include "host.h"
#include "windows.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace velm::dialogs::qt {
namespace {

// Command ids of the menus and the toolbar (objectName of each action).
enum Command : int {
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
    kListAttach = 40013,
    kListSelectAll = 40014,
    kListLargeIcons = 40015,
    kListSmallIcons = 40016,
    kListList = 40017,
    kListOpen = 40018,
    kListRemove = 40019,
    kMenuImportFile = 40020,
};

// The template's size, 305 by 233 dialog units, in pixels of its 8-point font.
constexpr int kWindowWidth = 458;
constexpr int kWindowHeight = 379;
constexpr int kMargin = 10;     // the left edge of the "To:" label, kept on every side
constexpr int kListHeight = 65; // 40 dialog units
constexpr int kRefreshMs = 100; // the toolbar's refresh period

const char* const kImportanceTips[] = {"Importance: Low", "Importance: Normal", "Importance: High"};
const char* const kImportanceIcons[] = {"LowImpIcon", "NormImpIcon", "HighImpIcon"};

QString Id(int id) {
    return QString::number(id);
}

QString FromText(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToText(const QString& text) {
    return text.toUtf8().toStdString();
}

// One of the dialogs' icons by its resource name; a toolkit icon stands in when the picture
// is not in the module.
QIcon NamedIcon(const char* name) {
    QIcon icon(QStringLiteral(":/velm/icons/%1.png").arg(QLatin1String(name)));
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) return icon;
    const QString n = QLatin1String(name);
    QStyle* style = QApplication::style();
    if (n == "SendIcon") return style->standardIcon(QStyle::SP_ArrowRight);
    if (n == "AttachIcon") return style->standardIcon(QStyle::SP_FileIcon);
    if (n == "UndoIcon") return style->standardIcon(QStyle::SP_ArrowBack);
    if (n == "MsgDlgIcon") return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    if (n == "HighImpIcon") return style->standardIcon(QStyle::SP_MessageBoxWarning);
    if (n == "LowImpIcon") return style->standardIcon(QStyle::SP_ArrowDown);
    return style->standardIcon(QStyle::SP_FileDialogListView);
}

// The desktop's icon for a file of that name, looked up by the name alone.
QIcon FileIcon(const std::string& name) {
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(FromText(name), QMimeDatabase::MatchExtension);
    const QIcon fallback = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
}

// File choosers, message boxes and the desktop's opener, for a window.
class WindowServices final : public DialogServices {
public:
    void SetOwner(QWidget* owner) { owner_ = owner; }

    std::optional<std::string> OpenFile(const std::string& title,
                                        const std::vector<FileFilter>& filters) override {
        const QString chosen =
            QFileDialog::getOpenFileName(owner_, FromText(title), QString(), Filters(filters));
        if (chosen.isEmpty()) return std::nullopt;
        return ToText(chosen);
    }
    std::vector<std::string> OpenFiles(const std::string& title,
                                       const std::vector<FileFilter>& filters) override {
        std::vector<std::string> chosen;
        for (const QString& path :
             QFileDialog::getOpenFileNames(owner_, FromText(title), QString(), Filters(filters)))
            chosen.push_back(ToText(path));
        return chosen;
    }
    std::optional<std::string> SaveFile(const std::string& title,
                                        const std::vector<FileFilter>& filters,
                                        const std::string& proposed_name,
                                        const std::string&) override {
        const QString chosen = QFileDialog::getSaveFileName(
            owner_, FromText(title), FromText(proposed_name), Filters(filters));
        if (chosen.isEmpty()) return std::nullopt;
        return ToText(chosen);
    }
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons) override {
        QMessageBox box(IconOf(icon), FromText(caption), FromText(text),
                        buttons == MessageButtons::Ok
                            ? QMessageBox::Ok
                            : QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                        owner_);
        switch (box.exec()) {
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        case QMessageBox::Ok:
            return MessageAnswer::Ok;
        default:
            return MessageAnswer::Cancel;
        }
    }
    void OpenWithDesktop(const std::string& path) override {
        QDesktopServices::openUrl(QUrl::fromLocalFile(FromText(path)));
    }

private:
    // "All Files (*.*)" with "*": the name up to its parenthesis, and the pattern given.
    static QString Filters(const std::vector<FileFilter>& filters) {
        QStringList list;
        for (const FileFilter& filter : filters) {
            QString name = FromText(filter.name);
            const qsizetype open = name.indexOf('(');
            if (open >= 0) name = name.left(open).trimmed();
            list << QStringLiteral("%1 (%2)").arg(name, FromText(filter.pattern));
        }
        return list.join(QStringLiteral(";;"));
    }
    static QMessageBox::Icon IconOf(MessageIcon icon) {
        switch (icon) {
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Information:
            break;
        }
        return QMessageBox::Information;
    }

    QWidget* owner_ = nullptr;
};

QAction* NewAction(QObject* owner, int id, const QString& text) {
    auto* action = new QAction(text, owner);
    action->setObjectName(Id(id));
    return action;
}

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

ComposeWindow::ComposeWindow(ComposeDialogLogic& logic, DialogServices& services, QWidget* parent)
    : QDialog(parent), logic_(logic), services_(services) {
    logic_.UseServices(services_);
    setObjectName(QStringLiteral("CompDlg"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    if ((logic_.Options() & kComposeTopmost) != 0) setWindowFlag(Qt::WindowStaysOnTopHint);
    setSizeGripEnabled(true);
    setWindowTitle(logic_.Caption() ? FromText(*logic_.Caption()) : QString());
    setWindowIcon(NamedIcon("MsgDlgIcon"));
    resize(kWindowWidth, kWindowHeight);

    BuildMenus();
    BuildToolbar();
    BuildBoxes();
    Fill();

    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &ComposeWindow::RefreshToolbar);
    refresh_->start();
    to_->setFocus();
}

ComposeWindow::~ComposeWindow() = default;

void ComposeWindow::BuildMenus() {
    auto* bar = new QMenuBar(this);
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    QAction* send = NewAction(this, kMenuSend, QStringLiteral("S&end"));
    connect(send, &QAction::triggered, this, &ComposeWindow::Send);
    file->addAction(send);
    file->addSeparator();
    QAction* import = NewAction(this, kMenuImportFile, QStringLiteral("&Import File..."));
    connect(import, &QAction::triggered, this, &ComposeWindow::ImportFile);
    file->addAction(import);
    file->addSeparator();
    // The texts after a tab are labels only: the boxes act on the keys themselves.
    QAction* close = NewAction(this, kMenuClose, QStringLiteral("&Close\tAlt+F4"));
    connect(close, &QAction::triggered, this, &ComposeWindow::Close);
    file->addAction(close);

    editMenu_ = bar->addMenu(QStringLiteral("&Edit"));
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
        QAction* action = NewAction(this, item.id, QString::fromLatin1(item.text));
        action->setEnabled(item.enabled);
        editMenu_->addAction(action);
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] {
            QWidget* box = FocusedBox();
            switch (id) {
            case kMenuUndo:
                ToBox(box, &QLineEdit::undo, &QPlainTextEdit::undo);
                break;
            case kMenuCut:
                ToBox(box, &QLineEdit::cut, &QPlainTextEdit::cut);
                break;
            case kMenuCopy:
                ToBox(box, &QLineEdit::copy, &QPlainTextEdit::copy);
                break;
            case kMenuPaste:
                ToBox(box, &QLineEdit::paste, &QPlainTextEdit::paste);
                break;
            default:
                SelectAll();
                break;
            }
        });
    }
    connect(editMenu_, &QMenu::aboutToShow, this, &ComposeWindow::PrepareEditMenu);
    menuBar_ = bar;
}

void ComposeWindow::BuildToolbar() {
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(Id(kComposeToolbar));
    toolbar_->setIconSize(QSize(16, 16));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);

    QAction* send = NewAction(this, kSendButton, QStringLiteral("Send"));
    send->setIcon(NamedIcon("SendIcon"));
    send->setToolTip(QStringLiteral("Send"));
    connect(send, &QAction::triggered, this, &ComposeWindow::Send);
    toolbar_->addAction(send);
    if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(send)))
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar_->addSeparator();

    const struct {
        int id;
        const char* icon;
        const char* tip;
        QAction** slot;
    } edits[] = {{kUndoButton, "UndoIcon", "Undo", &undoButton_},
                 {kCutButton, "CutIcon", "Cut", &cutButton_},
                 {kCopyButton, "CopyIcon", "Copy", &copyButton_},
                 {kPasteButton, "PasteIcon", "Paste", &pasteButton_}};
    for (const auto& edit : edits) {
        QAction* action = NewAction(this, edit.id, QString::fromLatin1(edit.tip));
        action->setIcon(NamedIcon(edit.icon));
        action->setToolTip(QString::fromLatin1(edit.tip));
        toolbar_->addAction(action);
        *edit.slot = action;
        const int id = edit.id;
        connect(action, &QAction::triggered, this, [this, id] {
            QWidget* box = FocusedBox();
            switch (id) {
            case kUndoButton:
                ToBox(box, &QLineEdit::undo, &QPlainTextEdit::undo);
                break;
            case kCutButton:
                ToBox(box, &QLineEdit::cut, &QPlainTextEdit::cut);
                break;
            case kCopyButton:
                ToBox(box, &QLineEdit::copy, &QPlainTextEdit::copy);
                break;
            default:
                ToBox(box, &QLineEdit::paste, &QPlainTextEdit::paste);
                break;
            }
        });
    }
    toolbar_->addSeparator();

    QAction* attach = NewAction(this, kAttachButton, QStringLiteral("Attach File"));
    attach->setIcon(NamedIcon("AttachIcon"));
    attach->setToolTip(QStringLiteral("Attach File"));
    connect(attach, &QAction::triggered, this, &ComposeWindow::AttachFile);
    toolbar_->addAction(attach);
    toolbar_->addSeparator();

    importanceMenu_ = new QMenu(QStringLiteral("Importance"), this);
    auto* levels = new QActionGroup(importanceMenu_);
    const struct {
        int id;
        const char* text;
    } choices[] = {{kMenuLow, "Low"}, {kMenuNormal, "Normal"}, {kMenuHigh, "High"}};
    for (int level = 0; level < 3; ++level) {
        QAction* choice =
            NewAction(importanceMenu_, choices[level].id, QString::fromLatin1(choices[level].text));
        choice->setCheckable(true);
        levels->addAction(choice);
        importanceMenu_->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, level] { ChooseImportance(level); });
    }
    connect(importanceMenu_, &QMenu::aboutToShow, this, [this] {
        const QList<QAction*> choices = importanceMenu_->actions();
        const int level = logic_.Importance();
        if (level >= 0 && level < choices.size()) choices[level]->setChecked(true);
    });
    importanceButton_ = new QToolButton(toolbar_);
    importanceButton_->setObjectName(Id(kImportanceButton));
    importanceButton_->setPopupMode(QToolButton::MenuButtonPopup);
    importanceButton_->setMenu(importanceMenu_);
    importanceButton_->setAutoRaise(true);
    connect(importanceButton_, &QToolButton::clicked, this, &ComposeWindow::CycleImportance);
    toolbar_->addWidget(importanceButton_);
    ShowImportance();
}

void ComposeWindow::BuildBoxes() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->setMenuBar(menuBar_);
    outer->addWidget(toolbar_);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(kMargin, kMargin / 2, kMargin, kMargin);
    grid->setColumnStretch(1, 1);
    outer->addLayout(grid, 1);

    const struct {
        int label_id;
        const char* label;
        int box_id;
        QLineEdit** box;
    } lines[] = {{1005, "To:", kComposeToBox, &to_},
                 {1006, "Cc:", kComposeCcBox, &cc_},
                 {1007, "Bcc:", kComposeBccBox, &bcc_},
                 {1008, "Subject:", kComposeSubjectBox, &subject_}};
    int row = 0;
    for (const auto& line : lines) {
        auto* label = new QLabel(QString::fromLatin1(line.label), this);
        label->setObjectName(Id(line.label_id));
        auto* box = new QLineEdit(this);
        box->setObjectName(Id(line.box_id));
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
        *line.box = box;
        ++row;
    }
    body_ = new BodyEdit(this);
    body_->setObjectName(Id(kComposeBodyBox));
    body_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    connect(body_, &BodyEdit::backTabPressed, this, [this] { subject_->setFocus(); });
    grid->addWidget(body_, row++, 0, 1, 2);
    grid->setRowStretch(row - 1, 1);

    list_ = new QListWidget(this);
    list_->setObjectName(Id(kComposeList));
    list_->setViewMode(QListView::IconMode);
    list_->setResizeMode(QListView::Adjust); // arranged again as the window changes
    list_->setMovement(QListView::Static);
    list_->setIconSize(QSize(32, 32));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setFixedHeight(kListHeight);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->installEventFilter(this);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const std::size_t position[] = {static_cast<std::size_t>(list_->row(item))};
        logic_.OpenEntries(position);
    });
    connect(list_, &QListWidget::customContextMenuRequested, this, &ComposeWindow::ShowListMenu);
    grid->addWidget(list_, row, 0, 1, 2);

    setTabOrder(to_, cc_);
    setTabOrder(cc_, bcc_);
    setTabOrder(bcc_, subject_);
    setTabOrder(subject_, body_);
    setTabOrder(body_, list_);
}

void ComposeWindow::Fill() {
    const ComposeBoxes& boxes = logic_.OpeningBoxes();
    to_->setText(FromText(boxes.to));
    cc_->setText(FromText(boxes.cc));
    bcc_->setText(FromText(boxes.bcc));
    subject_->setText(FromText(boxes.subject));
    body_->setPlainText(FromText(boxes.body));
    AddEntries(0);
    // Filling the boxes is no change by the user: only what follows counts.
    for (QLineEdit* box : {to_, cc_, bcc_, subject_})
        connect(box, &QLineEdit::textChanged, this, [this] { logic_.MarkModified(); });
    connect(body_, &QPlainTextEdit::textChanged, this, [this] { logic_.MarkModified(); });
}

void ComposeWindow::AddEntries(std::size_t from) {
    for (std::size_t i = from; i < logic_.EntryCount(); ++i) {
        const AttachmentEntry& entry = logic_.EntryAt(i);
        const QIcon icon = entry.kind == EntryKind::File ? FileIcon(logic_.IconNameAt(i))
                                                         : NamedIcon("MsgDlgIcon");
        auto* item = new QListWidgetItem(icon, FromText(entry.display_name), list_);
        item->setToolTip(item->text());
    }
}

void ComposeWindow::ShowImportance() {
    const int level = std::clamp(logic_.Importance(), 0, 2);
    importanceButton_->setIcon(NamedIcon(kImportanceIcons[level]));
    // Asked for each time: the text follows the level.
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

QWidget* ComposeWindow::FocusedBox() const {
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* box : std::initializer_list<QWidget*>{to_, cc_, bcc_, subject_, body_})
        if (focus == box) return box;
    return nullptr;
}

void ComposeWindow::Send() {
    if (ended_) return;
    Follow(logic_.Send(Boxes()));
}

void ComposeWindow::Close() {
    if (ended_) return;
    Follow(logic_.Close(Boxes()));
}

void ComposeWindow::reject() {
    Close();
}

void ComposeWindow::Follow(const ComposeOutcome& outcome) {
    switch (outcome.next) {
    case ComposeOutcome::Next::Transfer:
        // The transfer runs with the window hidden; only the progress callback is heard.
        refresh_->stop();
        hide();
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
        list_->clearSelection();
        if (outcome.entry >= 0 && outcome.entry < list_->count()) {
            list_->setCurrentRow(outcome.entry, QItemSelectionModel::ClearAndSelect);
        }
        return;
    }
    QWidget* target = findChild<QWidget*>(Id(outcome.focus));
    if (target == nullptr) return;
    target->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(target)) line->selectAll();
    if (auto* text = qobject_cast<QPlainTextEdit*>(target)) text->selectAll();
}

void ComposeWindow::End(int32_t result) {
    outcome_ = result;
    ended_ = true;
    refresh_->stop();
    done(QDialog::Accepted);
}

void ComposeWindow::ImportFile() {
    if (std::optional<std::string> text = logic_.ImportFile()) body_->setPlainText(FromText(*text));
}

void ComposeWindow::AttachFile() {
    const std::size_t before = logic_.EntryCount();
    if (logic_.AttachFiles() > 0) AddEntries(before);
}

void ComposeWindow::CycleImportance() {
    logic_.CycleImportance();
    ShowImportance();
}

void ComposeWindow::ChooseImportance(int32_t level) {
    if (logic_.ChooseImportance(level)) ShowImportance();
}

void ComposeWindow::RemoveSelectedEntries() {
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        rows.push_back(static_cast<std::size_t>(index.row()));
    if (rows.empty()) return;
    std::sort(rows.begin(), rows.end());
    logic_.RemoveEntries(rows);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        delete list_->takeItem(static_cast<int>(*it));
}

void ComposeWindow::OpenSelectedEntries() {
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        rows.push_back(static_cast<std::size_t>(index.row()));
    std::sort(rows.begin(), rows.end());
    if (!rows.empty()) logic_.OpenEntries(rows);
}

void ComposeWindow::SelectAll() {
    QWidget* focus = QApplication::focusWidget();
    if (QWidget* box = FocusedBox()) {
        ToBox(box, &QLineEdit::selectAll, &QPlainTextEdit::selectAll);
    } else if (focus == list_) {
        list_->selectAll();
    }
}

void ComposeWindow::RefreshToolbar() {
    QWidget* box = FocusedBox();
    const auto set = [](QAction* button, bool enabled) {
        if (button->isEnabled() != enabled) button->setEnabled(enabled);
    };
    set(undoButton_, box != nullptr && CanUndo(box));
    set(cutButton_, box != nullptr && HasSelection(box));
    set(copyButton_, box != nullptr && HasSelection(box));
    set(pasteButton_, box != nullptr && ClipboardHasText());
}

void ComposeWindow::PrepareEditMenu() {
    QWidget* box = FocusedBox();
    const auto item = [this](int id) { return findChild<QAction*>(Id(id)); };
    item(kMenuPaste)->setEnabled(box != nullptr && ClipboardHasText());
    item(kMenuCut)->setEnabled(box != nullptr && HasSelection(box));
    item(kMenuCopy)->setEnabled(box != nullptr && HasSelection(box));
    item(kMenuUndo)->setEnabled(box != nullptr && CanUndo(box));
}

void ComposeWindow::ShowListMenu(const QPoint& at) {
    QMenu menu(this);
    const bool on_file = !list_->selectionModel()->selectedRows().isEmpty();
    QAction* open = nullptr;
    QAction* remove = nullptr;
    if (on_file) {
        open = menu.addAction(QStringLiteral("Open"));
        open->setObjectName(Id(kListOpen));
        menu.addSeparator();
    }
    QAction* attach = menu.addAction(QStringLiteral("Attach File..."));
    attach->setObjectName(Id(kListAttach));
    if (on_file) {
        remove = menu.addAction(QStringLiteral("Remove"));
        remove->setObjectName(Id(kListRemove));
    }
    menu.addSeparator();
    QAction* select_all = menu.addAction(QStringLiteral("Select All"));
    select_all->setObjectName(Id(kListSelectAll));
    select_all->setEnabled(list_->count() > 0);
    menu.addSeparator();
    QMenu* view = menu.addMenu(QStringLiteral("View"));
    auto* views = new QActionGroup(view);
    const struct {
        int id;
        const char* text;
    } modes[] = {
        {kListLargeIcons, "Large Icons"}, {kListSmallIcons, "Small Icons"}, {kListList, "List"}};
    const int current = list_->viewMode() == QListView::ListMode ? 2
                        : list_->iconSize().width() <= 16        ? 1
                                                                 : 0;
    QAction* mode_actions[3];
    for (int i = 0; i < 3; ++i) {
        mode_actions[i] = view->addAction(QString::fromLatin1(modes[i].text));
        mode_actions[i]->setObjectName(Id(modes[i].id));
        mode_actions[i]->setCheckable(true);
        mode_actions[i]->setChecked(i == current);
        views->addAction(mode_actions[i]);
    }

    QAction* chosen = menu.exec(list_->viewport()->mapToGlobal(at));
    if (chosen == nullptr) return;
    if (chosen == open)
        OpenSelectedEntries();
    else if (chosen == attach)
        AttachFile();
    else if (chosen == remove)
        RemoveSelectedEntries();
    else if (chosen == select_all)
        list_->selectAll();
    else if (chosen == mode_actions[0] || chosen == mode_actions[1]) {
        list_->setViewMode(QListView::IconMode);
        list_->setIconSize(chosen == mode_actions[0] ? QSize(32, 32) : QSize(16, 16));
        list_->setFlow(QListView::LeftToRight);
        list_->setWrapping(true);
    } else if (chosen == mode_actions[2]) {
        list_->setViewMode(QListView::ListMode);
        list_->setIconSize(QSize(16, 16));
        list_->setFlow(QListView::TopToBottom);
        list_->setWrapping(true);
    }
}

bool ComposeWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OpenSelectedEntries();
            return true;
        case Qt::Key_Delete:
            RemoveSelectedEntries();
            return true;
        case Qt::Key_Tab:
            to_->setFocus();
            return true;
        case Qt::Key_Backtab:
            body_->setFocus();
            return true;
        default:
            break;
        }
        if (key->matches(QKeySequence::SelectAll)) {
            list_->selectAll();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

int32_t RunComposeWindow(ComposeDialogLogic& logic, int64_t parent_window) {
    WindowServices services;
    ComposeWindow window(logic, services);
    services.SetOwner(&window);
    PlaceUnderOwner(window, parent_window);
    window.exec();
    return window.Outcome();
}

} // namespace velm::dialogs::qt
