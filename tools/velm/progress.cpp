/*
 * Turns SIGINT into a flag that two kinds of engine callback poll: the interrupt check installed
 * by Watch and the progress callbacks that call Update. The flag is set by the handler or
 * NoteInterrupted and is not cleared here, so an interruption holds for the rest of the process.
 */
#include "progress.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace velm::cli {
namespace {

volatile sig_atomic_t gInterrupted = 0;
// There is room for one saved action, so InterruptScope objects must not be nested.
struct sigaction gSavedAction;

void OnInterrupt(int) {
    gInterrupted = 1;
}

int32_t AbortWhenInterrupted(EmlClient*, void*) {
    return gInterrupted != 0 ? 1 : 0;
}

// Redraw at most this often, so a fast transfer is not slowed by its own progress bar.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

} // namespace

InterruptScope::InterruptScope() {
    // Without SA_RESTART, so that the signal interrupts a wait and the engine asks about it.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &gSavedAction);
}

InterruptScope::~InterruptScope() {
    sigaction(SIGINT, &gSavedAction, nullptr);
}

void InterruptScope::Watch(EmlClient* client) {
    EmlClientSetInterruptCheck(client, AbortWhenInterrupted, nullptr);
}

bool Interrupted() {
    return gInterrupted != 0;
}

void NoteInterrupted() {
    gInterrupted = 1;
}

Progress::Progress(const char* label)
    : label_(label), draw_(isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()),
      lastDrawn_() {}

Progress::~Progress() {
    // Update redraws with a carriage return and leaves the cursor on the line; this moves later
    // output below it.
    if (draw_) std::fputc('\n', stderr);
}

bool Progress::Update(int64_t done, int64_t total) {
    if (gInterrupted) return false;
    if (!draw_) return true;
    const auto now = std::chrono::steady_clock::now();
    // The last update, where done equals total, is drawn even within the interval, so the bar ends
    // at 100%.
    if (now - lastDrawn_ < kRedrawInterval && done != total) return true;
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds / 1048576.0 : 0.0;
    const double mib = static_cast<double>(done) / 1048576.0;
    if (total > 0) {
        constexpr int kWidth = 30;
        // Multiplied before dividing, to keep the fraction: 50 of 200 gives 30 * 50 / 200 = 7
        // marks, padded to 30 columns.
        const int filled = static_cast<int>(kWidth * done / total);
        std::fprintf(stderr, "\r%s [%-*.*s] %5.1f%% %8.2f MiB %7.2f MiB/s", label_, kWidth, filled,
                     "##############################",
                     100.0 * static_cast<double>(done) / static_cast<double>(total), mib, rate);
    } else {
        std::fprintf(stderr, "\r%s %8.2f MiB %7.2f MiB/s", label_, mib, rate);
    }
    return true;
}

} // namespace velm::cli
