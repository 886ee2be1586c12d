#include "commands.h"
#include "message_options.h"
#include "output_file.h"

#include <memory>

namespace velm::cli {
namespace {

struct ComposeOptions {
    MessageOptions message;
    std::string output;
    bool overwrite = false;
};

int RunCompose(const ComposeOptions& options) {
    const OwnedHandle message = BuildMessage(options.message);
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
    compose->callback([&run, options] { run = [options] { return RunCompose(*options); }; });
}

} // namespace velm::cli
