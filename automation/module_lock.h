// The module's count of live objects, server locks and class-object references beyond the
// cache's own: the library may be unloaded when it is zero.
#pragma once

#include <cstdint>

namespace velm::automation {

void LockModule();
void UnlockModule();
int32_t ModuleLockCount();

} // namespace velm::automation
