#include "password.h"

#include "engine_failure.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace velm::cli {
namespace {

std::string ReadFirstLine(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    if (!file || !std::getline(file, line))
        throw UsageError("cannot read the password file " + path);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Reads one line from the terminal with echo off, restoring the terminal afterwards.
std::string AskTerminal() {
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) throw UsageError("no password: set VELM_PASSWORD or give --password-file");
    termios saved{};
    const bool isTerminal = tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    static constexpr char kPrompt[] = "Password: ";
    [[maybe_unused]] auto written = write(tty, kPrompt, sizeof kPrompt - 1);
    std::string line;
    char c = 0;
    while (read(tty, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    if (isTerminal) tcsetattr(tty, TCSAFLUSH, &saved);
    written = write(tty, "\n", 1);
    close(tty);
    return line;
}

} // namespace

std::string ObtainPassword(const std::optional<std::string>& passwordFile) {
    if (const char* fromEnvironment = std::getenv("VELM_PASSWORD")) return fromEnvironment;
    if (passwordFile) return ReadFirstLine(*passwordFile);
    return AskTerminal();
}

} // namespace velm::cli
