// A host program for the window module: loads it as libvelm does and prints what it says.
//   velm_module_host MODULE_FILE [--core-application] [--parent ID] [--show]
// Prints "module=none", or "prepare=N" and, with a Qt application, "platform=NAME",
// "dispatcher=CLASS" and "no_glib=VALUE" (the variable as the host sees it afterwards).
// --show then shows a dialog placed under the owner and prints the owner that the X server
// records for it, "transient_for=ID" (0 for none).
#include "host.h"
#include "window_module.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

uint32_t TransientFor(xcb_window_t window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    uint32_t owner = 0;
    if (xcb_connection_has_error(connection) == 0) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0,
                             1),
            nullptr);
        if (reply != nullptr && xcb_get_property_value_length(reply) == 4) {
            owner = *static_cast<uint32_t*>(xcb_get_property_value(reply));
        }
        std::free(reply);
    }
    xcb_disconnect(connection);
    return owner;
}

void ShowUnderOwner(int64_t parent) {
    QDialog dialog;
    velm::dialogs::qt::PlaceUnderOwner(dialog, parent);
    dialog.show();
    QCoreApplication::processEvents();
    if (QGuiApplication::platformName() == "xcb") {
        std::printf("transient_for=%u\n", TransientFor(static_cast<xcb_window_t>(dialog.winId())));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    // Every line reaches the test even when a sanitizer ends the program at its exit.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    static int application_argc = 1;
    int64_t parent = 0;
    bool show = false;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--core-application") {
            new QCoreApplication(application_argc, argv);
        } else if (option == "--show") {
            show = true;
        } else if (option == "--parent" && i + 1 < argc) {
            parent = std::strtoll(argv[++i], nullptr, 0);
        } else {
            return 2;
        }
    }
    velm::dialogs::WindowModule* module = velm::dialogs::LoadWindowModuleFrom(argv[1]);
    if (module == nullptr) {
        std::puts("module=none");
        return 0;
    }
    const int32_t prepared = module->Prepare(parent);
    std::printf("prepare=%d\n", prepared);
    if (show && prepared == 1) ShowUnderOwner(parent);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        std::printf("platform=%s\n", qPrintable(QGuiApplication::platformName()));
        std::printf("dispatcher=%s\n",
                    QAbstractEventDispatcher::instance()->metaObject()->className());
    }
    const char* no_glib = std::getenv("QT_NO_GLIB");
    std::printf("no_glib=%s\n", no_glib != nullptr ? no_glib : "");
    return 0;
}
