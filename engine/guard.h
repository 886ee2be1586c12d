// The no-throw boundary of the engine's exported functions.
#pragma once

#include "result_codes.h"

#include <cstdint>
#include <new>

namespace velm {

// Runs an engine function's body so that no exception leaves the engine: running out of
// memory (or a size the standard library refuses) becomes -1.
//   return Guarded([&] { return DoTheWork(); });
template <class Body> int32_t Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return EML_ERROR_ALLOC_MEMORY_FAILED;
    }
}

// Guarded, and the result recorded in an object's LastResult.
template <class Body> int32_t GuardedRecord(int32_t& lastResult, Body&& body) noexcept {
    return Record(lastResult, Guarded(static_cast<Body&&>(body)));
}

} // namespace velm
