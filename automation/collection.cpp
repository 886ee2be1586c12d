#include "collection.h"

namespace velm::automation {

void ReleaseFlat(IUnknown* item) noexcept {
    if (!item) return;
    thread_local std::vector<IUnknown*> waiting;
    thread_local bool releasing = false;
    try {
        waiting.push_back(item);
    } catch (const std::bad_alloc&) {
        item->Release(); // without room to wait, the item goes at once
        return;
    }
    if (releasing) return; // the outer call below takes it
    releasing = true;
    while (!waiting.empty()) {
        IUnknown* next = waiting.back();
        waiting.pop_back();
        next->Release();
    }
    releasing = false;
}

} // namespace velm::automation
