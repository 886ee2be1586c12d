#pragma once
// What the dialogs' logic asks of the desktop: file choosers, message boxes and opening a file
// with its program. The window module implements it; tests answer with scripted fakes.

#include <optional>
#include <string>
#include <vector>

namespace velm::dialogs {

struct FileFilter {
    std::string name;    // "Text Files (*.txt)"
    std::string pattern; // "*.txt"
};

enum class MessageIcon { Information, Warning, Error, Question };
enum class MessageButtons { Ok, YesNoCancel };
enum class MessageAnswer { Ok, Yes, No, Cancel };

class DialogServices {
public:
    virtual ~DialogServices() = default;
    // One existing file, the first filter selected; none when cancelled.
    virtual std::optional<std::string> OpenFile(const std::string& title,
                                                const std::vector<FileFilter>& filters) = 0;
    // Any number of existing files; empty when cancelled.
    virtual std::vector<std::string> OpenFiles(const std::string& title,
                                               const std::vector<FileFilter>& filters) = 0;
    // A file to write, proposed under a name; none when cancelled.
    virtual std::optional<std::string> SaveFile(const std::string& title,
                                                const std::vector<FileFilter>& filters,
                                                const std::string& proposed_name,
                                                const std::string& default_extension) = 0;
    virtual MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                                      MessageIcon icon, MessageButtons buttons) = 0;
    // Opens path with the desktop's program for it; the outcome is not reported.
    virtual void OpenWithDesktop(const std::string& path) = 0;
};

} // namespace velm::dialogs
