// The class object of a creatable class. Its first reference is the module cache's own: when a
// client's reference raises the count from 1 to 2 the module is locked, and unlocked again when
// it falls back to 1, so the cached object alone never keeps the library loaded.
#pragma once

#include <velm/com.h>

#include <mutex>

namespace velm::registration {

// Makes a new object (aggregated when outer is given) and hands out its IUnknown (the inner,
// non-delegating one when aggregated).
using CreateFn = HRESULT (*)(IUnknown* outer, IUnknown** out);

class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(CreateFn create) : create_(create) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT LockServer(BOOL lock) override;

private:
    ~ClassFactory() = default;
    CreateFn create_;
    std::mutex mutex_;
    ULONG refs_ = 1;
};

} // namespace velm::registration
