/*
 * Keeps the event sinks of one COM object and calls them when an event fires. Advise stores a sink
 * in slots_ and its cookie at the same index of cookies_, and Unadvise and EnumConnections pair
 * the two by that index. A null slot is free, and Fire passes over it. The point holds one
 * reference per stored sink until Unadvise or the destructor releases it.
 */
#include "events.h"

#include <velm/com_ptr.h>

#include <new>

namespace velm::automation {

ConnectionPoint::~ConnectionPoint() {
    for (IDispatch*& sink : slots_)
        if (sink) std::exchange(sink, nullptr)->Release();
}

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
    VELM_CHECK_THREAD();
    if (!ppv) return E_POINTER;
    *ppv = riid == IID_IUnknown || riid == IID_IConnectionPoint ? this : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* pIID) {
    VELM_CHECK_THREAD();
    if (!pIID) return E_POINTER;
    *pIID = iid_;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
    VELM_CHECK_THREAD();
    if (!ppCPC) return E_POINTER;
    *ppCPC = container_;
    // This reference is the caller's. The point holds container_ uncounted, since it is a member
    // of that object and a counted pointer would keep the pair alive forever.
    container_->AddRef();
    return S_OK;
}

// Cookies count up from 1 and skip 0 and any still in use, so a cookie given back once never
// names a later sink by accident.
DWORD ConnectionPoint::NewCookie() const {
    DWORD cookie = lastCookie_;
    for (;;) {
        ++cookie;
        if (cookie == 0) continue;
        bool used = false;
        for (size_t i = 0; i < slots_.size(); ++i)
            used = used || (slots_[i] && cookies_[i] == cookie);
        if (!used) return cookie;
    }
}

HRESULT ConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
    VELM_CHECK_THREAD();
    if (!pUnkSink || !pdwCookie) return E_POINTER;
    *pdwCookie = 0;
    // QueryInterface hands over a reference that the slot will keep, so a path that does not store
    // the sink has to release it.
    IDispatch* sink = nullptr;
    if (FAILED(pUnkSink->QueryInterface(iid_, reinterpret_cast<void**>(&sink))) || !sink)
        return CONNECT_E_CANNOTCONNECT;
    size_t slot = 0;
    while (slot < slots_.size() && slots_[slot])
        ++slot;
    if (slot == slots_.size()) {
        try {
            const size_t grown = slots_.empty() ? 1 : slots_.size() == 1 ? 4 : slots_.size() * 2;
            slots_.resize(grown, nullptr);
            cookies_.resize(grown, 0);
        } catch (const std::bad_alloc&) {
            sink->Release();
            return CONNECT_E_ADVISELIMIT;
        }
    }
    const DWORD cookie = NewCookie();
    slots_[slot] = sink;
    cookies_[slot] = cookie;
    lastCookie_ = cookie;
    *pdwCookie = cookie;
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD dwCookie) {
    VELM_CHECK_THREAD();
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i] && cookies_[i] == dwCookie) {
            // The slot is emptied before the release, so a sink that calls back while it is being
            // released no longer finds itself in the list.
            IDispatch* sink = std::exchange(slots_[i], nullptr);
            cookies_[i] = 0;
            sink->Release();
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
    VELM_CHECK_THREAD();
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    std::vector<CONNECTDATA> connections;
    try {
        for (size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i]) connections.push_back({slots_[i], cookies_[i]});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return VelmCreateEnumConnections(connections.data(), static_cast<ULONG>(connections.size()),
                                     ppEnum);
}

bool ConnectionPoint::Fire(const LONG* numbers, UINT count) {
    VARIANT_BOOL abort = VARIANT_FALSE;
    VARIANT args[4];
    // args has room for the flag and three numbers; with more, no sink is called and the result is
    // false.
    if (count + 1 > std::size(args)) return false;
    // The list may change while a sink runs (a sink may advise or unadvise): every round
    // looks at the list as it is then.
    for (size_t i = 0; i < slots_.size(); ++i) {
        // A reference for the length of the call keeps a sink alive when it unadvises itself
        // inside Invoke.
        com::ComPtr<IDispatch> sink = com::ComPtr<IDispatch>::share(slots_[i]);
        if (!sink) continue;
        VariantInit(&args[0]);
        args[0].vt = VT_BOOL | VT_BYREF;
        args[0].pboolVal = &abort;
        for (UINT n = 0; n < count; ++n) {
            // With the numbers 10 and 20, args[2] holds 10, args[1] holds 20 and args[0] the flag,
            // because DISPPARAMS lists arguments last to first.
            VARIANT& v = args[count - n];
            VariantInit(&v);
            v.vt = VT_I4;
            v.lVal = numbers[n];
        }
        DISPPARAMS params{args, nullptr, count + 1, 0};
        com::Variant result;
        // The HRESULT is ignored, so a sink that fails does not keep the later ones from being
        // called.
        sink->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                     nullptr);
    }
    // Only the exact value VARIANT_TRUE (-1) asks for an abort; a sink that writes 1 does not.
    return abort == VARIANT_TRUE;
}

} // namespace velm::automation
