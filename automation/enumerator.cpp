/*
 * Walks a fixed array of VARIANTs, so a collection can change while a caller enumerates it. Create
 * builds the array and owns it through own_, but reading goes through items_, which in a clone
 * points into the array of another enumerator. position_ never passes the end, so Next and Skip
 * can subtract it from the size without wrapping. Calls from a thread other than the creating one
 * are refused, except AddRef and Release.
 */
#include "enumerator.h"

#include <new>

namespace velm::automation {

VariantEnumerator::Snapshot::~Snapshot() {
    for (auto& v : items)
        VariantClear(&v);
}

HRESULT VariantEnumerator::Create(IDispatch* const* items, size_t count, IEnumVARIANT** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* e = new (std::nothrow) VariantEnumerator;
    if (!e) return E_OUTOFMEMORY;
    try {
        e->own_ = std::make_shared<Snapshot>();
        e->own_->items.resize(count);
    } catch (const std::bad_alloc&) {
        delete e;
        return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < count; ++i) {
        VARIANT& v = e->own_->items[i];
        VariantInit(&v);
        v.vt = VT_DISPATCH;
        v.pdispVal = items[i];
        if (items[i]) items[i]->AddRef();
    }
    e->items_ = e->own_.get();
    *out = e;
    return S_OK;
}

HRESULT VariantEnumerator::CheckThread() const {
    return std::this_thread::get_id() == owner_ ? S_OK : RPC_E_WRONG_THREAD;
}

HRESULT VariantEnumerator::QueryInterface(REFIID riid, void** ppv) {
    if (FAILED(CheckThread())) return RPC_E_WRONG_THREAD;
    if (!ppv) return E_POINTER;
    *ppv = (riid == IID_IUnknown || riid == IID_IEnumVARIANT) ? this : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG VariantEnumerator::Release() {
    // The count is kept in a local because refs_ is gone once the object deletes itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT VariantEnumerator::Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) {
    if (FAILED(CheckThread())) return RPC_E_WRONG_THREAD;
    if (!rgVar) return E_POINTER;
    // The caller may leave out the fetched count only when asking for exactly one item, where the
    // HRESULT alone tells whether it came.
    if (celt != 1 && !pCeltFetched) return E_POINTER;
    const size_t left = items_->items.size() - position_;
    const ULONG n = static_cast<ULONG>(celt < left ? celt : left);
    for (ULONG i = 0; i < n; ++i) {
        VariantInit(&rgVar[i]);
        const HRESULT hr = VariantCopy(&rgVar[i], &items_->items[position_ + i]);
        if (FAILED(hr)) {
            for (ULONG k = 0; k < i; ++k)
                VariantClear(&rgVar[k]);
            if (pCeltFetched) *pCeltFetched = 0;
            return hr;
        }
    }
    // The position moves only after all copies succeeded, so a failed call can be repeated from
    // the same item. With 3 items left and celt 5, n is 3 and the result is S_FALSE.
    position_ += n;
    if (pCeltFetched) *pCeltFetched = n;
    return n < celt ? S_FALSE : S_OK;
}

HRESULT VariantEnumerator::Skip(ULONG celt) {
    if (FAILED(CheckThread())) return RPC_E_WRONG_THREAD;
    const size_t left = items_->items.size() - position_;
    if (celt > left) {
        position_ = items_->items.size();
        return S_FALSE;
    }
    position_ += celt;
    return S_OK;
}

HRESULT VariantEnumerator::Reset() {
    if (FAILED(CheckThread())) return RPC_E_WRONG_THREAD;
    position_ = 0;
    return S_OK;
}

HRESULT VariantEnumerator::Clone(IEnumVARIANT** ppEnum) {
    if (FAILED(CheckThread())) return RPC_E_WRONG_THREAD;
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    auto* e = new (std::nothrow) VariantEnumerator;
    if (!e) return E_OUTOFMEMORY;
    e->items_ = items_;
    // A clone of a clone refers to the clone, which in turn refers to its own source, so the chain
    // keeps the enumerator that owns the array alive.
    e->source_ = com::ComPtr<IEnumVARIANT>::share(this);
    e->position_ = position_;
    *ppEnum = e;
    return S_OK;
}

} // namespace velm::automation
