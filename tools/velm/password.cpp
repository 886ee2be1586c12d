#include "password.h"

#include "engine_failure.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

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

volatile sig_atomic_t gSignal = 0;

void OnSignal(int signal) {
    gSignal = signal;
}

constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The terminal with echo off and the signals caught, all given back by the destructor. The
// signals are blocked but while waiting for a key (WaitForKey), so one that comes at any other
// moment is not lost: it ends the next wait at once.
class QuietTerminal {
public:
    explicit QuietTerminal(int tty) : tty_(tty), isTerminal_(tcgetattr(tty, &saved_) == 0) {
        gSignal = 0;
        sigset_t prompt;
        sigemptyset(&prompt);
        for (const int signal : kPromptSignals)
            sigaddset(&prompt, signal);
        sigprocmask(SIG_BLOCK, &prompt, &savedMask_);
        waitMask_ = savedMask_;
        for (const int signal : kPromptSignals)
            sigdelset(&waitMask_, signal);
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kPromptSignals); ++i)
            sigaction(kPromptSignals[i], &action, &savedActions_[i]);
        if (isTerminal_) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(tty_, TCSAFLUSH, &quiet);
        }
    }
    ~QuietTerminal() {
        if (isTerminal_) tcsetattr(tty_, TCSANOW, &saved_);
        for (size_t i = 0; i < std::size(kPromptSignals); ++i)
            sigaction(kPromptSignals[i], &savedActions_[i], nullptr);
        sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

    // True when a key can be read; false once one of the signals came (or the wait failed).
    bool WaitForKey() const {
        for (;;) {
            if (gSignal != 0) return false;
            pollfd entry{tty_, POLLIN, 0};
            const int ready = ppoll(&entry, 1, nullptr, &waitMask_);
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
    }

private:
    int tty_;
    termios saved_{};
    bool isTerminal_;
    struct sigaction savedActions_[std::size(kPromptSignals)]{};
    sigset_t savedMask_{}, waitMask_{};
};

// Reads one line from the terminal with echo off, restoring the terminal on every way out.
std::string AskTerminal() {
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) throw UsageError("no password: set VELM_PASSWORD or give --password-file");
    std::string line;
    int signal = 0;
    {
        const QuietTerminal quiet(tty);
        static constexpr char kPrompt[] = "Password: ";
        [[maybe_unused]] auto written = write(tty, kPrompt, sizeof kPrompt - 1);
        char c = 0;
        while (quiet.WaitForKey()) {
            const ssize_t got = read(tty, &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got != 1 || c == '\n') break;
            line.push_back(c);
        }
        signal = gSignal;
    }
    [[maybe_unused]] auto written = write(tty, "\n", 1);
    close(tty);
    if (signal == SIGINT) throw PasswordInterrupted();
    if (signal != 0) raise(signal); // as the signal would have ended the process
    return line;
}

} // namespace

std::string ObtainPassword(const std::optional<std::string>& passwordFile) {
    if (const char* fromEnvironment = std::getenv("VELM_PASSWORD")) return fromEnvironment;
    if (passwordFile) return ReadFirstLine(*passwordFile);
    return AskTerminal();
}

} // namespace velm::cli
