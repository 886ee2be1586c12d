#pragma once
// Answers a modal window or pop-up menu that a test's next call opens: the action runs once
// the window is the active modal widget (or the active pop-up), from the window's own loop.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace velm::dialogs::qt::test {

// Polls every 10 ms from the event loop that the next exec() runs; gives up after `tries`.
inline void WhenShown(std::function<QWidget*()> find, std::function<void(QWidget&)> action,
                      int tries = 500) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, find, action, tries]() mutable {
        if (QWidget* shown = find()) {
            timer->stop();
            timer->deleteLater();
            action(*shown);
        } else if (--tries <= 0) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

inline void WhenModal(std::function<void(QWidget&)> action) {
    WhenShown([] { return QApplication::activeModalWidget(); }, std::move(action));
}

inline void WhenPopup(std::function<void(QWidget&)> action) {
    WhenShown([] { return QApplication::activePopupWidget(); }, std::move(action));
}

} // namespace velm::dialogs::qt::test
