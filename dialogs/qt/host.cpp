#include "host.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

extern char** environ;

namespace velm::dialogs::qt {
namespace {

constexpr int32_t kSuccess = 1;
constexpr int32_t kNoWindow = -102;  // the owner id is not a window
constexpr int32_t kNoDisplay = -103; // no dialog can be shown here now
// How long the probe may take to start its platform: far more than a reachable display needs,
// and a display that does not answer in that time would hang the dialog as well.
constexpr auto kProbeTime = std::chrono::seconds(10);

QByteArray Variable(const char* name) {
    return qgetenv(name);
}

QByteArray PlatformName(const QByteArray& entry) {
    const qsizetype colon = entry.indexOf(':');
    return (colon < 0 ? entry : entry.left(colon)).trimmed().toLower();
}

// Every folder Qt looks for platform plugins in.
QStringList PluginFolders() {
    QStringList folders;
    const QByteArray own = Variable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!own.isEmpty()) folders << QString::fromLocal8Bit(own);
    for (const QString& path : QCoreApplication::libraryPaths())
        folders << path + "/platforms";
    return folders;
}

// A platform plugin with this key is installed and its library loads (the plugin's own
// dependencies are there). Its metadata is read without loading anything else.
bool PluginLoads(const QByteArray& name) {
    for (const QString& folder : PluginFolders()) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList(QDir::Files)) {
            QPluginLoader loader(dir.absoluteFilePath(file));
            const QJsonObject meta = loader.metaData();
            if (!meta.value("IID").toString().contains("QPlatformIntegrationFactoryInterface")) {
                continue;
            }
            const QJsonArray keys = meta.value("MetaData").toObject().value("Keys").toArray();
            for (const auto& key : keys) {
                if (key.toString().compare(QString::fromLatin1(name), Qt::CaseInsensitive) == 0) {
                    if (loader.load()) return true;
                }
            }
        }
    }
    return false;
}

bool CompositorAnswers() {
    if (!Variable("WAYLAND_SOCKET").isEmpty()) return true; // a connection handed over
    QByteArray name = Variable("WAYLAND_DISPLAY");
    if (name.isEmpty()) name = "wayland-0";
    std::string path;
    if (name.startsWith('/')) {
        path = name.toStdString();
    } else {
        const QByteArray runtime = Variable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) return false;
        path = runtime.toStdString() + "/" + name.toStdString();
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return false;
    const bool answers =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(socket);
    return answers;
}

// The probe program beside this module (or beside the program this code is linked into).
std::string ProbeProgram() {
    std::string self;
    Dl_info info{};
    link_map* object = nullptr;
    if (::dladdr1(reinterpret_cast<void*>(&ProbeProgram), &info, reinterpret_cast<void**>(&object),
                  RTLD_DL_LINKMAP) != 0 &&
        object != nullptr && object->l_name != nullptr && object->l_name[0] != '\0') {
        self = object->l_name;
    } else {
        std::string buffer(4096, '\0');
        const ssize_t size = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (size > 0) self.assign(buffer.data(), static_cast<size_t>(size));
    }
    const size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) +
           "/velm/velm-display-probe";
}

// Whether the probe program starts a Qt application on `entry`: it must say "started" within
// kProbeTime. Its exit status is not needed, so a host that reaps its children itself
// (SIGCHLD ignored) does not mislead it.
bool ProbeStarts(const QByteArray& entry) {
    const std::string program = ProbeProgram();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string platform = entry.toStdString();
    char* argv[] = {const_cast<char*>(program.c_str()), platform.data(), nullptr};
    pid_t probe = 0;
    const int spawned = ::posix_spawn(&probe, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string said;
    bool ended = false; // the probe closed its output: it has exited
    if (spawned == 0) {
        const auto deadline = std::chrono::steady_clock::now() + kProbeTime;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd wait{out[0], POLLIN, 0};
            const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char buffer[64];
            const ssize_t got = ::read(out[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || said.size() > 64) {
                ended = got == 0;
                break;
            }
            said.append(buffer, static_cast<size_t>(got));
        }
        if (!ended) ::kill(probe, SIGKILL); // it started nothing in time, or hangs on its way out
        ::waitpid(probe, nullptr, 0);
    }
    ::close(out[0]);
    return said == "started\n";
}

void CreateApplication(const QByteArray& platform) {
    // QApplication keeps references to argc and argv: they must outlive it.
    static int argc = 3;
    static char program[] = "velm";
    static char option[] = "-platform";
    static QByteArray chosen;
    chosen = platform;
    static char* argv[] = {program, option, chosen.data(), nullptr};

    const bool had_no_glib = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (!had_no_glib) qputenv("QT_NO_GLIB", "1");
    // Kept for the life of the process: a second application cannot be created after a first
    // one is deleted, and other code of the host may hold on to it.
    new QApplication(argc, argv);
    // Programs started from the dialogs (the file opener) do not inherit it.
    if (!had_no_glib) qunsetenv("QT_NO_GLIB");
}

QWindow* OwnWindow(int64_t id) {
    for (QWindow* window : QGuiApplication::allWindows()) {
        // winId() of a window that has no native window would make one: look only at made ones.
        if (window->handle() != nullptr && static_cast<int64_t>(window->winId()) == id) {
            return window;
        }
    }
    return nullptr;
}

bool IsXWindow(int64_t id) {
    if (id <= 0 || id > 0xFFFFFFFF) return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) return false;
    xcb_connection_t* connection = x11->connection();
    xcb_generic_error_t* error = nullptr;
    // Window attributes, not the geometry: a pixmap has a geometry too.
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(id)), &error);
    const bool window = reply != nullptr && error == nullptr;
    std::free(reply);
    std::free(error);
    return window;
}

} // namespace

QList<QByteArray> PlatformCandidates() {
    QList<QByteArray> candidates;
    const QByteArray chosen = Variable("QT_QPA_PLATFORM");
    if (!chosen.isEmpty()) {
        for (const QByteArray& entry : chosen.split(';')) {
            if (!entry.trimmed().isEmpty()) candidates << entry.trimmed();
        }
        return candidates;
    }
    if (!Variable("DISPLAY").isEmpty()) candidates << "xcb";
    if (!Variable("WAYLAND_DISPLAY").isEmpty()) candidates << "wayland";
    return candidates;
}

bool PlatformCanStart(const QByteArray& entry) {
    const QByteArray name = PlatformName(entry);
    bool display_answers = false;
    if (name == "xcb") {
        // Reached by the probe alone: an X server that accepts and then says nothing would
        // hold a connection made here for ever.
        display_answers = !Variable("DISPLAY").isEmpty();
    } else if (name.startsWith("wayland")) {
        display_answers = CompositorAnswers();
    } else {
        display_answers = name == "offscreen" || name == "minimal" || name == "vnc";
    }
    return display_answers && PluginLoads(name) && ProbeStarts(entry);
}

std::optional<QByteArray> ChoosePlatform() {
    for (const QByteArray& entry : PlatformCandidates()) {
        if (PlatformCanStart(entry)) return entry;
    }
    return std::nullopt;
}

int32_t PrepareHost(int64_t parent_window) {
    if (QCoreApplication::instance() == nullptr) {
        const std::optional<QByteArray> platform = ChoosePlatform();
        if (!platform) return kNoDisplay;
        CreateApplication(*platform);
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return kNoDisplay;
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) return kNoDisplay;
    if (parent_window != 0 && !IsOwnerWindow(parent_window)) return kNoWindow;
    return kSuccess;
}

bool IsOwnerWindow(int64_t id) {
    if (OwnWindow(id) != nullptr) return true;
    return QGuiApplication::platformName() == "xcb" && IsXWindow(id);
}

void PlaceUnderOwner(QWidget& dialog, int64_t parent_window) {
    if (parent_window == 0) return;
    if (QWindow* own = OwnWindow(parent_window)) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() == own && widget != &dialog) {
                dialog.setParent(widget, dialog.windowFlags() | Qt::Dialog);
                return;
            }
        }
        dialog.winId();
        dialog.windowHandle()->setTransientParent(own);
        return;
    }
    QWindow* foreign = QWindow::fromWinId(static_cast<WId>(parent_window));
    if (foreign == nullptr) return;
    static_cast<QObject*>(foreign)->setParent(&dialog); // goes with the dialog
    dialog.winId();
    dialog.windowHandle()->setTransientParent(foreign);
}

} // namespace velm::dialogs::qt
