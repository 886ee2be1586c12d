// Writes the velm man page and its bash completion from the command's own description, so
// that neither can disagree with --help.
//   velm-manual PAGE_TEMPLATE MAN_PAGE_OUT COMPLETION_OUT
// The template is roff with one line "%COMMANDS%" where the subcommands and options go.
#include "commands.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using velm::cli::Run;

// Roff text: backslashes escaped, a line never starting with a control character.
std::string Roff(const std::string& text) {
    std::string out;
    // The start of the text counts as a line start, because callers put descriptions straight
    // after a newline. ".x-y" becomes "\&.x\-y": the invisible \& keeps the dot from being read as
    // a request, and \- prints a real minus that can be copied into a shell.
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
        lineStart = c == '\n';
    }
    return out;
}

// The filter is what makes CLI11 list the declared subcommands; without one it returns those seen
// while parsing, and nothing is parsed here.
std::vector<CLI::App*> Subcommands(CLI::App& app) {
    return app.get_subcommands([](CLI::App*) { return true; });
}

// A flag has a type size of 0 and so gets no value placeholder.
bool TakesValue(const CLI::Option* option) {
    return option->get_type_size_max() > 0;
}

std::string OptionNames(const CLI::Option* option) {
    // A purely positional argument has no dashes to show, so its name stands alone in italics.
    if (option->get_positional() && option->get_lnames().empty() &&
        option->get_snames().empty())
        return "\\fI" + Roff(option->get_name(true)) + "\\fR";
    std::string names;
    for (const auto& s : option->get_snames())
        names += (names.empty() ? "" : ", ") + std::string("\\fB\\-") + Roff(s) + "\\fR";
    for (const auto& l : option->get_lnames())
        names += (names.empty() ? "" : ", ") + std::string("\\fB\\-\\-") + Roff(l) + "\\fR";
    if (TakesValue(option)) {
        // "INT:INT in [1 - 65535]" reads as INT; the description says the rest.
        const std::string type = option->get_type_name();
        // Without a colon, find gives npos and substr keeps the whole type name.
        names += " \\fI" + Roff(type.substr(0, type.find(':'))) + "\\fR";
    }
    return names;
}

// Goes depth first: a command's own options come before its nested commands, whose headings repeat
// the full path.
void WriteCommand(std::ostream& out, CLI::App& command, const std::string& path) {
    out << ".SS \"" << Roff(path) << "\"\n" << Roff(command.get_description()) << "\n";
    for (const CLI::Option* option : command.get_options()) {
        out << ".TP\n" << OptionNames(option) << "\n" << Roff(option->get_description());
        if (option->get_required()) out << " (required)";
        out << "\n";
    }
    for (CLI::App* sub : Subcommands(command))
        WriteCommand(out, *sub, path + " " + sub->get_name());
}

// One case per command path: the words that may follow it.
void WriteCompletionCases(std::ostream& out, CLI::App& command, const std::string& path) {
    // The path is the key the shell code looks up, so it must be built the same way there: names
    // joined by one space, without "velm". The root has the empty path, hence the special case
    // below that avoids a leading space.
    std::string words;
    for (CLI::App* sub : Subcommands(command))
        words += sub->get_name() + " ";
    for (const CLI::Option* option : command.get_options()) {
        for (const auto& l : option->get_lnames())
            words += "--" + l + " ";
        for (const auto& s : option->get_snames())
            words += "-" + s + " ";
    }
    out << "    \"" << path << "\") words=\"" << words << "\" ;;\n";
    for (CLI::App* sub : Subcommands(command))
        WriteCompletionCases(out, *sub, path.empty() ? sub->get_name() : path + " " + sub->get_name());
}

// The shell function rebuilds the command path from the words before the cursor. It skips options,
// and a word extends the path only if it is among the words known for the path so far, so an
// option's value is normally passed over. Once a subcommand is known, a word without a dash may
// fall back to file names.
void WriteCompletion(std::ostream& out, CLI::App& app) {
    out << "# bash completion for velm, made from the command's own description.\n"
           "_velm() {\n"
           "  local cur=${COMP_WORDS[COMP_CWORD]} path=\"\" word words i\n"
           "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "    word=${COMP_WORDS[i]}\n"
           "    case \"$word\" in -*) continue ;; esac\n"
           "    case \" $(_velm_words \"$path\") \" in *\" $word \"*) "
           "path=${path:+$path }$word ;; esac\n"
           "  done\n"
           "  words=$(_velm_words \"$path\")\n"
           "  case \"$cur\" in -*) ;; *) [[ -n $path ]] && compopt -o default 2>/dev/null ;; "
           "esac\n"
           "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
           "}\n"
           "_velm_words() {\n"
           "  local words=\"\"\n"
           "  case \"$1\" in\n";
    WriteCompletionCases(out, app, "");
    out << "  esac\n"
           "  printf '%s' \"$words\"\n"
           "}\n"
           "complete -F _velm velm\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: velm-manual PAGE_TEMPLATE MAN_PAGE_OUT COMPLETION_OUT\n");
        return 2;
    }
    CLI::App app;
    Run run;
    // The description is all that is needed: app never parses anything and run is never called.
    velm::cli::DescribeCommands(app, run);

    std::ifstream page(argv[1]);
    // The page is gathered in memory, so a template that fails the check below leaves no output
    // file behind.
    std::ostringstream man;
    std::string line;
    bool placed = false;
    while (std::getline(page, line)) {
        if (line == "%COMMANDS%") {
            for (CLI::App* command : Subcommands(app))
                WriteCommand(man, *command, "velm " + command->get_name());
            placed = true;
        } else {
            man << line << "\n";
        }
    }
    // A template that could not be opened never reaches end of file, so it ends here too.
    if (!page.eof() || !placed) {
        std::fprintf(stderr, "velm-manual: %s has no %%COMMANDS%% line\n", argv[1]);
        return 1;
    }
    std::ofstream(argv[2]) << man.str();
    std::ofstream completion(argv[3]);
    WriteCompletion(completion, app);
    return completion ? 0 : 1;
}
