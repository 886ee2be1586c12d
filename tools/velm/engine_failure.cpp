#include "engine_failure.h"

#include <velm/velm.h>

#include <cstdio>

namespace velm::cli {

EngineFailure::EngineFailure(int32_t failed) : std::runtime_error("engine failure"), code(failed) {}

int32_t Check(int32_t result) {
    if (result < 0) throw EngineFailure(result);
    return result;
}

void PrintFailure(int32_t code) {
    const char* text = EmlResultText(code);
    std::fprintf(stderr, "velm: %s (%d)\n", text ? text : "Unexpected internal error",
                 static_cast<int>(EmlResultPublicValue(code)));
}

} // namespace velm::cli
