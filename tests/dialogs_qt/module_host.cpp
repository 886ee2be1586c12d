// A host program for the window module: loads it as libvelm does and prints what it says.
//   velm_module_host MODULE_FILE [--core-application] [--parent ID]
// Prints "module=none", or "prepare=N" and, with a Qt application, "platform=NAME",
// "dispatcher=CLASS" and "no_glib=VALUE" (the variable as the host sees it afterwards).
#include "window_module.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    static int application_argc = 1;
    int64_t parent = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--core-application") {
            new QCoreApplication(application_argc, argv);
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
    std::printf("prepare=%d\n", module->Prepare(parent));
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        std::printf("platform=%s\n", qPrintable(QGuiApplication::platformName()));
        std::printf("dispatcher=%s\n",
                    QAbstractEventDispatcher::instance()->metaObject()->className());
    }
    const char* no_glib = std::getenv("QT_NO_GLIB");
    std::printf("no_glib=%s\n", no_glib != nullptr ? no_glib : "");
    return 0;
}
