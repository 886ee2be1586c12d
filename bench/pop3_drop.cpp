// A mail drop on 127.0.0.1 for the whole-process table (bench/dump_table.py): Dovecot, as the
// client tests and the transfer benchmark start it, serving the given message files in order.
// Prints "PORT USER PASSWORD" once the server answers, and stops it when standard input closes.
//   pop3_drop FILE...
#include "../tests/servers/pop3_server.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

using velm::test::Pop3Server;

int main(int argc, char** argv) {
    std::vector<std::string> messages;
    for (int i = 1; i < argc; ++i)
        messages.push_back(velm::test::ReadFile(argv[i]));
    const Pop3Server pop3(messages);
    if (!pop3.Error().empty()) {
        std::fprintf(stderr, "pop3_drop: %s\n", pop3.Error().c_str());
        return 1;
    }
    std::printf("%u %s %s\n", static_cast<unsigned>(pop3.Port()), Pop3Server::kUser,
                Pop3Server::kPassword);
    std::fflush(stdout);
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
