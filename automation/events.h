// Progress events: the one connection point of the Smtp and Pop3 objects, and the frame that
// makes an object a connection-point container that also tells its class and event interface
// (IProvideClassInfo2).
//
// Sinks sit in an ordered list of slots: the first sink is held alone, the second turns the
// list into 4 slots, a full list doubles; Advise takes the first free slot. Events call the
// sinks in slot order with one shared abort flag.
#pragma once

#include "object.h"

#include <velm/connection.h>

#include <thread>
#include <vector>

namespace velm::automation {

class ConnectionPoint final : public IConnectionPoint {
public:
    // container: the object the point belongs to; the point's references are the container's.
    ConnectionPoint(IConnectionPointContainer* container, const IID& eventIid)
        : container_(container), iid_(eventIid) {}
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return container_->AddRef(); }
    ULONG Release() override { return container_->Release(); }
    HRESULT GetConnectionInterface(IID* pIID) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
    HRESULT Unadvise(DWORD dwCookie) override;
    HRESULT EnumConnections(IEnumConnections** ppEnum) override;

    // Calls member 1 of every sink in slot order with the numbers (in parameter order) and a
    // reference to one abort flag, which starts at 0; true when the flag then holds
    // VARIANT_TRUE. The arguments go in reverse order: the flag first, then the numbers last to
    // first. Each sink gets a fresh array, so one that spoils its arguments misleads no other.
    bool Fire(const LONG* numbers, UINT count);

private:
    HRESULT CheckThread() const {
        return std::this_thread::get_id() == owner_ ? S_OK : RPC_E_WRONG_THREAD;
    }
    DWORD NewCookie() const;

    IConnectionPointContainer* container_;
    const IID iid_;
    std::vector<IDispatch*> slots_; // the sinks' event interfaces; null for a free slot
    std::vector<DWORD> cookies_;    // the cookie of each occupied slot
    DWORD lastCookie_ = 0;
    const std::thread::id owner_ = std::this_thread::get_id();
};

// The frame of an event source. Derived states, besides what Object needs,
//   static const IID& EventIid();             // its event interface
//   static constexpr const char* kClassName;  // its class in the type library
template <class Derived, class Main>
class EventSourceObject : public Object<Derived, Main>,
                          public IConnectionPointContainer,
                          public IProvideClassInfo2 {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Object<Derived, Main>::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return Object<Derived, Main>::AddRef(); }
    ULONG Release() override { return Object<Derived, Main>::Release(); }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
        VELM_CHECK_THREAD();
        if (!ppEnum) return E_POINTER;
        IConnectionPoint* points[] = {&point_};
        return VelmCreateEnumConnectionPoints(points, 1, ppEnum);
    }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
        VELM_CHECK_THREAD();
        if (!ppCP) return E_POINTER;
        *ppCP = nullptr;
        if (riid != Derived::EventIid()) return CONNECT_E_NOCONNECTION;
        *ppCP = &point_;
        point_.AddRef();
        return S_OK;
    }
    HRESULT GetClassInfo(ITypeInfo** ppTI) override {
        VELM_CHECK_THREAD();
        if (!ppTI) return E_POINTER;
        *ppTI = nullptr;
        return TypeInfoNamed(Derived::kClassName, ppTI);
    }
    HRESULT GetGUID(DWORD kind, GUID* pGUID) override {
        VELM_CHECK_THREAD();
        if (!pGUID) return E_POINTER;
        if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
            *pGUID = GUID_NULL;
            return E_FAIL;
        }
        *pGUID = Derived::EventIid();
        return S_OK;
    }

protected:
    EventSourceObject() = default;
    // The sinks go before the rest of the object, with its last reference.
    ~EventSourceObject() override = default;

    void* FindInterface(REFIID riid) override {
        if (riid == IID_IConnectionPointContainer)
            return static_cast<IConnectionPointContainer*>(this);
        if (riid == IID_IProvideClassInfo || riid == IID_IProvideClassInfo2)
            return static_cast<IProvideClassInfo2*>(this);
        return nullptr;
    }

    ConnectionPoint& Events() { return point_; }

private:
    ConnectionPoint point_{this, Derived::EventIid()};
};

} // namespace velm::automation
