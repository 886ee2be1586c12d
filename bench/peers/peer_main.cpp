// The timing harness shared by the peer programs.
//   peer_<library> read|decode SECONDS FILE...   reads (and decodes) every file, again and
//                                                 again for at least SECONDS, then prints the
//                                                 best pass as one JSON line
//   peer_<library> compose SECONDS ATTACHMENT OUTPUT
// The line also gives the peak resident memory of the process (VmHWM: unlike the resource
// usage, it starts afresh at exec, so nothing of the parent process is counted).
#include "peer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <vector>

namespace {

// CPU time of the process (user and system, page faults included) rather than wall-clock time:
// on a machine shared with other work it is what the pass cost, not how long it waited.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Passes stop after this many even when SECONDS are not reached (the fast rows); the best
// pass counts, which keeps the noise of a shared machine out.
constexpr int kMaxPasses = 2000;

peers::Tally OnePass(const char* task, int count, char** files, const std::vector<int64_t>& sizes) {
    peers::Tally tally;
    if (std::strcmp(task, "compose") == 0) {
        peers::ComposeAndSave(files[0], files[1]);
        return tally;
    }
    const bool decode = std::strcmp(task, "decode") == 0;
    for (int i = 0; i < count; ++i) {
        try {
            peers::ReadMessageFile(files[i], decode, tally);
            tally.acceptedBytes += sizes[static_cast<size_t>(i)];
        } catch (const std::exception&) { // a message the library refuses: counted, run goes on
            ++tally.rejected;
        }
    }
    return tally;
}

// Peak resident set in bytes, from /proc/self/status; 0 when it cannot be read.
long long PeakResident() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long long kilobytes = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %lld kB", &kilobytes) == 1) break;
    std::fclose(status);
    return kilobytes * 1024;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s read|decode|compose SECONDS FILE...\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    std::vector<int64_t> sizes; // measured before the timing starts
    if (std::strcmp(argv[1], "compose") != 0) {
        for (int i = 3; i < argc; ++i) {
            std::error_code error;
            const auto size = std::filesystem::file_size(argv[i], error);
            sizes.push_back(error ? 0 : static_cast<int64_t>(size));
        }
    }
    try {
        double best = 1e30;
        double total = 0;
        int passes = 0;
        peers::Tally tally;
        while (passes < kMaxPasses && (passes == 0 || total < seconds)) {
            const double start = CpuSeconds();
            tally = OnePass(argv[1], argc - 3, argv + 3, sizes);
            const double elapsed = CpuSeconds() - start;
            best = elapsed < best ? elapsed : best;
            total += elapsed;
            ++passes;
        }
        std::printf(
            "{\"seconds\": %.6f, \"passes\": %d, \"messages\": %lld, \"entities\": %lld, "
            "\"fields\": %lld, \"mailboxes\": %lld, \"text\": %lld, \"decoded\": %lld, "
            "\"rejected\": %lld, \"accepted\": %lld, \"peak\": %lld}\n",
            best, passes, static_cast<long long>(tally.messages),
            static_cast<long long>(tally.entities), static_cast<long long>(tally.fields),
            static_cast<long long>(tally.mailboxes), static_cast<long long>(tally.textBytes),
            static_cast<long long>(tally.decodedBytes), static_cast<long long>(tally.rejected),
            static_cast<long long>(tally.acceptedBytes), PeakResident());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
        return 1;
    }
    return 0;
}
