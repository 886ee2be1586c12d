// Engine handles: a record {tag with the kind, flag word, object} handed to callers as
// EmlHandle*.
#pragma once

#include "object_tag.h"

#include <velm/result.h>

#include <cstdint>
#include <memory>

namespace velm {

// Base of every object that can sit behind a handle: ComposedMessage (kind 1),
// ParsedMessage (kind 2), MimeNode (kind 3). Each derived type names its kind in kKind.
struct HandleObject {
    virtual ~HandleObject() = default;
};

} // namespace velm

struct EmlHandle {
    EmlHandle() = default;
    EmlHandle(const EmlHandle&) = delete;
    EmlHandle& operator=(const EmlHandle&) = delete;
    ~EmlHandle() { tag.Clear(); }

    velm::ObjectTag tag; // first, where every tagged object has it; its kind is 1, 2 or 3
    uint32_t flags = 0;  // read and written by the compose dialog; zero when created
    std::unique_ptr<velm::HandleObject> object;
};

namespace velm {

// A new handle owning object, flag word zero. Throws std::bad_alloc.
template <class T> EmlHandle* NewHandle(std::unique_ptr<T> object) {
    auto handle = std::make_unique<EmlHandle>();
    handle->tag.kind = T::kKind;
    handle->object = std::move(object);
    return handle.release();
}

// The kind (1, 2 or 3) of the handle at handle, read from its tag before anything else; 0 for
// an absent handle or anything else (a client passed as a handle).
inline int32_t HandleKindOf(const EmlHandle* handle) noexcept {
    const int32_t kind = TaggedKind(handle);
    return kind >= kTagComposedMessage && kind <= kTagMimeNode ? kind : 0;
}

// The object behind handle when it is of kind T::kKind; null for an absent handle, another
// kind or another object (the caller returns -100).
template <class T> T* HandleAs(const EmlHandle* handle) noexcept {
    if (HandleKindOf(handle) != T::kKind) return nullptr;
    return static_cast<T*>(handle->object.get());
}

} // namespace velm
