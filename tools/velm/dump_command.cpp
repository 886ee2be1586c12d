/*
 * Loads one message file, or standard input, and prints its tree as text or JSON. AddDumpCommand
 * binds the options to a shared DumpOptions and leaves a closure in run; RunDump then picks the
 * path, loads the message exactly or with the mail-reader repairs, and hands it to PrintMessage
 * with a record of which repairs were applied. Standard input is first copied whole into a
 * StdinFile, because the engine loads by path. Engine failures leave as EngineFailure exceptions.
 */
#include "commands.h"
#include "engine_failure.h"
#include "message_view.h"
#include "owned_handle.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace velm::cli {
namespace {

struct DumpOptions {
    std::string file;
    bool json = false, containerBodies = false, exact = false, decode = false;
    std::string prefer = "plain";
    int32_t dateOptions = DATE_DEFAULT;
};

// Standard input copied into a file without a name, which the engine opens through
// /proc/self/fd: however the command ends (a closed pipe, Ctrl-C, a kill), nothing is left.
// The file lies in $TMPDIR (or /tmp), or in memory where that folder cannot hold one.
class StdinFile {
public:
    // Reads standard input to its end before returning, so the path is ready to open once the
    // object exists.
    StdinFile() {
        const char* dir = getenv("TMPDIR");
        // An empty TMPDIR counts as unset. O_TMPFILE fails on file systems that do not support it,
        // and then the memory file takes over.
        fd_ = open(dir && *dir ? dir : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0) fd_ = memfd_create("velm-stdin", MFD_CLOEXEC);
        if (fd_ < 0) throw EngineFailure(EML_ERROR_FAILED);
        char buffer[65536];
        bool ok = true;
        for (;;) {
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            // A signal that interrupts the read is no end of input, so the read is tried again.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // Zero is the normal end of input; a negative count is a read error, and the
                // partial copy must not pass for a whole message.
                ok = got == 0;
                break;
            }
            if (!WriteAll(buffer, static_cast<size_t>(got))) {
                ok = false;
                break;
            }
        }
        if (!ok) {
            // The destructor does not run when a constructor throws, so the descriptor is closed
            // here.
            close(fd_);
            throw EngineFailure(EML_ERROR_FAILED);
        }
        // The descriptor's own offset is now at the end of the data, but opening this path gives a
        // fresh one at 0, so no rewind is needed. The path works only while fd_ is open, that is,
        // while this object lives.
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~StdinFile() { close(fd_); }
    StdinFile(const StdinFile&) = delete;
    StdinFile& operator=(const StdinFile&) = delete;
    const std::string& path() const { return path_; }

private:
    // One write may take only part of the data: if 4096 of 65536 bytes go out, the loop carries on
    // with the remaining 61440. False means the copy is incomplete.
    bool WriteAll(const char* data, size_t size) {
        while (size > 0) {
            const ssize_t written = write(fd_, data, size);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            data += written;
            size -= static_cast<size_t>(written);
        }
        return true;
    }

    int fd_ = -1;
    std::string path_;
};

int RunDump(const DumpOptions& options) {
    // Declared before message, so it is destroyed after it and the path stays valid for as long as
    // the message is in use. It stays null for a named file, and path then refers to options.file
    // without a copy.
    std::unique_ptr<StdinFile> stdinCopy;
    if (options.file == "-") stdinCopy = std::make_unique<StdinFile>();
    const std::string& path = stdinCopy ? stdinCopy->path() : options.file;
    // The text view is for people and reads mail as mail readers do; the JSON only on request,
    // so that scripts reading its exact form keep what they read.
    const bool decode = options.json ? options.decode : !options.exact;
    EmlHandle* loaded = nullptr;
    // Stays 0 after an exact load, which keeps the note below from appearing and tells the view
    // that nothing was changed.
    int32_t applied = 0;
    if (decode) {
        Check(EmlMsgLoadWithOptions(&loaded, path.c_str(),
                                    EML_LOAD_LF_TO_CRLF | EML_LOAD_SKIP_MBOX_FROM, &applied));
    } else {
        Check(EmlMsgLoad(&loaded, path.c_str()));
    }
    OwnedHandle message(loaded);
    // Goes to standard error, so the dump on standard output is unaffected. JSON output gets no
    // note, even with --decode.
    if (!options.json && (applied & EML_LOAD_LF_TO_CRLF) != 0) {
        const std::string name = options.file == "-" ? "standard input" : options.file;
        std::fprintf(stderr,
                     "velm: %s has LF line ends; read as CR LF (--exact reads it as it is)\n",
                     name.c_str());
    }
    ViewOptions view{{ParseBodyPreference(options.prefer), options.dateOptions},
                     options.json,
                     options.containerBodies};
    view.read.decode = decode;
    view.read.loadApplied = applied;
    return PrintMessage(message.get(), view) ? 0 : 1;
}

} // namespace

void AddDumpCommand(CLI::App& app, Run& run) {
    // CLI11 keeps references to these fields and writes them while parsing, after this function
    // has returned; the callback's copy of the pointer keeps them alive.
    auto options = std::make_shared<DumpOptions>();
    CLI::App* dump = app.add_subcommand("dump", "Print the whole tree of a message file");
    dump->add_option("FILE", options->file, "The message file, or - for standard input")
        ->required();
    CLI::Option* json = dump->add_flag("--json", options->json, "Print JSON instead of text");
    CLI::Option* exact = dump->add_flag(
        "--exact", options->exact,
        "Text: show the message exactly as parsed: LF line ends kept, no mbox From line "
        "skipped, nothing decoded");
    // Without --json, or together with --exact, this flag is refused while parsing, so RunDump
    // need not settle the conflict.
    dump->add_flag("--decode", options->decode,
                   "JSON: read the file as the text view does and add a \"decoded\" object to "
                   "the message and each entity")
        ->needs(json)
        ->excludes(exact);
    dump->add_flag("--container-bodies", options->containerBodies,
                   "JSON: give the raw and decoded body of an entity with parts too (else null: "
                   "its bytes are its parts')");
    dump->add_option("--prefer", options->prefer,
                     "Textual body to show: plain, html, enriched, none or other:SUBTYPE")
        ->check(CLI::IsMember({"plain", "html", "enriched", "none"}) |
                CLI::Validator(
                    [](std::string& value) {
                        // An empty text means the value is accepted. The search from position 0
                        // matches only a prefix: other:calendar passes, calendar alone does not.
                        return value.rfind("other:", 0) == 0 ? "" : "not other:SUBTYPE";
                    },
                    "other:SUBTYPE"));
    // The range 0 to 31 admits any mix of the five lowest bits.
    dump->add_option("--date-options", options->dateOptions, "DATEOPTIONS bits for the date")
        ->check(CLI::Range(0, 31));
    dump->footer(
        "The whole tree is printed, however deep. In the JSON an entity with parts has null for\n"
        "raw_body and decoded_body unless --container-bodies is given, and indentation stops\n"
        "growing past 64 levels; in the text view past 32 levels, where deeper entities show\n"
        "their level (\"[level 40] 1. text/plain\"). The text view shows control characters\n"
        "other than tab and line ends, and C1 controls, as \\xNN.\n"
        "The text view reads mail as mail readers do: a file without any CR LF is read with\n"
        "its LF line ends as CR LF (a note on standard error says so), a first mbox \"From \"\n"
        "line is skipped, encoded words in the subject and names are decoded, file names are\n"
        "found in RFC 2231 and Content-Type name forms, the date takes zone names (EST), and\n"
        "the body is the text a mail reader shows, in UTF-8. Line ends in a decoded name or\n"
        "subject show as \\x0a. --exact shows the message as parsed; the JSON is exact unless\n"
        "--decode is given.");
    // Parsing only stores the work; the message is loaded when run is called.
    dump->callback([&run, options] { run = [options] { return RunDump(*options); }; });
}

} // namespace velm::cli
