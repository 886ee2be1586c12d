/*
 * Replaces the global operator new and delete for the whole binary, so that one chosen allocation
 * can fail on demand. The forms of new all go through Allocate, where a per-thread countdown
 * decides whether this request is the one to refuse; otherwise the memory comes from malloc or
 * posix_memalign. The forms of delete all go to free, which takes blocks from either source. A
 * test arms the countdown, runs the code under test on the same thread, and then asks whether the
 * failure was met.
 */
#include "failing_allocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace velm::alloc_failure {
namespace {

// Allocations left before the failing one, counted on the thread that armed the failure only
// (a test's scripted server runs on a thread of its own); 0 when disarmed.
thread_local int64_t countdown = 0;
// Set when the armed allocation is refused and kept until the next FailAllocation, so it must be
// read before disarming, which clears it too.
thread_local bool happened = false;

// Armed with 3, the first two calls bring the countdown to 2 and 1 and let the allocation pass;
// the third brings it to 0 and fails. From then on the first check lets everything through, so one
// arming gives one failure.
bool ShouldFail() noexcept {
    if (countdown == 0) return false;
    if (--countdown != 0) return false;
    happened = true;
    return true;
}

void* Allocate(std::size_t size, std::size_t alignment) noexcept {
    if (ShouldFail()) return nullptr;
    // malloc(0) may return null, which would look like a failure nobody armed; operator new has to
    // give a real pointer even for size 0.
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    void* block = nullptr;
    // posix_memalign reports failure through its return value, so the block is used only when that
    // is 0.
    return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
    void* block = Allocate(size, alignment);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

} // namespace

void FailAllocation(int64_t n) noexcept {
    happened = false;
    // A negative n disarms like 0: ShouldFail tests for exactly 0, and a negative countdown would
    // only move further away from it.
    countdown = n > 0 ? n : 0;
}

bool FailureHappened() noexcept {
    return happened;
}

} // namespace velm::alloc_failure

using velm::alloc_failure::Allocate;
using velm::alloc_failure::AllocateOrThrow;
// The alignment malloc already guarantees, so the forms without an alignment argument take the
// malloc branch of Allocate.
constexpr std::size_t kPlain = alignof(std::max_align_t);

void* operator new(std::size_t size) {
    return AllocateOrThrow(size, kPlain);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size, kPlain);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
