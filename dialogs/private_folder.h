#pragma once
// The dialog's own folder for the copies it hands to other programs (an attachment opened with
// the desktop's viewer). Nobody else can read it or plant anything in it, and whatever it holds
// goes when the dialog ends.

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velm::dialogs {

// How many names one file is tried under before the folder gives up on it: a folder that
// already holds this many files of one name is not a dialog's folder any more.
inline constexpr int kNameAttempts = 1000;

// The names a temporary file is tried under: `first`, then base + n + extension for
// n = first_number, first_number + 1, ... (decimal, no leading zeros), kNameAttempts names in
// all. A name longer than a file name may be (255 bytes) loses bytes at the end of its base,
// never inside a UTF-8 sequence, so that the number and the extension stay.
struct UniqueName {
    std::string first, base, extension;
    int first_number = 1;

    // "report.txt": report.txt, report1.txt, report2.txt, ...  The name is made safe for a
    // folder first (FileNameInFolder: "x/y:z.txt" -> x_y_z.txt); an empty name is tried as an
    // unnamed attachment.
    static UniqueName ForFileName(std::string_view name);
    // ATT1.ATT, ATT2.ATT, ...
    static UniqueName ForUnnamedAttachment();
    // Msg.tmp, Msg1.tmp, ...
    static UniqueName ForMessage();

    // The name of attempt `attempt` (0 is `first`).
    std::string NameAt(int attempt) const;
};

class PrivateFolder {
public:
    // A new folder "velm-XXXXXX", mode 0700, under $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp
    // (a variable that is unset, empty, not an absolute path or where no folder can be made is
    // passed over); none when no folder can be made anywhere.
    static std::optional<PrivateFolder> Create();

    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    // Removes the folder with everything in it: the files it made and whatever the programs
    // that opened them left beside them (lock files, backups). Symbolic links found there are
    // removed, never followed. Failures are not reported.
    ~PrivateFolder();

    const std::string& path() const { return path_; }

    // A new file (O_CREAT|O_EXCL|O_NOFOLLOW, 0600) under the first free name of `names`, holding
    // `bytes`; its full path. A name that is taken (a file, a folder, a symbolic link) passes
    // the turn to the next name; any other failure to create ends the attempts. None when no
    // name was free or the bytes could not all be written (the file is removed again).
    std::optional<std::string> WriteFile(const UniqueName& names, std::string_view bytes);

    // The same holding a copy of the regular file `source` (a symbolic link to one is fine).
    // None at once, before any file is made, when the source cannot be opened or is not a
    // regular file: a FIFO, a device or a folder is refused without blocking on it. None also
    // when reading or writing fails part way (the copy is removed).
    std::optional<std::string> CopyFile(const UniqueName& names, const std::string& source);

    // Deletes one file that WriteFile or CopyFile made here; any other path is left alone.
    // Failures are not reported.
    void Remove(const std::string& path);

private:
    PrivateFolder(std::string path, int descriptor);
    // A new empty file under the first free name: its descriptor and name, or none.
    std::optional<std::pair<int, std::string>> CreateFile(const UniqueName& names);
    std::optional<std::string> Fill(int file, const std::string& name, std::string_view bytes,
                                    int source);
    void Release() noexcept;

    std::string path_;
    int descriptor_ = -1; // the open folder: files are made relative to it
    std::set<std::string> made_;
};

} // namespace velm::dialogs
