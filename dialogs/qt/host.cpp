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

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace velm::dialogs::qt {
namespace {

constexpr int32_t kSuccess = 1;
constexpr int32_t kNoWindow = -102;  // the owner id is not a window
constexpr int32_t kNoDisplay = -103; // no dialog can be shown here now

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

bool XServerAnswers() {
    if (Variable("DISPLAY").isEmpty()) return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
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
        display_answers = XServerAnswers();
    } else if (name.startsWith("wayland")) {
        display_answers = CompositorAnswers();
    } else {
        display_answers = name == "offscreen" || name == "minimal" || name == "vnc";
    }
    return display_answers && PluginLoads(name);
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
