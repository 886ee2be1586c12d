/*
 * Describes the whole command line on one CLI11 application; the same run goes to each Add call,
 * and the chosen subcommand fills it.
 */
#include "commands.h"

namespace velm::cli {

void DescribeCommands(CLI::App& app, Run& run) {
    app.name("velm");
    app.description("velm: read, compose, send and fetch mail");
    app.set_version_flag("--version", "velm " VELM_VERSION, "Print the version and exit");
    // Exactly one, so a single run is enough.
    app.require_subcommand(1);
    AddDumpCommand(app, run);
    AddViewCommand(app, run);
    AddComposeCommand(app, run);
    AddSendCommand(app, run);
    AddPop3Command(app, run);
    AddRegistryCommands(app, run);
}

} // namespace velm::cli
