// Error information: one slot per thread, holding one reference.
#include "unknown_impl.h"

#include <velm/com.h>
#include <velm/com_ptr.h>

#include <new>

namespace {

using velm::com::Bstr;

// One object with two faces: it is filled through ICreateErrorInfo and read through IErrorInfo.
// Each base brings its own IUnknown slots.
class ErrorInfo final : public velm::com::RuntimeObject<ErrorInfo, IErrorInfo>,
                        public ICreateErrorInfo {
public:
    void* Find(REFIID riid) {
        // IUnknown is answered with the IErrorInfo face whichever face was asked, so that
        // comparing IUnknown pointers identifies the object.
        if (riid == IID_IUnknown || riid == IID_IErrorInfo) return static_cast<IErrorInfo*>(this);
        if (riid == IID_ICreateErrorInfo) return static_cast<ICreateErrorInfo*>(this);
        return nullptr;
    }

    HRESULT GetGUID(GUID* guid) override {
        if (!guid) return E_INVALIDARG;
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override { return CopyOut(source_, out); }
    HRESULT GetDescription(BSTR* out) override { return CopyOut(description_, out); }
    HRESULT GetHelpFile(BSTR* out) override { return CopyOut(helpFile_, out); }
    HRESULT GetHelpContext(DWORD* context) override {
        if (!context) return E_INVALIDARG;
        *context = helpContext_;
        return S_OK;
    }

    // These three forward the ICreateErrorInfo slots to RuntimeObject, so both faces share one
    // reference count.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return RuntimeObject::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return RuntimeObject::AddRef(); }
    ULONG Release() override { return RuntimeObject::Release(); }
    HRESULT SetGUID(REFGUID guid) override {
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR text) override { return Store(source_, text); }
    HRESULT SetDescription(LPOLESTR text) override { return Store(description_, text); }
    HRESULT SetHelpFile(LPOLESTR text) override { return Store(helpFile_, text); }
    HRESULT SetHelpContext(DWORD context) override {
        helpContext_ = context;
        return S_OK;
    }

private:
    // Hands out a fresh copy that the caller frees. A text that was never set comes back as null
    // with S_OK; null counts as failure only when there was something to copy.
    static HRESULT CopyOut(const Bstr& value, BSTR* out) {
        if (!out) return E_INVALIDARG;
        *out = value.get() ? SysAllocStringLen(value.get(), SysStringLen(value.get())) : nullptr;
        return (*out || !value.get()) ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT Store(Bstr& slot, LPOLESTR text) {
        // The copy is made first, so running out of memory leaves the old text in place. A null
        // text clears the slot.
        Bstr copy(SysAllocString(text));
        if (text && !copy.get()) return E_OUTOFMEMORY;
        slot = std::move(copy);
        return S_OK;
    }

    GUID guid_ = GUID_NULL;
    Bstr source_, description_, helpFile_;
    DWORD helpContext_ = 0;
};

// The slot's reference is dropped when the thread ends.
struct Slot {
    IErrorInfo* info = nullptr;
    ~Slot() {
        if (info) info->Release();
    }
};
thread_local Slot tSlot;

} // namespace

HRESULT VelmCreateErrorInfo(ICreateErrorInfo** out) {
    if (!out) return E_INVALIDARG;
    auto* info = new (std::nothrow) ErrorInfo;
    *out = info;
    return info ? S_OK : E_OUTOFMEMORY;
}

HRESULT VelmSetErrorInfo(DWORD, IErrorInfo* info) {
    // The new reference is taken before the old one is dropped, so setting the object already in
    // the slot cannot destroy it. The slot is also updated before Release runs foreign code.
    if (info) info->AddRef();
    IErrorInfo* old = tSlot.info;
    tSlot.info = info;
    if (old) old->Release();
    return S_OK;
}

HRESULT VelmGetErrorInfo(DWORD, IErrorInfo** out) {
    if (!out) return E_INVALIDARG;
    *out = tSlot.info;
    // The slot's reference moves to the caller, hence no AddRef; a second call finds the slot
    // empty and returns S_FALSE.
    tSlot.info = nullptr;
    return *out ? S_OK : S_FALSE;
}
