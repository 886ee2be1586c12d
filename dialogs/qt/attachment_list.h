#pragma once
// The attachment list at the bottom of both dialogs: one item per AttachmentEntry, its icon by
// file type (or the message icon), three views, a pop-up menu whose items depend on the dialog
// and the selection, and the keys of each dialog. The list only shows and asks: opening,
// removing, attaching and saving are done by the window's presenter, told through the signals.

#include "attachment_entry.h"

#include <QListWidget>
#include <QPointer>
#include <cstddef>
#include <memory>
#include <vector>

class QMenu;

namespace velm::dialogs::qt {

enum class ListDialog { Compose, View };
enum class ListView { LargeIcons, SmallIcons, List };

// The commands of the list's pop-up menus (each action's objectName is its decimal id).
enum ListCommand : int {
    kListAttachFile = 40013,
    kListSelectAll = 40014,
    kListLargeIcons = 40015,
    kListSmallIcons = 40016,
    kListList = 40017,
    kListOpen = 40018,
    kListRemove = 40019,
    kListSaveAs = 40021,
};

class AttachmentList : public QListWidget {
    Q_OBJECT

public:
    // Starts in the large-icon view, arranged automatically, selecting any number of items.
    explicit AttachmentList(ListDialog dialog, QWidget* parent = nullptr);

    // Appends an item showing the entry's display name. Its icon: the desktop's icon for
    // `icon_name` (the file's name: its title in the compose dialog, the display name in the
    // view dialog) for a file entry; "MsgDlgIcon" for a message or multipart entity, or when
    // `icon_name` is empty.
    void AddEntry(const AttachmentEntry& entry, const QString& icon_name);
    // The same with the icon given.
    void AddEntry(const AttachmentEntry& entry, const QIcon& icon);

    std::size_t EntryCount() const { return entries_.size(); }
    const AttachmentEntry& EntryAt(std::size_t position) const { return entries_.at(position); }
    // The positions of the selected items, in list order.
    std::vector<std::size_t> SelectedPositions() const;
    void SelectAllEntries();
    // Removes the items at `positions` (any order, each once); those behind close up, each
    // keeping its own icon.
    void RemovePositions(std::vector<std::size_t> positions);

    ListView View() const { return view_; }
    void SetView(ListView view);

    // Where Tab and Shift+Tab move the focus from the list; null keeps it in the list.
    void SetTabTargets(QWidget* next, QWidget* previous);

    // The pop-up menu for the selection as it is now ("CompDlg_NotOnFile", "CompDlg_OnFile",
    // "ViewDlg_NotOnFile" or "ViewDlg_OnFile" as its objectName), with its items enabled and
    // the view's radio mark set. A right click shows it and runs the chosen command at once.
    std::unique_ptr<QMenu> ContextMenu();
    // Runs one of the pop-ups' commands as if it was chosen.
    void RunCommand(int command);

signals:
    // Enter, a double click or "Open": the entries to open, in list order.
    void openRequested(const std::vector<std::size_t>& positions);
    // Delete or "Remove" (compose dialog): the entries about to go, in list order. The list
    // removes its items right after the signal returns.
    void removeRequested(const std::vector<std::size_t>& positions);
    // "Attach File..." (compose dialog).
    void attachRequested();
    // "Save As..." (view dialog): the one selected entry, a file.
    void saveAsRequested(std::size_t position);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void Open(std::vector<std::size_t> positions);
    void Remove();

    ListDialog dialog_;
    ListView view_ = ListView::LargeIcons;
    std::vector<AttachmentEntry> entries_; // in item order
    QPointer<QWidget> tab_next_, tab_previous_;
};

} // namespace velm::dialogs::qt
