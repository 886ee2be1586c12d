/*
 * Finds the registry files, reads them for look-ups and changes the user's one. RegistryView loads
 * them in order of precedence and answers from that snapshot, without taking the lock.
 * ModifyUserFile takes the lock, reads and parses the file, runs the caller's change on it in
 * memory, and replaces the file if the text differs. Failures in those steps travel as an HRESULT
 * with a text, built from errno where a system call failed, which ModifyUserFileReporting passes
 * to the thread's error information.
 */
#include "registry_store.h"
#include "text_convert.h"

#include <velm/com_ptr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velm::registry {

namespace {

// An unset variable and an empty one look the same to callers, so both lead to the defaults.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// No value means that the open failed, with errno still telling why; ModifyUserFile relies on that
// to recognise a missing file. An empty file gives an empty string.
std::optional<std::string> ReadWhole(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

// Creates the folders of path that are missing (0755).
bool MakeParents(const std::string& path) {
    // The search starts at 1 to skip the leading slash, and what follows the last slash is not
    // created: /a/b/c.reg makes /a and /a/b. EEXIST counts as success, also when another process
    // has just made the folder.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Reads errno, so it has to be called before anything else can change it.
std::string Errno(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // write may take just part of the data, so each round goes on from what is done.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes text to a new file beside target and renames it over target. A symbolic link is
// followed, so the file it points at is replaced and the link stays.
bool ReplaceFile(const std::string& target, const std::string& text, std::string* error) {
    // realpath fails for a file that does not exist yet, and the path is then used as given.
    std::string real = target;
    if (char* resolved = realpath(target.c_str(), nullptr)) {
        real = resolved;
        std::free(resolved);
    }
    // The process id keeps processes apart and the counter keeps calls within one process apart.
    // O_EXCL below fails rather than write into a file that is already there.
    static unsigned counter = 0;
    const std::string temp =
        real + ".tmp." + std::to_string(getpid()) + "." + std::to_string(++counter);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = Errno("cannot create", temp);
        return false;
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on a file with missing contents.
    const bool written = WriteAll(fd, text) && fsync(fd) == 0;
    // close may change errno, so the write's error is kept here and put back for the message. If
    // the rename failed instead, its own errno is used.
    const int saved = errno;
    close(fd);
    if (!written || rename(temp.c_str(), real.c_str()) != 0) {
        errno = written ? errno : saved;
        *error = Errno("cannot write", real);
        // Comes after the message is built, since unlink can change errno too.
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// Holds an exclusive flock for the lifetime of the object, waiting for other holders in the
// constructor. The lock is on a separate file because ReplaceFile puts a new file in place of the
// registry, and a lock on the old one would not stop writers that open the new one.
class FileLock {
public:
    explicit FileLock(const std::string& path)
        : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ >= 0) {
            // A signal can interrupt the wait, which then starts again.
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) close(fd_); // closing releases the lock
    }
    bool Held() const { return fd_ >= 0; }

private:
    int fd_;
};

} // namespace

std::string UserFilePath() {
    // Taken as it stands, even when relative, unlike XDG_DATA_HOME, which is ignored unless it is
    // absolute.
    if (std::string chosen = Env("VELM_REGISTRY"); !chosen.empty()) return chosen;
    std::string data = Env("XDG_DATA_HOME");
    if (data.empty() || data.front() != '/') data = HomeFolder() + "/.local/share";
    return data + "/velm/registry.reg";
}

std::vector<std::string> SystemFilePaths() {
    std::string dirs = Env("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    std::vector<std::string> paths;
    size_t start = 0;
    // For "/a:/b", of length 5, the entries are at 0 to 2 and 3 to 5; start then becomes 6 and the
    // loop ends. With <= an empty last entry is still visited, and skipped below.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir.front() != '/') continue; // relative entries are ignored
        paths.push_back(dir + "/velm/registry.reg");
        const std::string dropins = dir + "/velm/registry.d";
        std::vector<std::string> names;
        if (DIR* d = opendir(dropins.c_str())) {
            while (const dirent* entry = readdir(d)) {
                const std::string name = entry->d_name;
                // Leaves out a file named just ".reg".
                if (name.size() > 4 && name.ends_with(".reg")) names.push_back(name);
            }
            closedir(d);
        }
        // readdir gives no fixed order. Sorting is by bytes, so 10-a.reg comes before 9-b.reg, and
        // the earlier file wins a look-up.
        std::sort(names.begin(), names.end());
        for (const auto& name : names)
            paths.push_back(dropins + "/" + name);
    }
    return paths;
}

// The order of the add calls is the order of precedence, which ReadString relies on. Later changes
// on disk are not seen by this view.
RegistryView RegistryView::Load() {
    RegistryView view;
    auto add = [&](const std::string& path) {
        if (auto text = ReadWhole(path)) view.files_.push_back(RegistryFile::Parse(*text));
    };
    add(UserFilePath());
    for (const auto& path : SystemFilePaths())
        add(path);
    return view;
}

// The first file that has the key decides alone. If the value is missing there or is a number, the
// result is empty and later files are not asked, so values of one key are never mixed from two
// files.
std::optional<std::string> RegistryView::ReadString(const std::string& key,
                                                    const std::string& name) const {
    for (const auto& file : files_) {
        if (!file.HasKey(key)) continue;
        const Value* value = file.Find(key, name);
        if (!value || value->type != Value::Type::String) return std::nullopt;
        return value->text;
    }
    return std::nullopt;
}

bool RegistryView::HasKey(const std::string& key) const {
    return std::any_of(files_.begin(), files_.end(),
                       [&](const RegistryFile& f) { return f.HasKey(key); });
}

// The folders come first because the lock file lies in the same one. The lock is taken before
// reading and held past the rename, so the change works on the latest contents. A null error is
// allowed.
HRESULT ModifyUserFile(const std::function<HRESULT(RegistryFile&)>& change, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    const std::string path = UserFilePath();
    if (!MakeParents(path)) {
        *error = Errno("cannot create the folder of", path);
        return REGDB_E_WRITEREGDB;
    }
    FileLock lock(path + ".lock");
    if (!lock.Held()) {
        *error = Errno("cannot lock", path + ".lock");
        return REGDB_E_WRITEREGDB;
    }
    const auto text = ReadWhole(path);
    // A missing file is the normal first write and starts out empty; other open errors stop here.
    if (!text && errno != ENOENT) {
        *error = Errno("cannot read", path);
        return REGDB_E_READREGDB;
    }
    RegistryFile file = RegistryFile::Parse(text ? *text : "");
    // Serialise would drop such lines, so writing now would lose what the user has there.
    if (!file.UnreadableLines().empty()) {
        *error = path + ":" + std::to_string(file.UnreadableLines().front()) +
                 ": this line cannot be read, so the file is left as it is";
        return REGDB_E_READREGDB;
    }
    const HRESULT hr = change(file);
    if (FAILED(hr)) return hr; // the change has said why, in the error information
    const std::string updated = file.Serialise();
    // Repeating a registration that is already in place leaves the file untouched. A missing file
    // is created even when no key was added.
    if (text && *text == updated) return S_OK;
    if (!ReplaceFile(path, updated, error)) return REGDB_E_WRITEREGDB;
    return S_OK;
}

// Has no result of its own: if the error object cannot be made, the thread's earlier error
// information stays as it was.
void ReportError(const std::string& description) {
    com::ComPtr<ICreateErrorInfo> create;
    if (FAILED(VelmCreateErrorInfo(create.put()))) return;
    const std::u16string text = text::Utf8ToUtf16(description);
    create->SetDescription(const_cast<LPOLESTR>(text.c_str()));
    create->SetSource(const_cast<LPOLESTR>(u"velm registry"));
    com::ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.put_void())))
        VelmSetErrorInfo(0, info.get());
}

HRESULT ModifyUserFileReporting(const std::function<HRESULT(RegistryFile&)>& change) {
    std::string error;
    const HRESULT hr = ModifyUserFile(change, &error);
    // The text is empty when change itself failed, and then the error information that change has
    // set is not overwritten.
    if (FAILED(hr) && !error.empty()) ReportError(error);
    return hr;
}

} // namespace velm::registry

// The caller owns the returned string, which comes from VelmCoTaskMemAlloc. The extra byte is for
// the terminating zero.
HRESULT VelmGetRegistryFile(char** path) {
    if (!path) return E_POINTER;
    const std::string file = velm::registry::UserFilePath();
    *path = static_cast<char*>(VelmCoTaskMemAlloc(file.size() + 1));
    if (!*path) return E_OUTOFMEMORY;
    std::memcpy(*path, file.c_str(), file.size() + 1);
    return S_OK;
}
