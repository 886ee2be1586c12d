// Apartments are per-thread counts: no marshalling exists, so a thread's model only decides
// what later calls on that thread may ask for.
#include "apartment.h"

#include <velm/com.h>

namespace {

struct Apartment {
    unsigned count = 0;
    DWORD model = 0;
};
thread_local Apartment tApartment;

} // namespace

namespace velm::com {

bool ThreadIsInitialised() {
    return tApartment.count > 0;
}

} // namespace velm::com

HRESULT VelmCoInitializeEx(void*, DWORD flags) {
    const DWORD model = flags & COINIT_APARTMENTTHREADED;
    if (tApartment.count > 0) {
        if (tApartment.model != model) return RPC_E_CHANGED_MODE;
        ++tApartment.count;
        return S_FALSE;
    }
    tApartment.model = model;
    tApartment.count = 1;
    return S_OK;
}

HRESULT VelmCoInitialize(void* reserved) {
    return VelmCoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void VelmCoUninitialize(void) {
    if (tApartment.count > 0) --tApartment.count;
}
