#pragma once
// Menu items and toolbar buttons made the same way in both windows: each action's objectName
// and data are its command id, and its tooltip is set (the text, when no tooltip is given).

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QString>
#include <cstdint>

class QMenu;
class QToolBar;
class QWidget;

namespace velm::dialogs::qt {

// A menu item: "&Close" with id 40004.
QAction* AddMenuCommand(QMenu& menu, int32_t id, const QString& text,
                        const QKeySequence& shortcut = {});

// A toolbar button with our icon and a tooltip; the button widget's objectName is the id too
// (the tests and the accessibility tools find it so). A button without an icon shows its text.
QAction* AddToolCommand(QToolBar& toolbar, int32_t id, const QString& text, const QIcon& icon,
                        const QString& tooltip = {});

// The action of that id among the actions of `root` and its menus and toolbars; null if none.
QAction* FindCommand(const QWidget& root, int32_t id);

} // namespace velm::dialogs::qt
