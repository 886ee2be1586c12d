/*
 * Drives the attachment list widget with entries, selections, keys, clicks and commands, and
 * checks its signals, pop-up menu and views. The fixture fills a list and selects positions in it;
 * after Watch it also gathers the positions that the open and remove signals carry, for comparison
 * with the selection. One widget serves both dialogs, and the ListDialog value given at
 * construction decides what it allows. The visible items and the stored entries run in parallel,
 * so the same position must mean the same attachment in both, also after a removal.
 */
#include "attachment_list.h"
#include "icons.h"
#include "modal.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velm::dialogs::qt {
namespace {

using Positions = std::vector<std::size_t>;

// Only a file gets a temporary path, as messages and entities have none. The tests here look at
// neither the path nor the index, so the values just fill their places.
AttachmentEntry Entry(EntryKind kind, std::string name) {
    return {kind, -1, std::move(name),
            kind == EntryKind::File ? std::optional<std::string>("/t") : std::nullopt};
}

// QIcon has no equality of its own, so icons are compared as pixels drawn at 32 by 32. Two icons
// with the same picture count as equal.
QImage ImageOf(const QIcon& icon) {
    return icon.pixmap(32, 32).toImage();
}

class AttachmentListTest : public testing::Test {
protected:
    // The display name is also passed as the name by which the icon is looked up.
    void Fill(AttachmentList& list, const std::vector<AttachmentEntry>& entries) {
        for (const AttachmentEntry& entry : entries)
            list.AddEntry(entry, QString::fromStdString(entry.display_name));
    }
    void Select(AttachmentList& list, const Positions& positions) {
        // setSelected adds to what is already selected, so the old selection has to go first.
        // Positions are selected in the order given, which lets a test pass {2, 0} and expect {0,
        // 2} back.
        list.clearSelection();
        for (std::size_t p : positions)
            list.item(static_cast<int>(p))->setSelected(true);
    }
    std::vector<Positions> opened_, removed_;
    void Watch(AttachmentList& list) {
        // The lambdas write to the fixture, and the connections last as long as the list. A
        // watched list must therefore be destroyed before the fixture, as a local of the test body
        // is.
        QObject::connect(&list, &AttachmentList::openRequested,
                         [this](const Positions& p) { opened_.push_back(p); });
        QObject::connect(&list, &AttachmentList::removeRequested,
                         [this](const Positions& p) { removed_.push_back(p); });
    }
};

TEST_F(AttachmentListTest, StartsWithLargeIconsArrangedAutomatically) {
    AttachmentList list(ListDialog::View);
    EXPECT_EQ(list.View(), ListView::LargeIcons);
    EXPECT_EQ(list.viewMode(), QListView::IconMode);
    EXPECT_EQ(list.iconSize(), QSize(32, 32));
    EXPECT_EQ(list.resizeMode(), QListView::Adjust);
    EXPECT_EQ(list.movement(), QListView::Static);
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(AttachmentListTest, ItemsShowTheirNamesWithTheIconOfTheirKind) {
    AttachmentList list(ListDialog::View);
    list.AddEntry(Entry(EntryKind::File, "report.pdf"), QString("report.pdf"));
    list.AddEntry(Entry(EntryKind::Message, "Lunch"), QString("Lunch"));
    list.AddEntry(Entry(EntryKind::Entity, "Part"), QString("Part"));
    list.AddEntry(Entry(EntryKind::File, "x/y:z.txt"), QString());
    ASSERT_EQ(list.count(), 4);
    ASSERT_EQ(list.EntryCount(), 4u);
    EXPECT_EQ(list.item(0)->text(), "report.pdf");
    EXPECT_EQ(list.item(3)->text(), "x/y:z.txt");
    EXPECT_EQ(list.EntryAt(1).kind, EntryKind::Message);
    // Messages and entities share one icon. An ordinary file must differ from it, yet a file with
    // an empty lookup name falls back to it.
    const QImage message = ImageOf(OwnIcon("MsgDlgIcon"));
    EXPECT_FALSE(list.item(0)->icon().isNull());
    EXPECT_NE(ImageOf(list.item(0)->icon()), message);
    EXPECT_EQ(ImageOf(list.item(1)->icon()), message);
    EXPECT_EQ(ImageOf(list.item(2)->icon()), message);
    EXPECT_EQ(ImageOf(list.item(3)->icon()), message) << "a file without a name to look up";
}

TEST_F(AttachmentListTest, RemovingTheFirstOfThreeLeavesTwoWithTheirOwnIcons) {
    AttachmentList list(ListDialog::Compose);
    // Each entry is named after its icon, so once the first is gone position p must show icons[p +
    // 1] as text, entry and picture alike. The picture check catches a list that moves the names
    // up but not the icons.
    const char* icons[] = {"SendIcon", "CutIcon", "CopyIcon"};
    for (const char* icon : icons)
        list.AddEntry(Entry(EntryKind::File, icon), OwnIcon(icon));
    list.RemovePositions({0});
    ASSERT_EQ(list.count(), 2);
    ASSERT_EQ(list.EntryCount(), 2u);
    for (int position = 0; position < 2; ++position) {
        SCOPED_TRACE(position);
        EXPECT_EQ(list.item(position)->text(), icons[position + 1]);
        EXPECT_EQ(list.EntryAt(position).display_name, icons[position + 1]);
        EXPECT_EQ(ImageOf(list.item(position)->icon()), ImageOf(OwnIcon(icons[position + 1])));
    }
}

TEST_F(AttachmentListTest, RemovingSeveralClosesUpInOrder) {
    AttachmentList list(ListDialog::Compose);
    Fill(list,
         {Entry(EntryKind::File, "a"), Entry(EntryKind::File, "b"), Entry(EntryKind::File, "c"),
          Entry(EntryKind::File, "d"), Entry(EntryKind::File, "e")});
    // The positions are unsorted, 3 comes twice and 9 is past the end; only "a" and "d" may go.
    // Removing from the top down without dropping the duplicate would take "e" as well, and from
    // the bottom up the removal of 0 would first move "e" to position 3.
    list.RemovePositions({3, 0, 3, 9});
    ASSERT_EQ(list.EntryCount(), 3u);
    EXPECT_EQ(list.EntryAt(0).display_name, "b");
    EXPECT_EQ(list.EntryAt(1).display_name, "c");
    EXPECT_EQ(list.EntryAt(2).display_name, "e");
}

TEST_F(AttachmentListTest, SelectedPositionsComeInListOrder) {
    AttachmentList list(ListDialog::View);
    Fill(list,
         {Entry(EntryKind::File, "a"), Entry(EntryKind::File, "b"), Entry(EntryKind::File, "c")});
    // Selected from the back, so the result shows list order and not the order of selection.
    list.item(2)->setSelected(true);
    list.item(0)->setSelected(true);
    EXPECT_EQ(list.SelectedPositions(), (Positions{0, 2}));
    list.SelectAllEntries();
    EXPECT_EQ(list.SelectedPositions(), (Positions{0, 1, 2}));
}

TEST_F(AttachmentListTest, KeysOfEachDialog) {
    struct Case {
        const char* name;
        ListDialog dialog;
        int key;
        Qt::KeyboardModifiers modifiers;
        Positions selected;
        std::vector<Positions> opened, removed;
        Positions selected_after;
        std::size_t left;
    };
    // The remove signal carries the positions as they were before the removal: {0, 2} of three is
    // reported, then one entry is left and nothing is selected. In the view dialog the same key
    // sends no signal and leaves the selection alone.
    const Case cases[] = {
        {"Enter opens every selected one in order",
         ListDialog::View,
         Qt::Key_Return,
         {},
         {2, 0},
         {{0, 2}},
         {},
         {0, 2},
         3},
        {"keypad Enter too",
         ListDialog::Compose,
         Qt::Key_Enter,
         Qt::KeypadModifier,
         {1},
         {{1}},
         {},
         {1},
         3},
        {"Enter without a selection opens nothing",
         ListDialog::View,
         Qt::Key_Return,
         {},
         {},
         {},
         {},
         {},
         3},
        {"Delete removes the selected ones (compose)",
         ListDialog::Compose,
         Qt::Key_Delete,
         {},
         {0, 2},
         {},
         {{0, 2}},
         {},
         1},
        {"Delete does nothing in the view dialog",
         ListDialog::View,
         Qt::Key_Delete,
         {},
         {0},
         {},
         {},
         {0},
         3},
        {"Ctrl+A selects all",
         ListDialog::View,
         Qt::Key_A,
         Qt::ControlModifier,
         {1},
         {},
         {},
         {0, 1, 2},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives through all the cases, so without this the {0, 2} opened in the first
        // would still be there in the second.
        opened_.clear();
        removed_.clear();
        AttachmentList list(c.dialog);
        Watch(list);
        Fill(list, {Entry(EntryKind::File, "a"), Entry(EntryKind::Message, "b"),
                    Entry(EntryKind::File, "c")});
        Select(list, c.selected);
        QTest::keyClick(&list, static_cast<Qt::Key>(c.key), c.modifiers);
        EXPECT_EQ(opened_, c.opened);
        EXPECT_EQ(removed_, c.removed);
        EXPECT_EQ(list.SelectedPositions(), c.selected_after);
        EXPECT_EQ(list.EntryCount(), c.left);
    }
}

TEST_F(AttachmentListTest, ADoubleClickOpensThatEntry) {
    AttachmentList list(ListDialog::View);
    Watch(list);
    Fill(list, {Entry(EntryKind::File, "a"), Entry(EntryKind::File, "b")});
    list.resize(300, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // An item has its final place only once the window is sized and shown. The rectangle is in
    // viewport coordinates, which is why the clicks go to the viewport and not to the list.
    const QPoint centre = list.visualItemRect(list.item(1)).center();
    // A double click is a click and a second press on the same item.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, centre);
    // One opening in all: the single click before the double click must not open anything.
    EXPECT_EQ(opened_, (std::vector<Positions>{{1}}));
}

TEST_F(AttachmentListTest, TabAndShiftTabGoWhereTheDialogSays) {
    QWidget window;
    QLineEdit to(&window), body(&window);
    AttachmentList compose(ListDialog::Compose, &window), view(ListDialog::View, &window);
    // Only the compose list gets targets, the first for Tab and the second for Shift+Tab. The view
    // list has none and must keep the focus for both keys.
    compose.SetTabTargets(&to, &body);
    window.show();
    window.activateWindow();
    // A widget reports focus only while its window is active, so the checks below would fail
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    compose.setFocus();
    QTest::keyClick(&compose, Qt::Key_Tab);
    EXPECT_TRUE(to.hasFocus());
    compose.setFocus();
    // Qt delivers Shift+Tab as a key of its own, Backtab, with Shift held down.
    QTest::keyClick(&compose, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(body.hasFocus());

    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_TRUE(view.hasFocus());
    QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(view.hasFocus());
}

// A menu as a list of (objectName, enabled) with "-" for separators.
std::vector<std::pair<std::string, bool>> MenuItems(const QMenu& menu) {
    std::vector<std::pair<std::string, bool>> items;
    for (const QAction* action : menu.actions()) {
        // Separators are always written as enabled, so the expected tables do not depend on their
        // real state. A sub-menu is written as "View" whatever its object name is.
        if (action->isSeparator()) {
            items.emplace_back("-", true);
        } else if (action->menu() != nullptr) {
            items.emplace_back("View", action->isEnabled());
        } else {
            items.emplace_back(action->objectName().toStdString(), action->isEnabled());
        }
    }
    return items;
}

TEST_F(AttachmentListTest, ThePopUpDependsOnTheDialogAndTheSelection) {
    using Items = std::vector<std::pair<std::string, bool>>;
    const std::vector<AttachmentEntry> three = {
        Entry(EntryKind::File, "a"), Entry(EntryKind::Message, "m"), Entry(EntryKind::File, "b")};
    struct Case {
        const char* name;
        ListDialog dialog;
        std::vector<AttachmentEntry> entries;
        Positions selected;
        const char* popup;
        Items items;
    };
    // In these cases 40014 is disabled only when the list is empty. In the view dialog 40021 is
    // enabled for one selected file, but neither for a message nor for two files.
    const Case cases[] = {
        {"compose, empty list",
         ListDialog::Compose,
         {},
         {},
         "CompDlg_NotOnFile",
         {{"40013", true}, {"-", true}, {"40014", false}, {"-", true}, {"View", true}}},
        {"compose, nothing selected",
         ListDialog::Compose,
         three,
         {},
         "CompDlg_NotOnFile",
         {{"40013", true}, {"-", true}, {"40014", true}, {"-", true}, {"View", true}}},
        {"compose, a selection",
         ListDialog::Compose,
         three,
         {1},
         "CompDlg_OnFile",
         {{"40018", true},
          {"-", true},
          {"40013", true},
          {"40019", true},
          {"-", true},
          {"40014", true},
          {"-", true},
          {"View", true}}},
        {"view, empty list",
         ListDialog::View,
         {},
         {},
         "ViewDlg_NotOnFile",
         {{"40014", false}, {"-", true}, {"View", true}}},
        {"view, nothing selected",
         ListDialog::View,
         three,
         {},
         "ViewDlg_NotOnFile",
         {{"40014", true}, {"-", true}, {"View", true}}},
        {"view, one file",
         ListDialog::View,
         three,
         {2},
         "ViewDlg_OnFile",
         {{"40018", true},
          {"40021", true},
          {"-", true},
          {"40014", true},
          {"-", true},
          {"View", true}}},
        {"view, one message",
         ListDialog::View,
         three,
         {1},
         "ViewDlg_OnFile",
         {{"40018", true},
          {"40021", false},
          {"-", true},
          {"40014", true},
          {"-", true},
          {"View", true}}},
        {"view, two files",
         ListDialog::View,
         three,
         {0, 2},
         "ViewDlg_OnFile",
         {{"40018", true},
          {"40021", false},
          {"-", true},
          {"40014", true},
          {"-", true},
          {"View", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttachmentList list(c.dialog);
        Fill(list, c.entries);
        Select(list, c.selected);
        // No pointer position is passed, so the selection alone decides between the menu for a
        // file and the one for empty space.
        const auto menu = list.ContextMenu();
        EXPECT_EQ(menu->objectName().toStdString(), c.popup);
        EXPECT_EQ(MenuItems(*menu), c.items);
    }
}

TEST_F(AttachmentListTest, TheViewSubMenuMarksTheCurrentViewAndSwitchesIt) {
    struct Case {
        int command;
        ListView view;
        QListView::ViewMode mode;
        QListView::Flow flow;
        int icon;
    };
    // Small icons and the plain list share mode and icon size and differ only in flow. Large icons
    // come last because a new list starts with them; by then the list is in another view, so the
    // command has something to change.
    const Case cases[] = {
        {kListSmallIcons, ListView::SmallIcons, QListView::ListMode, QListView::LeftToRight, 16},
        {kListList, ListView::List, QListView::ListMode, QListView::TopToBottom, 16},
        {kListLargeIcons, ListView::LargeIcons, QListView::IconMode, QListView::LeftToRight, 32},
    };
    AttachmentList list(ListDialog::Compose);
    Fill(list, {Entry(EntryKind::File, "a")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        list.RunCommand(c.command);
        EXPECT_EQ(list.View(), c.view);
        EXPECT_EQ(list.viewMode(), c.mode);
        EXPECT_EQ(list.flow(), c.flow);
        EXPECT_EQ(list.iconSize(), QSize(c.icon, c.icon));
        // Qt's default movement for icon mode is Free, so the list itself has to see to it that
        // items stay put after a switch.
        EXPECT_EQ(list.movement(), QListView::Static) << "items are never dragged about";
        const auto menu = list.ContextMenu();
        const QMenu* views = menu->findChild<QMenu*>("View");
        ASSERT_NE(views, nullptr);
        // Compares both ways: the action of the current view must be checked, and the others must
        // not be.
        for (const QAction* action : views->actions()) {
            EXPECT_EQ(action->isChecked(), action->data().toInt() == c.command)
                << action->text().toStdString();
        }
    }
}

TEST_F(AttachmentListTest, CommandsAskTheWindowForWhatTheyDo) {
    AttachmentList compose(ListDialog::Compose), view(ListDialog::View);
    int attach = 0;
    std::vector<std::size_t> saved;
    QObject::connect(&compose, &AttachmentList::attachRequested, [&] { ++attach; });
    QObject::connect(&view, &AttachmentList::attachRequested, [&] { ++attach; });
    QObject::connect(&view, &AttachmentList::saveAsRequested,
                     [&](std::size_t p) { saved.push_back(p); });
    QObject::connect(&compose, &AttachmentList::saveAsRequested,
                     [&](std::size_t p) { saved.push_back(p); });
    Watch(compose);
    for (AttachmentList* list : {&compose, &view}) {
        Fill(*list, {Entry(EntryKind::Message, "m"), Entry(EntryKind::File, "a"),
                     Entry(EntryKind::File, "b")});
    }

    compose.RunCommand(kListAttachFile);
    view.RunCommand(kListAttachFile);
    // Both lists were told to attach and both signals are counted, so a count of 1 means that the
    // view list stayed silent.
    EXPECT_EQ(attach, 1);

    Select(compose, {2, 1});
    compose.RunCommand(kListOpen);
    // Position 2 was selected before 1, yet the signal carries them in list order.
    EXPECT_EQ(opened_, (std::vector<Positions>{{1, 2}}));
    compose.RunCommand(kListRemove);
    EXPECT_EQ(removed_, (std::vector<Positions>{{1, 2}}));
    EXPECT_EQ(compose.EntryCount(), 1u);

    Select(view, {1});
    // The view list ignores the command, so its three entries stay and position 1 is still the
    // file "a" for the save that follows.
    view.RunCommand(kListRemove);
    EXPECT_EQ(view.EntryCount(), 3u);
    view.RunCommand(kListSaveAs);
    Select(view, {0});
    view.RunCommand(kListSaveAs); // a message is not saved from here
    // After the removal above, the compose list has only the message left, at position 0. Both
    // lists write to saved, so its single 1 is the file chosen in the view list.
    Select(compose, {0});
    compose.RunCommand(kListSaveAs);
    EXPECT_EQ(saved, (std::vector<std::size_t>{1}));
}

TEST_F(AttachmentListTest, ARightClickRunsTheChosenCommandAtOnce) {
    AttachmentList list(ListDialog::View);
    Fill(list, {Entry(EntryKind::File, "a"), Entry(EntryKind::File, "b")});
    list.resize(300, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    std::string shown;
    // The reaction is set up before the right click is sent. The selection is checked straight
    // after sendEvent, with no wait, so the menu has to be shown, answered and its command run
    // within that one call.
    test::WhenPopup([&](QWidget& popup) {
        auto& menu = static_cast<QMenu&>(popup);
        shown = menu.objectName().toStdString();
        for (QAction* action : menu.actions()) {
            if (action->data().toInt() == kListSelectAll) menu.setActiveAction(action);
        }
        QTest::keyClick(&menu, Qt::Key_Return);
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, {5, 5}, list.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(list.viewport(), &click);
    // Nothing is selected and the made-up event presses no mouse button, so the menu for no
    // selection comes up. Its Select All command then leaves both positions selected.
    EXPECT_EQ(shown, "ViewDlg_NotOnFile");
    EXPECT_EQ(list.SelectedPositions(), (Positions{0, 1}));
}

} // namespace
} // namespace velm::dialogs::qt
