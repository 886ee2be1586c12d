/*
 * Defines the pop3 subcommands, which share one set of options and one session sequence. Parsing
 * only stores a closure in run; when that is called, RunPop3 opens a logged-in client, hands it to
 * the chosen step and disconnects if the step returned 0. Engine errors travel as exceptions
 * through Check, so a step returns a status only for what it decides itself, and the client and
 * message are released by their owners on the way out.
 */
#include "commands.h"
#include "engine_failure.h"
#include "message_view.h"
#include "output_file.h"
#include "owned_handle.h"
#include "password.h"
#include "progress.h"
#include "server_options.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace velm::cli {
namespace {

struct Pop3Options {
    ServerOptions server;
    std::vector<int32_t> numbers; // the message numbers a subcommand works on
    bool headerOnly = false, json = false, containerBodies = false, overwrite = false,
         exact = false, decode = false;
    std::optional<std::string> output;
    std::string prefer = "plain";
    int32_t dateOptions = DATE_DEFAULT;
};

struct Pop3ClientDeleter {
    void operator()(EmlClient* client) const { EmlPop3Destroy(&client); }
};
using Pop3Client = std::unique_ptr<EmlClient, Pop3ClientDeleter>;

// A logged-in client, or a thrown EngineFailure.
Pop3Client Open(const ServerOptions& server) {
    // Checked first, so that wrong options are reported before the user is asked for a password.
    CheckServerOptions(server, true);
    const std::string password = ObtainPassword(server.passwordFile);
    EmlClient* created = nullptr;
    Check(EmlPop3Create(&created, server.server.c_str(), server.Port()));
    Pop3Client client(created);
    // Set before connecting, so that Ctrl-C can also end the waits of the connect and the login.
    InterruptScope::Watch(client.get());
    EmlClientSetTimeout(client.get(), server.timeout);
    ApplySecurity(client.get(), server);
    Check(EmlPop3Connect(client.get()), client.get());
    Check(EmlPop3Login(client.get(), server.user->c_str(), password.c_str()));
    return client;
}

int RunStat(EmlClient* client, const Pop3Options&) {
    int32_t count = 0, size = 0;
    Check(EmlPop3Stat(client, &count, &size));
    std::printf("%d %d\n", count, size);
    return 0;
}

// front() needs a number in the list; the required N with expected(1) in AddPop3Command provides
// it.
int RunList(EmlClient* client, const Pop3Options& options) {
    int32_t size = 0;
    Check(EmlPop3List(client, options.numbers.front(), &size));
    std::printf("%d\n", size);
    return 0;
}

int RunUidl(EmlClient* client, const Pop3Options& options) {
    EmlUniqueIdRecord record{};
    // The record carries the question in and the answer out: messageNumber selects the message,
    // uniqueId is read after the call.
    record.messageNumber = options.numbers.front();
    Check(EmlPop3Uidl(client, &record));
    std::printf("%s\n", record.uniqueId);
    return 0;
}

// A non-zero result asks the engine to stop. The total is passed as 0, unknown, so Progress shows
// the amount and rate without a bar.
int32_t OnReceiveProgress(EmlClient*, int32_t received, void* context) {
    return static_cast<Progress*>(context)->Update(received, 0) ? 1 : 0;
}

int RunGet(EmlClient* client, const Pop3Options& options) {
    EmlHandle* received = nullptr;
    {
        // The inner block ends the progress line before the message is printed, or before an
        // exception from Check reaches its handler.
        Progress progress("receiving");
        const int32_t got =
            EmlPop3GetMessage(client, &received, options.numbers.front(),
                              options.headerOnly ? RETRMSG_HEADER_ONLY : RETRMSG_DEFAULT,
                              OnReceiveProgress, &progress);
        Check(got); // Ctrl-C: -21, which main turns into status 130
    }
    const OwnedHandle message(received);
    if (options.output) {
        SaveMessageFile(message.get(), *options.output, options.overwrite);
        return 0;
    }
    // A retrieval has CR LF line ends and no mbox line: nothing to convert on loading.
    ViewOptions view{{ParseBodyPreference(options.prefer), options.dateOptions},
                     options.json,
                     options.containerBodies};
    // Text is decoded unless --exact is given, JSON only with --decode: "get 3" decodes, "get 3
    // --exact" and "get 3 --json" do not.
    view.read.decode = options.json ? options.decode : !options.exact;
    return PrintMessage(message.get(), view) ? 0 : 1;
}

// A refused DELE throws at once: with numbers 2, 5 and 7, a failure on 5 leaves 7 untried and
// skips the QUIT in RunPop3.
int RunDelete(EmlClient* client, const Pop3Options& options) {
    for (const int32_t number : options.numbers)
        Check(EmlPop3Dele(client, number));
    return 0;
}

using Step = int (*)(EmlClient*, const Pop3Options&);

// Logs in, runs the step, then says goodbye (QUIT), which is also when deletions take effect.
int RunPop3(const Pop3Options& options, Step step) {
    // Declared before the client, so it is destroyed after it and Ctrl-C stays caught while the
    // client is closed.
    const InterruptScope interrupts;
    const Pop3Client client = Open(options.server);
    const int status = step(client.get(), options);
    // A failed QUIT is an error of the command too, since the server may then not have carried out
    // the deletions.
    if (status == 0) Check(EmlClientDisconnect(client.get()));
    return status;
}

// The inner closure holds its own reference to the options, which therefore outlive
// AddPop3Command; run is captured by reference and must still exist when the command line is
// parsed.
CLI::App* AddStep(CLI::App& pop3, Run& run, const std::shared_ptr<Pop3Options>& options,
                  const char* name, const char* help, Step step) {
    CLI::App* command = pop3.add_subcommand(name, help);
    command->callback(
        [&run, options, step] { run = [options, step] { return RunPop3(*options, step); }; });
    return command;
}

} // namespace

void AddPop3Command(CLI::App& app, Run& run) {
    auto options = std::make_shared<Pop3Options>();
    CLI::App* pop3 = app.add_subcommand("pop3", "Work with a POP3 mail drop");
    AddServerOptions(*pop3, options->server, 110, 995);
    // Open dereferences server.user without a test, so the option has to be mandatory here.
    pop3->get_option("--user")->required();
    // Exactly one subcommand is taken, so the shared numbers list is filled by that one alone.
    pop3->require_subcommand(1);

    AddStep(*pop3, run, options, "stat", "Print the number of messages and their size", RunStat);
    AddStep(*pop3, run, options, "list", "Print the size of message N", RunList)
        ->add_option("N", options->numbers)
        ->required()
        ->expected(1);
    AddStep(*pop3, run, options, "uidl", "Print the unique-id of message N", RunUidl)
        ->add_option("N", options->numbers)
        ->required()
        ->expected(1);
    CLI::App* get = AddStep(*pop3, run, options, "get", "Retrieve message N", RunGet);
    get->add_option("N", options->numbers)->required()->expected(1);
    get->add_flag("--header-only", options->headerOnly, "Retrieve the header only (TOP N 0)");
    get->add_option("-o,--output", options->output, "Save the message, as received, to this file");
    get->add_flag("--overwrite", options->overwrite, "Replace the output file if it exists");
    CLI::Option* json = get->add_flag("--json", options->json, "Print JSON instead of text");
    CLI::Option* exact = get->add_flag("--exact", options->exact,
                                       "Text: show the message exactly as parsed, as for dump");
    get->add_flag("--decode", options->decode,
                  "JSON: add a \"decoded\" object to the message and each entity, as for dump")
        ->needs(json)
        ->excludes(exact);
    get->add_flag("--container-bodies", options->containerBodies,
                  "JSON: give the bodies of entities with parts too, as for dump");
    get->add_option("--prefer", options->prefer, "Textual body to show, as for dump");
    get->add_option("--date-options", options->dateOptions, "DATEOPTIONS bits for the date")
        ->check(CLI::Range(0, 31));
    // Without expected(1) the list takes one or more numbers: "delete 2 5" gives {2, 5}. POP3
    // keeps message numbers fixed during a session, so deleting 2 does not shift 5.
    AddStep(*pop3, run, options, "delete", "Delete messages N... (DELE, then QUIT)", RunDelete)
        ->add_option("N", options->numbers)
        ->required();
}

} // namespace velm::cli
