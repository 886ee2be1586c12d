// The velm command's subcommands. Each Add... declares one on the application and, when the
// user names it, stores in run what it does; run returns the exit status.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace velm::cli {

using Run = std::function<int()>;

// The whole command line: every subcommand with its options. The man page and the shell
// completion are made from the same description.
void DescribeCommands(CLI::App& app, Run& run);

void AddDumpCommand(CLI::App& app, Run& run);
void AddViewCommand(CLI::App& app, Run& run);
void AddComposeCommand(CLI::App& app, Run& run);
void AddSendCommand(CLI::App& app, Run& run);
void AddPop3Command(CLI::App& app, Run& run);
void AddRegistryCommands(CLI::App& app, Run& run);

} // namespace velm::cli
