// velm-display-probe PLATFORM: starts a Qt application on PLATFORM as the window module would,
// says "started" and ends. Qt ends a process that cannot start its platform (a keymap the X
// server cannot give, a plugin that does not load), so the module tries it here first, in a
// process of its own, before it starts the platform in its host.
#include <QApplication>

#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // A platform that fails ends this program with an abort: no core file for it.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    static int application_argc = 3;
    static char option[] = "-platform";
    static char* application_argv[] = {argv[0], option, argv[1], nullptr};
    qputenv("QT_NO_GLIB", "1");
    QApplication application(application_argc, application_argv);
    std::fputs("started\n", stdout);
    std::fflush(stdout);
    return 0;
}
