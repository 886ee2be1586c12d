// VariantEnumerator: what _NewEnum hands out. It holds a snapshot (one VT_DISPATCH VARIANT per
// item, each with a reference) and a position; a clone shares the snapshot and keeps the
// enumerator it came from alive.
#pragma once

#include "module_lock.h"

#include <velm/com.h>
#include <velm/com_ptr.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace velm::automation {

class VariantEnumerator final : public IEnumVARIANT {
public:
    // Takes a snapshot of items (each AddRef'd). E_OUTOFMEMORY when memory runs out.
    static HRESULT Create(IDispatch* const* items, size_t count, IEnumVARIANT** out);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;

    HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override;
    HRESULT Skip(ULONG celt) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumVARIANT** ppEnum) override;

private:
    struct Snapshot {
        std::vector<VARIANT> items;
        ~Snapshot();
    };
    VariantEnumerator() { LockModule(); }
    ~VariantEnumerator() { UnlockModule(); }
    HRESULT CheckThread() const;

    std::atomic<ULONG> refs_{1};
    std::shared_ptr<Snapshot> own_; // the array, owned by the first enumerator
    const Snapshot* items_ = nullptr;
    com::ComPtr<IEnumVARIANT> source_; // for a clone: the enumerator whose array it shares
    size_t position_ = 0;
    const std::thread::id owner_ = std::this_thread::get_id();
};

} // namespace velm::automation
