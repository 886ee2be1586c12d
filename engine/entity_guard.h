// The checks that open every text query on an entity, in the engine's order.
#pragma once

#include "entity_queries.h"
#include "guard.h"
#include "result_codes.h"

#include <cstdint>

namespace velm {

// For an entity (kind 3) or a message read as its own header (kind 2): -100 for another
// handle, -14 (recorded) without size, else body(node) with every failure, memory included,
// recorded in the entity's LastResult.
template <class Body> int32_t EntityTextQuery(EmlHandle* handle, int32_t* size, Body body) {
    MimeNode* node = EntityNodeOf(handle);
    if (node == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (size == nullptr) return Record(node->lastResult, EML_ERROR_INVALID_PARAMETER);
    return GuardedRecord(node->lastResult, [&]() -> int32_t { return body(*node); });
}

// The same for queries on a body, which only an entity (kind 3) has.
template <class Body> int32_t BodyTextQuery(EmlHandle* handle, int32_t* size, Body body) {
    auto* node = HandleAs<MimeNode>(handle);
    if (node == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (size == nullptr) return Record(node->lastResult, EML_ERROR_INVALID_PARAMETER);
    return GuardedRecord(node->lastResult, [&]() -> int32_t { return body(*node); });
}

} // namespace velm
