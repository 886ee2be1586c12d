// Transfer progress on a terminal, and Ctrl-C as a request to abort a network session.
#pragma once

#include <velm/velm.h>

#include <chrono>
#include <cstdint>

namespace velm::cli {

// While it lives, Ctrl-C does not end the process: it is remembered, and a client given to
// Watch then aborts its current or next wait for the server at once (the engine asks before
// each wait and when the signal interrupts one), so the command ends normally, closing what it
// holds, with status 130. A second Ctrl-C is seen the same way.
class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

    // Makes client's waits end once Ctrl-C is pressed.
    static void Watch(EmlClient* client);
};

// True once Ctrl-C was pressed during an InterruptScope (or at the password prompt).
bool Interrupted();

// Records an interruption seen elsewhere (the password prompt).
void NoteInterrupted();

class Progress {
public:
    // Draws on standard error only when it is a terminal.
    explicit Progress(const char* label);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Called from the engine's progress callbacks; total is 0 when unknown. Returns false once
    // the user pressed Ctrl-C.
    bool Update(int64_t done, int64_t total);

private:
    const char* label_;
    bool draw_;
    std::chrono::steady_clock::time_point start_, lastDrawn_;
};

} // namespace velm::cli
