/*
 * A test fills files and answers before it runs the logic, then reads shown, asked and opened to
 * see what was requested. The file choosers share one queue through Next, so its entries must
 * stand in the order in which the logic opens choosers, whatever their kind. Requests are recorded
 * even when no answer is queued.
 */
#pragma once
// Dialog services that answer from a script and record what they were asked, so that the
// logic's file choosers and message boxes never wait for a person.

#include "dialog_services.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace velm::dialogs::test {

class ScriptedServices final : public DialogServices {
public:
    struct Shown {
        std::string text, caption;
        MessageIcon icon;
        MessageButtons buttons;
    };
    struct Asked {
        std::string title;
        std::vector<FileFilter> filters;
    };

    // Answers queued in order; an empty queue cancels (or answers Cancel).
    std::deque<std::vector<std::string>> files;
    std::deque<MessageAnswer> answers;

    std::vector<Shown> shown;
    std::vector<Asked> asked;
    std::vector<std::string> opened;

    std::optional<std::string> OpenFile(const std::string& title,
                                        const std::vector<FileFilter>& filters) override {
        std::vector<std::string> chosen = Next(title, filters);
        // A queued empty list cancels just as an empty queue does. Of several queued paths only
        // the first is used, here and in SaveFile.
        if (chosen.empty()) return std::nullopt;
        return chosen.front();
    }
    std::vector<std::string> OpenFiles(const std::string& title,
                                       const std::vector<FileFilter>& filters) override {
        return Next(title, filters);
    }
    // The last two arguments are not recorded, so a test cannot check them through asked.
    std::optional<std::string> SaveFile(const std::string& title,
                                        const std::vector<FileFilter>& filters, const std::string&,
                                        const std::string&) override {
        std::vector<std::string> chosen = Next(title, filters);
        if (chosen.empty()) return std::nullopt;
        return chosen.front();
    }
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons) override {
        shown.push_back({text, caption, icon, buttons});
        // A box with only an Ok button has no Cancel to give, so it answers Ok when nothing is
        // queued. Queued answers are returned without comparing them with the buttons shown.
        if (answers.empty())
            return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
        const MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void OpenWithDesktop(const std::string& path) override { opened.push_back(path); }

private:
    std::vector<std::string> Next(const std::string& title,
                                  const std::vector<FileFilter>& filters) {
        asked.push_back({title, filters});
        if (files.empty()) return {};
        // Moved out before pop_front, which destroys the entry.
        std::vector<std::string> chosen = std::move(files.front());
        files.pop_front();
        return chosen;
    }
};

} // namespace velm::dialogs::test
