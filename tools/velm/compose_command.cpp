#include "commands.h"
#include "compose_dialog.h"
#include "engine_failure.h"
#include "message_options.h"
#include "output_file.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace velm::cli {
namespace {

struct ComposeOptions {
    MessageOptions message;
    std::string output;
    bool overwrite = false;
    bool dialog = false; // the user edits the message in a window first
};

// Where the compose window sends to when its user presses Send: the mail server of this host.
constexpr const char* kLocalServer = "localhost";
constexpr int32_t kLocalPort = 25;

// The message as the user leaves the compose window: true when it is to be saved (updated
// there, or sent from there), false when the window was closed without keeping anything.
bool EditInDialog(EmlHandle* message) {
    EmlClient* created = nullptr;
    Check(EmlSmtpCreate(&created, kLocalServer, kLocalPort));
    const std::unique_ptr<EmlClient, void (*)(EmlClient*)> client(
        created, [](EmlClient* c) { EmlSmtpDestroy(&c); });
    return RunComposeDialog(client.get(), message, true) != EML_COMPDLG_CANCELED;
}

int RunCompose(const ComposeOptions& options) {
    const OwnedHandle message = BuildMessage(options.message);
    // Said before the window opens, not after the user's work in it.
    if (options.dialog && !options.overwrite && std::filesystem::exists(options.output))
        throw UsageError(options.output + " exists (--overwrite replaces it)");
    if (options.dialog && !EditInDialog(message.get())) {
        std::fprintf(stderr, "velm: the dialog was closed; nothing was saved\n");
        return 1;
    }
    SaveMessageFile(message.get(), options.output, options.overwrite);
    return 0;
}

} // namespace

void AddComposeCommand(CLI::App& app, Run& run) {
    auto options = std::make_shared<ComposeOptions>();
    CLI::App* compose = app.add_subcommand("compose", "Compose a message and save it to a file");
    AddMessageOptions(*compose, options->message);
    compose->add_option("-o,--output", options->output, "The message file to write")->required();
    compose->add_flag("--overwrite", options->overwrite, "Replace the file if it exists");
    compose->add_flag("--dialog", options->dialog,
                      "Edit the message in the compose window first (the options fill it; needs "
                      "a display). The file is written when the window ends with Update or Send; "
                      "Send there delivers through localhost port 25");
    compose->callback([&run, options] { run = [options] { return RunCompose(*options); }; });
}

} // namespace velm::cli
