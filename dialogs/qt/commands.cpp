/*
 * Makes the menu actions and toolbar buttons of the dialogs and finds them again by number: the
 * command id is stored as decimal text in objectName, and a lookup compares that same text.
 */
#include "commands.h"

#include <QMenu>
#include <QToolBar>
#include <QWidget>

namespace velm::dialogs::qt {
namespace {

void Name(QAction& action, int32_t id) {
    action.setObjectName(QString::number(id));
    action.setData(id);
}

} // namespace

QAction* AddMenuCommand(QMenu& menu, int32_t id, const QString& text,
                        const QKeySequence& shortcut) {
    QAction* action = menu.addAction(text);
    Name(*action, id);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    return action;
}

QAction* AddToolCommand(QToolBar& toolbar, int32_t id, const QString& text, const QIcon& icon,
                        const QString& tooltip) {
    QAction* action = toolbar.addAction(icon, text);
    Name(*action, id);
    // Without a tooltip the text serves, less its mnemonic mark: "&Close" gives "Close".
    action->setToolTip(tooltip.isEmpty() ? QString(text).remove('&') : tooltip);
    if (QWidget* button = toolbar.widgetForAction(action))
        button->setObjectName(action->objectName());
    return action;
}

QAction* FindCommand(const QWidget& root, int32_t id) {
    const QString name = QString::number(id);
    // The search is recursive, so an id used twice yields the first action met.
    for (QAction* action : root.findChildren<QAction*>()) {
        if (action->objectName() == name) return action;
    }
    return nullptr;
}

} // namespace velm::dialogs::qt
