// Reference counting for the runtime's own small objects (error information, type information,
// the categories manager). Derived classes answer QueryInterface through Find.
#pragma once

#include <velm/com.h>

#include <atomic>

namespace velm::com {

template <class Derived, class Main> class RuntimeObject : public Main {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = static_cast<Derived*>(this)->Find(riid);
        if (!*ppv) return E_NOINTERFACE;
        static_cast<IUnknown*>(*ppv)->AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete static_cast<Derived*>(this);
        return left;
    }

protected:
    RuntimeObject() = default;

private:
    std::atomic<ULONG> refs_{1};
};

} // namespace velm::com
