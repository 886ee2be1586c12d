/*
 * Shows attachments as a list of icons and turns double clicks, keys and a context menu into
 * commands for a compose or a view dialog. entries_ runs parallel to the list's items: AddEntry
 * appends to both and RemovePositions erases from both, so a row number indexes either. Opening,
 * attaching, saving and removing are announced as signals; selection and view are handled here.
 * Attaching and removing belong to the compose dialog, saving to the view dialog.
 */
#include "attachment_list.h"

#include "icons.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>

namespace velm::dialogs::qt {
namespace {

// The system's icon sizes of the large and the small views.
constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;

// The command number is stored as the action's data, from which contextMenuEvent reads it back for
// RunCommand.
QAction* AddItem(QMenu& menu, const QString& text, int command, bool enabled = true) {
    QAction* action = menu.addAction(text);
    action->setObjectName(QString::number(command));
    action->setData(command);
    action->setEnabled(enabled);
    return action;
}

} // namespace

AttachmentList::AttachmentList(ListDialog dialog, QWidget* parent)
    : QListWidget(parent), dialog_(dialog) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setTabKeyNavigation(false);
    SetView(ListView::LargeIcons);
    // A double click opens just the item under it, even when more are selected, while Enter and
    // the menu open the whole selection.
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { Open({static_cast<std::size_t>(row(item))}); });
}

void AttachmentList::AddEntry(const AttachmentEntry& entry, const QString& icon_name) {
    // Anything that is not a file, and a file without an icon name, gets the dialogs' own icon.
    const bool file = entry.kind == EntryKind::File && !icon_name.isEmpty();
    AddEntry(entry, file ? FileTypeIcon(icon_name) : OwnIcon("MsgDlgIcon"));
}

void AttachmentList::AddEntry(const AttachmentEntry& entry, const QIcon& icon) {
    // Each item carries its own icon in every size, so removing one never shifts another's.
    auto* item = new QListWidgetItem(icon, QString::fromStdString(entry.display_name));
    entries_.push_back(entry);
    addItem(item);
}

// Rows are walked upwards, so the result is ascending and front() is the first selected row.
std::vector<std::size_t> AttachmentList::SelectedPositions() const {
    std::vector<std::size_t> positions;
    for (int position = 0; position < count(); ++position) {
        if (item(position)->isSelected()) positions.push_back(static_cast<std::size_t>(position));
    }
    return positions;
}

void AttachmentList::SelectAllEntries() {
    for (int position = 0; position < count(); ++position)
        item(position)->setSelected(true);
}

void AttachmentList::RemovePositions(std::vector<std::size_t> positions) {
    // From the back, so that each position still names its item.
    std::sort(positions.begin(), positions.end(), std::greater<>());
    // A repeated position would hit the item that has just moved up: for {1, 3, 1} the second 1
    // would delete what was row 2. Sorted and made unique, the list is {3, 1}.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (const std::size_t position : positions) {
        if (position >= entries_.size()) continue;
        // takeItem hands the item over to the caller, so it has to be deleted here.
        delete takeItem(static_cast<int>(position));
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    }
}

void AttachmentList::SetView(ListView view) {
    // Kept so that ContextMenu can check the current view.
    view_ = view;
    // The view mode resets flow, wrapping and movement: it is set first.
    setViewMode(view == ListView::LargeIcons ? QListView::IconMode : QListView::ListMode);
    const int size = view == ListView::LargeIcons ? kLargeIcon : kSmallIcon;
    setIconSize({size, size});
    // ListMode by itself runs top to bottom without wrapping. Small icons therefore need the flow
    // set to rows, and the List view needs wrapping to continue in a new column.
    setFlow(view == ListView::List ? QListView::TopToBottom : QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust); // arranged again whenever the list changes size
    setMovement(QListView::Static);
    setWordWrap(view == ListView::LargeIcons);
}

void AttachmentList::SetTabTargets(QWidget* next, QWidget* previous) {
    tab_next_ = next;
    tab_previous_ = previous;
}

bool AttachmentList::focusNextPrevChild(bool next) {
    QWidget* target = next ? tab_next_.data() : tab_previous_.data();
    if (target != nullptr) target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true; // handled either way: without a target the focus stays here
}

void AttachmentList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Open(SelectedPositions());
        // Accepted even when nothing is selected, so that Enter does not travel on to the parent,
        // where a QDialog would press its default button.
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        // In the view dialog the key is swallowed without effect.
        if (dialog_ == ListDialog::Compose) Remove();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAllEntries();
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

// The menu is built anew on each call from the selection and view of that moment. The caller owns
// it and must let go of it before the list is destroyed, because the list is also its Qt parent.
std::unique_ptr<QMenu> AttachmentList::ContextMenu() {
    auto menu = std::make_unique<QMenu>(this);
    const std::vector<std::size_t> selected = SelectedPositions();
    const bool on_file = !selected.empty();
    const bool compose = dialog_ == ListDialog::Compose;
    menu->setObjectName(compose ? (on_file ? "CompDlg_OnFile" : "CompDlg_NotOnFile")
                                : (on_file ? "ViewDlg_OnFile" : "ViewDlg_NotOnFile"));
    if (on_file) AddItem(*menu, "Open", kListOpen);
    if (compose) {
        if (on_file) menu->addSeparator();
        AddItem(*menu, "Attach File...", kListAttachFile);
        if (on_file) AddItem(*menu, "Remove", kListRemove);
        menu->addSeparator();
    } else if (on_file) {
        // Saving takes one entry at a time, so the item stays visible but disabled for several
        // entries or for one that is not a file.
        const bool one_file =
            selected.size() == 1 && entries_[selected.front()].kind == EntryKind::File;
        AddItem(*menu, "Save As...", kListSaveAs, one_file);
        menu->addSeparator();
    }
    AddItem(*menu, "Select All", kListSelectAll, on_file || count() > 0);
    menu->addSeparator();

    QMenu* views = menu->addMenu("View");
    views->setObjectName("View");
    auto* group = new QActionGroup(views);
    group->setExclusive(true);
    for (const auto& [text, command, view] :
         {std::tuple{"Large Icons", kListLargeIcons, ListView::LargeIcons},
          std::tuple{"Small Icons", kListSmallIcons, ListView::SmallIcons},
          std::tuple{"List", kListList, ListView::List}}) {
        QAction* action = AddItem(*views, text, command);
        action->setCheckable(true);
        action->setChecked(view == view_);
        group->addAction(action);
    }
    return menu;
}

void AttachmentList::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu = ContextMenu();
    // The chosen command runs at once, before anything else can change the selection.
    if (QAction* chosen = menu->exec(event->globalPos()); chosen != nullptr) {
        RunCommand(chosen->data().toInt());
    }
    event->accept();
}

// The dialog kind is checked here again, so a command that the menu does not offer in this dialog
// has no effect when it is passed in directly.
void AttachmentList::RunCommand(int command) {
    switch (command) {
    case kListAttachFile:
        if (dialog_ == ListDialog::Compose) emit attachRequested();
        break;
    case kListSelectAll:
        SelectAllEntries();
        break;
    case kListLargeIcons:
        SetView(ListView::LargeIcons);
        break;
    case kListSmallIcons:
        SetView(ListView::SmallIcons);
        break;
    case kListList:
        SetView(ListView::List);
        break;
    case kListOpen:
        Open(SelectedPositions());
        break;
    case kListRemove:
        if (dialog_ == ListDialog::Compose) Remove();
        break;
    case kListSaveAs: {
        // Only the first selected entry is saved, whatever else is selected; the menu enables the
        // command for exactly one file.
        const std::vector<std::size_t> selected = SelectedPositions();
        if (dialog_ == ListDialog::View && !selected.empty() &&
            entries_[selected.front()].kind == EntryKind::File) {
            emit saveAsRequested(selected.front());
        }
        break;
    }
    default:
        break;
    }
}

void AttachmentList::Open(std::vector<std::size_t> positions) {
    // Receivers can count on at least one position, as an empty selection sends no signal.
    if (!positions.empty()) emit openRequested(positions);
}

void AttachmentList::Remove() {
    const std::vector<std::size_t> positions = SelectedPositions();
    if (positions.empty()) return;
    // The signal goes out before the rows are removed, because its positions refer to the list as
    // it still stands. A directly connected receiver can therefore use them on its own list in the
    // same order.
    emit removeRequested(positions);
    RemovePositions(positions);
}

} // namespace velm::dialogs::qt
