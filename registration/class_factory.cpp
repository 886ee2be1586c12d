/*
 * Gives out the class object's interfaces and makes instances through create_. The count and the
 * module lock change together under mutex_, so threads crossing between 1 and 2 references cannot
 * leave the lock out of step.
 */
#include "class_factory.h"
#include "module_lock.h"

#include <velm/com_ptr.h>

namespace velm::registration {

HRESULT ClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = (riid == IID_IUnknown || riid == IID_IClassFactory) ? this : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG ClassFactory::AddRef() {
    std::lock_guard lock(mutex_);
    if (++refs_ == 2) automation::LockModule();
    return refs_;
}

ULONG ClassFactory::Release() {
    ULONG left;
    {
        // The scope releases mutex_ before delete this, which destroys the mutex as a member.
        std::lock_guard lock(mutex_);
        left = --refs_;
        if (left == 1) automation::UnlockModule();
    }
    if (left == 0) delete this;
    return left;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Under COM's aggregation rules the outer object must receive the inner IUnknown, so another
    // riid is refused before anything is created.
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    IUnknown* created = nullptr;
    const HRESULT hr = create_(outer, &created);
    if (FAILED(hr)) return hr;
    if (!created) return E_OUTOFMEMORY;
    com::ComPtr<IUnknown> object(created); // a failed query below destroys it
    return object->QueryInterface(riid, ppv);
}

HRESULT ClassFactory::LockServer(BOOL lock) {
    if (lock)
        automation::LockModule();
    else
        automation::UnlockModule();
    return S_OK;
}

} // namespace velm::registration
