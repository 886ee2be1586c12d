// Message transfer through real servers on 127.0.0.1: sending with SMTP to aiosmtpd and
// retrieving with POP3 from Dovecot, by velm and, as the references, by curl and by Python's
// smtplib and poplib (transfer_python.py), in the same run.
// Every transfer runs in a child process of its own, so its peak memory (maximum resident set)
// is its own; the time is the wall-clock time of the transfer alone (for curl: of the whole
// process, start-up included; for Python, of the interpreter's whole run). Every client's input
// is made before its clock starts: the file curl and Python send is written first, and velm's
// body is made in its process before the clock (its memory still counts). The client CPU
// column is the processor time the client itself used over the same span (for curl and Python,
// of the whole process): with the servers setting the pace of a transfer, it shows what the
// client's own work costs. Each column is the best of the rounds on its own.
//   transfer_bench [megabytes...]     default: 10 50
#include "../tests/servers/pop3_server.h"
#include "../tests/servers/smtp_server.h"

#include <velm/message.h>
#include <velm/pop3.h>
#include <velm/smtp.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

using velm::test::Pop3Server;
using velm::test::SmtpServer;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr const char* kCurl = "/usr/bin/curl";
constexpr const char* kPythonProgram = "/usr/bin/python3";
constexpr const char* kPythonClient = VELM_BENCH_DIR "/transfer_python.py";

// Lines of 76 characters, one in a hundred starting with a dot, up to about size bytes.
std::string Body(std::size_t size) {
    std::string text;
    text.reserve(size + 80);
    const std::string line(74, 'b');
    for (int i = 0; text.size() < size; ++i)
        text += (i % 100 == 0 ? "." : "b") + line + "\r\n";
    return text;
}

std::string Message(std::size_t size) {
    return "From: bench@example.org\r\nTo: to@example.org\r\nSubject: transfer\r\n\r\n" +
           Body(size);
}

struct Sample {
    double seconds = 0;
    double cpuSeconds = 0; // the client's own processor time (user and system) for the transfer
    long peakKiB = 0;
    bool ok = false;
};

double CpuSecondsOf(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs prepare, then work with what it made, in a child process: the work's result, its wall
// and processor time as the child measured them (written to a pipe) and the child's peak
// resident set as the system counted it (what prepare made counts there too).
template <class Prepare, class Work> Sample InChild(Prepare prepare, Work work) {
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        auto input = prepare();
        const auto start = Clock::now();
        const double cpuStart = ProcessCpuSeconds();
        const bool ok = work(input);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double result[3] = {seconds, ProcessCpuSeconds() - cpuStart, ok ? 1.0 : 0.0};
        (void)!::write(pipe[1], result, sizeof result);
        ::_exit(0);
    }
    ::close(pipe[1]);
    double result[3] = {0, 0, 0};
    const bool read = ::read(pipe[0], result, sizeof result) == sizeof result;
    ::close(pipe[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return {result[0], result[1], usage.ru_maxrss, read && result[2] == 1.0};
}

// Runs a program (curl) as the measured child: wall and processor time of the whole process.
Sample Run(std::vector<std::string> command) {
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {seconds, CpuSecondsOf(usage), usage.ru_maxrss,
            WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// The caller's body is made in the measured process before its clock starts, as curl's and
// Python's input file is written before they run: its memory counts, its making does not.
bool VelmSend(uint16_t port, const std::string& body) {
    EmlHandle* message = nullptr;
    EmlMsgCreate(&message);
    const EmlMailboxItem from{"bench@example.org", nullptr};
    const EmlMailboxItem to{"to@example.org", nullptr};
    EmlMsgAddAuthor(message, &from);
    EmlMsgAddRecipient(message, &to, RCPT_TO);
    EmlMsgSetSubject(message, "transfer");
    EmlMsgSetTextualBody(message, body.c_str(), FORMAT_PLAIN, nullptr, nullptr, BODY_ENC_7BIT);
    EmlClient* client = nullptr;
    EmlSmtpCreate(&client, "127.0.0.1", port);
    bool ok = EmlSmtpConnect(client) == EML_SUCCESS &&
              EmlSmtpSetCredentials(client, SmtpServer::kUser, SmtpServer::kPassword) == 1 &&
              EmlSmtpLogin(client) == EML_SUCCESS &&
              EmlSmtpSendMessage(client, message, nullptr, nullptr) == EML_SUCCESS;
    ok = EmlClientDisconnect(client) == EML_SUCCESS && ok;
    EmlSmtpDestroy(&client);
    EmlHandleDestroy(&message);
    return ok;
}

Sample CurlSend(uint16_t port, const std::string& file) {
    return Run({kCurl, "--silent", "--show-error", "smtp://127.0.0.1:" + std::to_string(port),
                "--user", std::string(SmtpServer::kUser) + ":" + SmtpServer::kPassword,
                "--login-options", "AUTH=LOGIN", "--mail-from", "bench@example.org", "--mail-rcpt",
                "to@example.org", "--upload-file", file});
}

Sample PythonSend(uint16_t port, const std::string& file) {
    return Run({kPythonProgram, kPythonClient, "send", std::to_string(port), SmtpServer::kUser,
                SmtpServer::kPassword, file});
}

bool VelmRetrieve(uint16_t port) {
    EmlClient* client = nullptr;
    EmlPop3Create(&client, "127.0.0.1", port);
    EmlHandle* message = nullptr;
    bool ok = EmlPop3Connect(client) == EML_SUCCESS &&
              EmlPop3Login(client, Pop3Server::kUser, Pop3Server::kPassword) == EML_SUCCESS &&
              EmlPop3GetMessage(client, &message, 1, RETRMSG_DEFAULT, nullptr, nullptr) == 1;
    ok = EmlClientDisconnect(client) == EML_SUCCESS && ok;
    EmlHandleDestroy(&message);
    EmlPop3Destroy(&client);
    return ok;
}

Sample CurlRetrieve(uint16_t port) {
    return Run({kCurl, "--silent", "--show-error",
                "pop3://127.0.0.1:" + std::to_string(port) + "/1", "--user",
                std::string(Pop3Server::kUser) + ":" + Pop3Server::kPassword, "--output",
                "/dev/null"});
}

Sample PythonRetrieve(uint16_t port) {
    return Run({kPythonProgram, kPythonClient, "retrieve", std::to_string(port), Pop3Server::kUser,
                Pop3Server::kPassword});
}

// The best of kRounds samples by time, with the largest peak seen.
template <class Work> Sample Best(Work work) {
    Sample best;
    for (int i = 0; i < kRounds; ++i) {
        const Sample s = work();
        if (!s.ok) return s;
        if (!best.ok || s.seconds < best.seconds)
            best = {s.seconds, best.cpuSeconds, best.peakKiB, true};
        best.cpuSeconds =
            best.cpuSeconds == 0 ? s.cpuSeconds : std::min(best.cpuSeconds, s.cpuSeconds);
        best.peakKiB = std::max(best.peakKiB, s.peakKiB);
    }
    return best;
}

void Print(const char* transfer, std::size_t megabytes, const char* client, const Sample& s) {
    if (!s.ok) {
        std::printf("%-14s %5zu MB  %-5s  failed\n", transfer, megabytes, client);
        return;
    }
    std::printf("%-14s %5zu MB  %-6s  %7.3f s  %8.1f MB/s  %7.3f s  peak %7.1f MiB\n", transfer,
                megabytes, client, s.seconds, static_cast<double>(megabytes) / s.seconds,
                s.cpuSeconds, static_cast<double>(s.peakKiB) / 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::stoul(argv[i]));
    if (sizes.empty()) sizes = {10, 50};
    std::printf(
        "transfer          size  client   time       throughput  client CPU  peak memory of "
        "the client process (best of %d)\n",
        kRounds);
    for (std::size_t megabytes : sizes) {
        const std::size_t bytes = megabytes * 1000 * 1000;
        SmtpServer smtp;
        if (!smtp.Error().empty()) {
            std::fprintf(stderr, "%s\n", smtp.Error().c_str());
            return 1;
        }
        Print("SMTP send", megabytes, "velm", Best([&] {
                  return InChild(
                      [&] { return Body(bytes); },
                      [&](const std::string& body) { return VelmSend(smtp.Port(), body); });
              }));
        velm::test::TemporaryFolder folder("velm-bench");
        const auto file = folder.Path() / "message.eml";
        velm::test::WriteFile(file, Message(bytes));
        Print("SMTP send", megabytes, "curl", Best([&] { return CurlSend(smtp.Port(), file); }));
        Print("SMTP send", megabytes, "python",
              Best([&] { return PythonSend(smtp.Port(), file); }));

        Pop3Server pop3({Message(bytes)});
        if (!pop3.Error().empty()) {
            std::fprintf(stderr, "%s\n", pop3.Error().c_str());
            return 1;
        }
        Print("POP3 retrieve", megabytes, "velm", Best([&] {
                  return InChild([] { return 0; }, [&](int) { return VelmRetrieve(pop3.Port()); });
              }));
        Print("POP3 retrieve", megabytes, "curl", Best([&] { return CurlRetrieve(pop3.Port()); }));
        Print("POP3 retrieve", megabytes, "python",
              Best([&] { return PythonRetrieve(pop3.Port()); }));
    }
    return 0;
}
