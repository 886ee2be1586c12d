// The frame of every automation object: reference counting (aggregatable), the module's
// lock count, the apartment check, IDispatch over the type library's table for the object's
// main interface, and ISupportErrorInfo for the classes whose methods report results.
//
// A class derives from Object<Derived, MainInterface> and states
//   static constexpr const char* kTypeName;   // its main interface in the type library
//   static constexpr bool kErrorInfo;         // answers ISupportErrorInfo
//   static const IID& MainIid();
// and starts every member with VELM_CHECK_THREAD(). Objects are made with Create, which hands
// out the first reference.
#pragma once

#include "module_lock.h"

#include <velm/com.h>
#include <velm/typelib.h>

#include <atomic>
#include <new>
#include <string_view>
#include <thread>

namespace velm::automation {

// The table of the named type in the type library (null if there is none).
const VelmTypeDesc* TypeNamed(std::string_view name);
// Its type information, for IDispatch::GetTypeInfo.
HRESULT TypeInfoNamed(std::string_view name, ITypeInfo** info);

#define VELM_CHECK_THREAD()                                                                        \
    do {                                                                                           \
        if (const HRESULT wrongThread = this->CheckThread(); FAILED(wrongThread))                  \
            return wrongThread;                                                                    \
    } while (0)

template <class Derived, class Main> class Object : public Main, public ISupportErrorInfo {
public:
    // Makes an object with one reference for the caller; outer is the controlling object when
    // aggregated (then the caller gets the inner, non-delegating IUnknown).
    template <class... Args>
    static HRESULT Create(IUnknown* outer, IUnknown** out, Args&&... args) {
        *out = nullptr;
        Derived* object = new (std::nothrow) Derived(std::forward<Args>(args)...);
        if (!object) return E_OUTOFMEMORY;
        object->outer_ = outer;
        *out = outer ? static_cast<IUnknown*>(&object->inner_) : object->Identity();
        ++object->refs_;
        return S_OK;
    }
    // The same for a caller who wants the object's own type.
    template <class... Args> static HRESULT CreateObject(Derived** out, Args&&... args) {
        IUnknown* unknown = nullptr;
        const HRESULT hr = Create(nullptr, &unknown, std::forward<Args>(args)...);
        *out = SUCCEEDED(hr) ? static_cast<Derived*>(static_cast<Main*>(unknown)) : nullptr;
        return hr;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return outer_ ? outer_->QueryInterface(riid, ppv) : InnerQuery(riid, ppv);
    }
    ULONG AddRef() override { return outer_ ? outer_->AddRef() : InnerAddRef(); }
    ULONG Release() override { return outer_ ? outer_->Release() : InnerRelease(); }

    HRESULT GetTypeInfoCount(UINT* count) override {
        VELM_CHECK_THREAD();
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        VELM_CHECK_THREAD();
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return TypeInfoNamed(Derived::kTypeName, info);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        VELM_CHECK_THREAD();
        return VelmDispatchGetIDsOfNames(Type(), riid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override {
        VELM_CHECK_THREAD();
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return VelmDispatchInvoke(Type(), static_cast<Main*>(this), id, flags, params, result,
                                  excep, argErr);
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
        VELM_CHECK_THREAD();
        return riid == Derived::MainIid() ? S_OK : S_FALSE;
    }

    HRESULT CheckThread() const {
        return std::this_thread::get_id() == owner_ ? S_OK : RPC_E_WRONG_THREAD;
    }
    IUnknown* Identity() { return static_cast<Main*>(this); }

protected:
    Object() { LockModule(); }
    virtual ~Object() { UnlockModule(); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Further interfaces of a derived class; null for none.
    virtual void* FindInterface(REFIID) { return nullptr; }

private:
    static const VelmTypeDesc* Type() {
        static const VelmTypeDesc* type = TypeNamed(Derived::kTypeName);
        return type;
    }

    HRESULT InnerQuery(REFIID riid, void** ppv) {
        if (!ppv) return E_POINTER;
        void* found = nullptr;
        if (riid == IID_IUnknown)
            found = outer_ ? static_cast<IUnknown*>(&inner_) : Identity();
        else if (riid == IID_IDispatch || riid == Derived::MainIid())
            found = static_cast<Main*>(this);
        else if (Derived::kErrorInfo && riid == IID_ISupportErrorInfo)
            found = static_cast<ISupportErrorInfo*>(this);
        else
            found = FindInterface(riid);
        *ppv = found;
        if (!found) return E_NOINTERFACE;
        static_cast<IUnknown*>(found)->AddRef();
        return S_OK;
    }
    ULONG InnerAddRef() { return ++refs_; }
    ULONG InnerRelease() {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // The non-delegating IUnknown an aggregating outer object holds.
    struct Inner final : IUnknown {
        explicit Inner(Object* o) : self(o) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return self->InnerQuery(riid, ppv);
        }
        ULONG AddRef() override { return self->InnerAddRef(); }
        ULONG Release() override { return self->InnerRelease(); }
        Object* self;
    };

    Inner inner_{this};
    IUnknown* outer_ = nullptr;
    std::atomic<ULONG> refs_{0};
    const std::thread::id owner_ = std::this_thread::get_id();
};

} // namespace velm::automation
