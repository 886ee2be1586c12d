// Transfer progress on a terminal, and Ctrl-C as a request to abort the transfer.
#pragma once

#include <chrono>
#include <cstdint>

namespace velm::cli {

class Progress {
public:
    // Draws on standard error only when it is a terminal. While it lives, Ctrl-C does not end
    // the process but makes the next Update ask the engine to abort.
    explicit Progress(const char* label);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Called from the engine's progress callbacks; total is 0 when unknown. Returns false once
    // the user pressed Ctrl-C.
    bool Update(int64_t done, int64_t total);

    // True once Ctrl-C was pressed during the transfer.
    static bool Interrupted();

private:
    const char* label_;
    bool draw_;
    std::chrono::steady_clock::time_point start_, lastDrawn_;
};

} // namespace velm::cli
