/*
 * Gives a one-line box its own Ctrl+A and lays out a client widget's boxes, body and list after a
 * resize. Both work as event filters: one swallows the key events it handles, the other only
 * watches resizes and lets them pass on. Each filter is a child of the widget it watches, so it is
 * deleted with it.
 */
#include "window_behaviour.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QResizeEvent>
#include <QToolBar>
#include <QWidget>

#include <algorithm>

namespace velm::dialogs::qt {
namespace {

bool IsSelectAll(QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return false;
    }
    // The cast holds because Qt delivers both event types as QKeyEvent. The keypad flag is masked
    // out, but Ctrl+Shift+A does not match.
    const auto* key = static_cast<QKeyEvent*>(event);
    return key->key() == Qt::Key_A &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

class SelectAllFilter : public QObject {
public:
    explicit SelectAllFilter(QLineEdit& box) : QObject(&box), box_(box) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &box_ || !IsSelectAll(event)) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // the box takes the key before any shortcut
            return true;
        }
        box_.selectAll();
        return true;
    }

private:
    QLineEdit& box_;
};

} // namespace

void SelectAllOnCtrlA(QLineEdit& box) {
    box.installEventFilter(new SelectAllFilter(box));
}

void ApplyResizeRule(const ResizeLayout& layout, int width, int height) {
    if (layout.margin_label == nullptr || layout.body == nullptr || layout.list == nullptr) return;
    const int m = layout.margin_label->x();
    const QRect body = layout.body->geometry();
    const QRect list = layout.list->geometry();
    const int body_bottom = body.y() + body.height();
    const int list_bottom = list.y() + list.height();
    const int gap = list.y() - body_bottom;

    auto widen = [&](QWidget* widget) {
        const QRect old = widget->geometry();
        widget->setGeometry(old.x(), old.y(), std::max(0, width - old.x() - m), old.height());
    };
    for (QWidget* box : layout.boxes) {
        if (box != nullptr) widen(box);
    }
    widen(layout.list);

    // With height 400, m 10, a body from 100 to 300 and a list from 310 to 370, the body gets 390
    // - 70 - 100 = 220; the list then starts at 330 and ends at 390, m above the bottom.
    const int body_height = std::max(0, (height - m) - (list_bottom - body_bottom) - body.y());
    // Left edges and widths are read afresh because widen has just changed the widths; tops and
    // heights are still the ones measured before.
    layout.body->setGeometry(layout.body->x(), body.y(), layout.body->width(), body_height);
    layout.list->setGeometry(layout.list->x(), body.y() + body_height + gap, layout.list->width(),
                             list.height());
    if (layout.toolbar != nullptr) {
        layout.toolbar->resize(width, layout.toolbar->sizeHint().height());
    }
}

ResizeRule::ResizeRule(QWidget& client, ResizeLayout layout)
    : QObject(&client), layout_(std::move(layout)) {
    client.installEventFilter(this);
}

bool ResizeRule::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == parent()) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        ApplyResizeRule(layout_, size.width(), size.height());
    }
    return false;
}

} // namespace velm::dialogs::qt
