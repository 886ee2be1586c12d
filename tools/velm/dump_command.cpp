#include "commands.h"
#include "engine_failure.h"
#include "message_view.h"
#include "owned_handle.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace velm::cli {
namespace {

struct DumpOptions {
    std::string file;
    bool json = false, containerBodies = false;
    std::string prefer = "plain";
    int32_t dateOptions = DATE_DEFAULT;
};

// Standard input copied into a private temporary file, removed again when done.
class StdinFile {
public:
    StdinFile() {
        const char* dir = getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/velm-stdin-XXXXXX";
        const int fd = mkostemp(path_.data(), O_CLOEXEC);
        if (fd < 0) throw EngineFailure(EML_ERROR_FAILED);
        char buffer[65536];
        ssize_t got = 0;
        bool ok = true;
        while (ok && (got = read(STDIN_FILENO, buffer, sizeof buffer)) > 0)
            ok = write(fd, buffer, static_cast<size_t>(got)) == got;
        close(fd);
        if (!ok || got < 0) {
            unlink(path_.c_str());
            throw EngineFailure(EML_ERROR_FAILED);
        }
    }
    ~StdinFile() { unlink(path_.c_str()); }
    StdinFile(const StdinFile&) = delete;
    StdinFile& operator=(const StdinFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

int RunDump(const DumpOptions& options) {
    std::unique_ptr<StdinFile> stdinCopy;
    if (options.file == "-") stdinCopy = std::make_unique<StdinFile>();
    const std::string& path = stdinCopy ? stdinCopy->path() : options.file;
    EmlHandle* loaded = nullptr;
    Check(EmlMsgLoad(&loaded, path.c_str()));
    OwnedHandle message(loaded);
    const ViewOptions view{{ParseBodyPreference(options.prefer), options.dateOptions},
                           options.json,
                           options.containerBodies};
    return PrintMessage(message.get(), view) ? 0 : 1;
}

} // namespace

void AddDumpCommand(CLI::App& app, Run& run) {
    auto options = std::make_shared<DumpOptions>();
    CLI::App* dump = app.add_subcommand("dump", "Print the whole tree of a message file");
    dump->add_option("FILE", options->file, "The message file, or - for standard input")
        ->required();
    dump->add_flag("--json", options->json, "Print JSON instead of text");
    dump->add_flag("--container-bodies", options->containerBodies,
                   "JSON: give the raw and decoded body of an entity with parts too (else null: "
                   "its bytes are its parts')");
    dump->add_option("--prefer", options->prefer,
                     "Textual body to show: plain, html, enriched, none or other:SUBTYPE")
        ->check(CLI::IsMember({"plain", "html", "enriched", "none"}) |
                CLI::Validator(
                    [](std::string& value) {
                        return value.rfind("other:", 0) == 0 ? "" : "not other:SUBTYPE";
                    },
                    "other:SUBTYPE"));
    dump->add_option("--date-options", options->dateOptions, "DATEOPTIONS bits for the date")
        ->check(CLI::Range(0, 31));
    dump->callback([&run, options] { run = [options] { return RunDump(*options); }; });
}

} // namespace velm::cli
