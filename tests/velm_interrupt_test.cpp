// Ctrl-C in the velm command: a stalled server wait ends at once with status 130, and the
// password prompt gives the terminal back as it found it.
#include "command_runner.h"
#include "servers/scripted_peer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using command_test::VelmProcess;
using velm::test::ScriptedPeer;

// Presses Ctrl-C, again every 100 ms as an impatient user would, until the command ends
// (at most 5 s); the outcome then tells how it ended.
command_test::Outcome InterruptUntilItEnds(VelmProcess& velm) {
    for (int tries = 0; tries < 50; ++tries) {
        velm.Interrupt();
        usleep(100000);
        siginfo_t ended{};
        waitid(P_PID, static_cast<id_t>(velm.pid()), &ended, WEXITED | WNOHANG | WNOWAIT);
        if (ended.si_pid != 0) break;
    }
    // A command that died of the signal would show 128 + 2 too: the text tells them apart.
    return velm.Wait();
}

// The server accepts the connection and never says a word; the time-out is far away.
TEST(VelmInterrupt, CtrlCEndsAStalledWaitForTheServer) {
    const std::vector<std::vector<std::string>> commands = {
        {"pop3", "--user", "u", "stat"},
        {"send", "--from", "joe@example.com", "--to", "ann@example.com"},
    };
    for (const auto& command : commands) {
        ScriptedPeer peer;
        peer.Accept().Idle();
        peer.Start();
        std::vector<std::string> args = {
            command.front(), "--server", "127.0.0.1", "--port", std::to_string(peer.Port()),
            "--timeout",     "20"};
        args.insert(args.end(), command.begin() + 1, command.end());
        VelmProcess velm(args, "", {"VELM_PASSWORD=p"});
        ASSERT_TRUE(peer.WaitForSteps(1)) << peer.Failure();
        const auto outcome = InterruptUntilItEnds(velm);
        EXPECT_EQ(outcome.status, 130) << command.front() << ": " << outcome.err;
        EXPECT_NE(outcome.err.find("(20021)"), std::string::npos) << outcome.err;
    }
}

// The command gets the pseudo-terminal as its controlling terminal (it starts a session and
// opens the terminal as its standard input) and asks for the password there; what the user
// types next is keys (a password and Enter, or Ctrl-C).
struct PromptOutcome {
    bool echoWhileAsking = true, echoAfter = false;
    int status = -1;
};

PromptOutcome AnswerThePrompt(const std::string& keys) {
    PromptOutcome result;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return result;
    }
    const std::string slavePath = ptsname(master);
    const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios before{};
    EXPECT_EQ(tcgetattr(slave, &before), 0);
    EXPECT_TRUE(before.c_lflag & ECHO);
    // Port 1 refuses the connection that follows a typed password.
    VelmProcess velm({"pop3", "--server", "127.0.0.1", "--port", "1", "--user", "u", "stat"},
                     slavePath);
    std::string shown;
    char buffer[256];
    while (shown.find("Password: ") == std::string::npos) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        shown.append(buffer, static_cast<size_t>(got));
    }
    termios asking{};
    EXPECT_EQ(tcgetattr(slave, &asking), 0);
    result.echoWhileAsking = asking.c_lflag & ECHO;
    EXPECT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    result.status = velm.Wait().status;
    termios after{};
    EXPECT_EQ(tcgetattr(slave, &after), 0);
    result.echoAfter = after.c_lflag & ECHO;
    close(slave);
    close(master);
    return result;
}

// A machine without a devpts mount (some containers and chroots) has no pseudo-terminals.
bool PseudoTerminalsExist() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    const bool usable = grantpt(master) == 0 && unlockpt(master) == 0 &&
                        access(ptsname(master), R_OK | W_OK) == 0;
    close(master);
    return usable;
}

TEST(VelmInterrupt, ThePasswordPromptGivesTheTerminalBackOnEveryWayOut) {
    if (!PseudoTerminalsExist()) GTEST_SKIP() << "no pseudo-terminal on this machine (/dev/pts)";
    const PromptOutcome interrupted = AnswerThePrompt("\x03"); // Ctrl-C
    EXPECT_FALSE(interrupted.echoWhileAsking);
    EXPECT_TRUE(interrupted.echoAfter);
    EXPECT_EQ(interrupted.status, 130);
    const PromptOutcome typed = AnswerThePrompt("secret\n");
    EXPECT_FALSE(typed.echoWhileAsking);
    EXPECT_TRUE(typed.echoAfter);
    EXPECT_EQ(typed.status, 1); // the connection is refused
}

} // namespace
