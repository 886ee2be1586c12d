// velm: read, compose, send and fetch mail from the shell, through the engine's functions.
#include "commands.h"
#include "engine_failure.h"
#include "password.h"
#include "progress.h"

#include <velm/velm.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>

int main(int argc, char** argv) {
    using namespace velm::cli;
    CLI::App app;
    Run run;
    DescribeCommands(app, run);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : 2;
    }
    try {
        return run();
    } catch (const EngineFailure& failure) {
        PrintFailure(failure.code, failure.why);
        // A session that Ctrl-C ended closed what it held and says how it ended.
        if (Interrupted()) return 130;
    } catch (const PasswordInterrupted&) {
        std::fprintf(stderr, "velm: interrupted\n");
        return 130;
    } catch (const UsageError& error) {
        std::fprintf(stderr, "velm: %s\n", error.what());
        return 2;
    } catch (const nlohmann::json::exception& error) {
        std::fprintf(stderr, "velm: bad message description: %s\n", error.what());
        return 2;
    } catch (const std::bad_alloc&) {
        PrintFailure(EML_ERROR_ALLOC_MEMORY_FAILED);
    }
    return 1;
}
