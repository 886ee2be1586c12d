/*
 * Keeps one atomic counter for the whole module, so objects on different threads can raise and
 * lower it.
 */
#include "module_lock.h"

#include <atomic>

namespace velm::automation {

namespace {
std::atomic<int32_t> gLocks{0};
}

void LockModule() {
    gLocks.fetch_add(1, std::memory_order_relaxed);
}
void UnlockModule() {
    gLocks.fetch_sub(1, std::memory_order_acq_rel);
}
int32_t ModuleLockCount() {
    return gLocks.load(std::memory_order_acquire);
}

} // namespace velm::automation
