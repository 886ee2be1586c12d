// The tag that every object the engine hands out begins with: message handles and clients.
//
// Callers hold these as opaque pointers, and a C caller can pass one where another is expected
// (a message handle as a client, a client as a handle). Each begins with the same small
// record, so the first thing read of any such pointer is a tag that says what it is, whatever
// it points to; nothing is cast before the tag matched.
#pragma once

#include <cstdint>

namespace velm {

// "VELM": a tag with any other word is no object of the engine (or one already destroyed).
inline constexpr uint32_t kObjectMagic = 0x56454c4d;

// The kinds of tagged object: message handles (the public kinds 1 to 3) and the two clients.
enum : int32_t {
    kTagComposedMessage = 1,
    kTagParsedMessage = 2,
    kTagMimeNode = 3,
    kTagSmtpClient = 0x101,
    kTagPop3Client = 0x102,
};

struct ObjectTag {
    uint32_t magic = kObjectMagic;
    int32_t kind = 0;

    // A destroyed object loses its word, so that a stale pointer whose memory still reads as
    // before is told apart as well (a volatile write: it must not be optimised away).
    void Clear() noexcept { *static_cast<volatile uint32_t*>(&magic) = 0; }
};

// The kind of the tagged object at p (a handle or a client as the caller holds it); 0 for a
// null pointer or one whose tag is not the engine's.
inline int32_t TaggedKind(const void* p) noexcept {
    if (p == nullptr) return 0;
    const auto* tag = static_cast<const ObjectTag*>(p);
    return tag->magic == kObjectMagic ? tag->kind : 0;
}

} // namespace velm
