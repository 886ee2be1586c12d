// Checks of the fuzz targets: a broken property stops the run like a sanitizer report does,
// so libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace velm::fuzz {

inline std::string_view AsText(const unsigned char* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace velm::fuzz
