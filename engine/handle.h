// Engine handles: a record {kind, flag word, object} handed to callers as EmlHandle*.
#pragma once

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
    int32_t kind = 0;
    uint32_t flags = 0; // read and written by the compose dialog; zero when created
    std::unique_ptr<velm::HandleObject> object;
};

namespace velm {

// A new handle owning object, flag word zero. Throws std::bad_alloc.
template <class T> EmlHandle* NewHandle(std::unique_ptr<T> object) {
    auto handle = std::make_unique<EmlHandle>();
    handle->kind = T::kKind;
    handle->object = std::move(object);
    return handle.release();
}

// The object behind handle when it is of kind T::kKind; null for an absent handle or another
// kind (the caller returns -100).
template <class T> T* HandleAs(const EmlHandle* handle) noexcept {
    if (handle == nullptr || handle->kind != T::kKind) return nullptr;
    return static_cast<T*>(handle->object.get());
}

} // namespace velm
