// An event sink for the tests: a dispatch object that offers one event interface (or only
// IDispatch), records every call with its raw arguments and runs a handler on it.
#pragma once

#include <velm/com.h>
#include <velm/connection.h>

#include <functional>
#include <vector>

namespace velm::testing {

class EventSink final : public IDispatch {
public:
    struct Call {
        DISPID id;
        LCID lcid;
        WORD flags;
        bool namedArgs;
        std::vector<VARTYPE> types; // rgvarg order
        std::vector<LONG> numbers;  // the VT_I4 arguments in parameter order
        VARIANT_BOOL abortSeen;     // the flag as this sink found it
    };
    // Runs inside each event with the numbers (parameter order) and the abort flag.
    using Handler = std::function<void(const std::vector<LONG>&, VARIANT_BOOL*)>;

    // eventIid: the interface the sink answers besides IDispatch; IID_IDispatch for none.
    explicit EventSink(const IID& eventIid, Handler handler = {})
        : iid_(eventIid), handler_(std::move(handler)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = riid == IID_IUnknown || riid == IID_IDispatch || riid == iid_ ? this : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; } // lives on the test's stack
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT*,
                   EXCEPINFO*, UINT*) override {
        Call call{id, lcid, flags, params->cNamedArgs != 0, {}, {}, 0};
        VARIANT_BOOL* abort = nullptr;
        for (UINT i = 0; i < params->cArgs; ++i) {
            const VARIANT& v = params->rgvarg[i];
            call.types.push_back(v.vt);
            if (v.vt == (VT_BOOL | VT_BYREF)) abort = v.pboolVal;
        }
        for (UINT i = params->cArgs; i-- > 0;)
            if (params->rgvarg[i].vt == VT_I4) call.numbers.push_back(params->rgvarg[i].lVal);
        call.abortSeen = abort ? *abort : 0;
        calls.push_back(call);
        if (handler_) handler_(call.numbers, abort);
        return S_OK;
    }

    ULONG References() const { return refs_; }
    std::vector<Call> calls;

private:
    IID iid_;
    Handler handler_;
    ULONG refs_ = 0;
};

} // namespace velm::testing
