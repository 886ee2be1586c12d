// The snapshot enumerators that connection points and their containers hand out: the items
// are copied once, with references of their own, and shared by clones.
#include "unknown_impl.h"

#include <velm/connection.h>

#include <memory>
#include <new>
#include <vector>

namespace velm::com {

namespace {

// How each kind of item is held: a reference on its interface pointer.
IUnknown* Referenced(const CONNECTDATA& d) {
    // A null pUnk is allowed: the callers test the result before they use it as a reference.
    return d.pUnk;
}
IUnknown* Referenced(IConnectionPoint* p) {
    return p;
}

// Owns the list and one reference on each non-null item in it. Whatever is put in must be matched
// by an AddRef, because the destructor releases the whole list.
template <class Item> struct Items {
    std::vector<Item> list;
    ~Items() {
        for (const Item& item : list)
            if (IUnknown* u = Referenced(item)) u->Release();
    }
};

template <class Interface, class Item>
class SnapshotEnumerator final
    : public RuntimeObject<SnapshotEnumerator<Interface, Item>, Interface> {
public:
    static const IID& Iid();

    static HRESULT Create(const Item* items, ULONG count, Interface** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        // A null array passes only with a count of zero, which gives an enumerator over nothing.
        if (!items && count) return E_POINTER;
        std::shared_ptr<Items<Item>> shared;
        try {
            shared = std::make_shared<Items<Item>>();
            // Reserving here keeps the list's allocations inside the try, so that push_back below
            // never has to grow it.
            shared->list.reserve(count);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        for (ULONG i = 0; i < count; ++i) {
            shared->list.push_back(items[i]);
            if (IUnknown* u = Referenced(items[i])) u->AddRef();
        }
        // If this allocation fails, the last owner of the list goes away on return and its
        // destructor gives back the references just taken.
        auto* e = new (std::nothrow) SnapshotEnumerator(std::move(shared), 0);
        if (!e) return E_OUTOFMEMORY;
        *out = e;
        return S_OK;
    }

    void* Find(REFIID riid) {
        return riid == IID_IUnknown || riid == Iid() ? static_cast<Interface*>(this) : nullptr;
    }

    HRESULT Next(ULONG celt, Item* out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        // Only a request for one item may leave out fetched, since S_OK or S_FALSE already tells
        // whether it came.
        if (celt != 1 && !fetched) return E_POINTER;
        const size_t left = items_->list.size() - position_;
        // With 5 items, position_ 3 and celt 4, left is 2: two items are written, position_
        // becomes 5 and the result is S_FALSE. Elements of out beyond n stay untouched.
        const ULONG n = static_cast<ULONG>(celt < left ? celt : left);
        for (ULONG i = 0; i < n; ++i) {
            out[i] = items_->list[position_ + i];
            if (IUnknown* u = Referenced(out[i])) u->AddRef();
        }
        position_ += n;
        if (fetched) *fetched = n;
        return n < celt ? S_FALSE : S_OK;
    }
    HRESULT Skip(ULONG celt) override {
        const size_t left = items_->list.size() - position_;
        // Comparing with what is left before moving keeps position_ from passing the list's size;
        // the subtractions here and in Next rely on that.
        if (celt > left) {
            position_ = items_->list.size();
            return S_FALSE;
        }
        position_ += celt;
        return S_OK;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    // The copy starts at the current position and then moves on its own. No item is AddRef'd, as
    // both share one list.
    HRESULT Clone(Interface** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) SnapshotEnumerator(items_, position_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    SnapshotEnumerator(std::shared_ptr<Items<Item>> items, size_t position)
        : items_(std::move(items)), position_(position) {}

    std::shared_ptr<Items<Item>> items_;
    size_t position_;
};

// A further kind of enumerator needs its own Iid specialization and a Referenced overload for its
// item type.
template <> const IID& SnapshotEnumerator<IEnumConnections, CONNECTDATA>::Iid() {
    return IID_IEnumConnections;
}
template <> const IID& SnapshotEnumerator<IEnumConnectionPoints, IConnectionPoint*>::Iid() {
    return IID_IEnumConnectionPoints;
}

} // namespace

} // namespace velm::com

using velm::com::SnapshotEnumerator;

HRESULT VelmCreateEnumConnections(const CONNECTDATA* items, ULONG count, IEnumConnections** out) {
    return SnapshotEnumerator<IEnumConnections, CONNECTDATA>::Create(items, count, out);
}

HRESULT VelmCreateEnumConnectionPoints(IConnectionPoint* const* items, ULONG count,
                                       IEnumConnectionPoints** out) {
    return SnapshotEnumerator<IEnumConnectionPoints, IConnectionPoint*>::Create(items, count, out);
}
