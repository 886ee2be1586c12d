// Generic dispatch over a type's table: finding the member, converting the arguments, calling
// the thunk, handing back [out] values and turning failures into DISP_E_EXCEPTION.
#include "text_convert.h"

#include <velm/com_ptr.h>
#include <velm/typelib.h>

#include <cstring>
#include <vector>

namespace {

bool SameNameIgnoringCase(const char* name, LPCOLESTR wide) {
    size_t i = 0;
    for (; name[i] && wide[i]; ++i) {
        char16_t a = static_cast<unsigned char>(name[i]), b = wide[i];
        if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
        if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
        if (a != b) return false;
    }
    return name[i] == 0 && wide[i] == 0;
}

const VelmFuncDesc* FindMember(const VelmTypeDesc* type, DISPID id, INVOKEKIND kind) {
    for (USHORT i = 0; i < type->count; ++i)
        if (type->funcs[i].id == id && type->funcs[i].invkind == kind) return &type->funcs[i];
    return nullptr;
}

USHORT VisibleParams(const VelmFuncDesc* f) {
    USHORT n = 0;
    for (USHORT i = 0; i < f->paramCount; ++i)
        if (!(f->params[i].flags & PARAMFLAG_FRETVAL)) ++n;
    return n;
}

// Chooses the member that wFlags asks for, or null (DISP_E_MEMBERNOTFOUND).
const VelmFuncDesc* Choose(const VelmTypeDesc* type, DISPID id, WORD flags) {
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
        return FindMember(type, id, INVOKE_PROPERTYPUT);
    if (flags & DISPATCH_METHOD)
        if (const VelmFuncDesc* f = FindMember(type, id, INVOKE_FUNC)) return f;
    const VelmFuncDesc* get = FindMember(type, id, INVOKE_PROPERTYGET);
    if (flags & DISPATCH_PROPERTYGET) return get;
    // A method call on an argument-less property (callers that ask every member as a method,
    // such as for _NewEnum); the reverse, a get that runs a method, is never done.
    if ((flags & DISPATCH_METHOD) && get && VisibleParams(get) == 0) return get;
    return nullptr;
}

struct Slot {
    VARIANT arg;     // what the thunk sees
    VARIANT storage; // the value behind a by-pointer [out] argument
    VARIANT* caller = nullptr;
    bool out = false;
};

void ClearSlots(std::vector<Slot>& slots) {
    for (auto& s : slots) {
        if (!(s.arg.vt & VT_BYREF)) VariantClear(&s.arg);
        VariantClear(&s.storage);
    }
}

bool IsOmitted(const VARIANT* v) {
    return v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND;
}

// Prepares one argument; on failure the code to return (its index goes to *puArgErr).
HRESULT Prepare(const VelmParamDesc& p, VARIANT* given, Slot& slot) {
    VariantInit(&slot.arg);
    VariantInit(&slot.storage);
    if (IsOmitted(given)) return DISP_E_PARAMNOTOPTIONAL;
    if (!p.byRef || p.vt == VT_DISPATCH) {
        // By value (an interface parameter is a pointer by nature).
        if (p.vt == VT_VARIANT) return VariantCopy(&slot.arg, given);
        return VariantChangeType(&slot.arg, given, 0, p.vt);
    }
    if (p.vt == VT_VARIANT) {
        // [in,out] VARIANT*: the caller's own variant when given by reference.
        slot.arg.vt = VT_BYREF | VT_VARIANT;
        if (given->vt == (VT_BYREF | VT_VARIANT) && given->pvarVal) {
            slot.arg.pvarVal = given->pvarVal;
        } else {
            const HRESULT hr = VariantCopy(&slot.storage, given);
            if (FAILED(hr)) return hr;
            slot.arg.pvarVal = &slot.storage;
        }
        return S_OK;
    }
    // [out] T*: the exact reference, a reference to a variant, or by value (then discarded).
    if (given->vt & VT_BYREF) {
        if (!given->byref) return E_POINTER;
        if (given->vt != (VT_BYREF | p.vt) && given->vt != (VT_BYREF | VT_VARIANT))
            return DISP_E_TYPEMISMATCH;
        slot.caller = given;
    }
    if (p.flags & PARAMFLAG_FIN) {
        // [in,out] scalars start from the caller's value.
        const HRESULT hr = VariantChangeType(&slot.storage, given, 0, p.vt);
        if (FAILED(hr)) return hr;
    } else {
        slot.storage.vt = p.vt;
    }
    slot.out = true;
    slot.arg.vt = static_cast<VARTYPE>(VT_BYREF | p.vt);
    slot.arg.byref = &slot.storage.lVal;
    return S_OK;
}

// Moves an [out] value to where the caller asked for it.
void HandBack(Slot& slot) {
    if (!slot.caller) return;
    if (slot.caller->vt == (VT_BYREF | VT_VARIANT)) {
        VariantClear(slot.caller->pvarVal);
        *slot.caller->pvarVal = slot.storage;
    } else {
        switch (slot.storage.vt) {
        case VT_I2:
            *slot.caller->piVal = slot.storage.iVal;
            break;
        case VT_BOOL:
            *slot.caller->pboolVal = slot.storage.boolVal;
            break;
        case VT_BSTR:
            *slot.caller->pbstrVal = slot.storage.bstrVal;
            break;
        default:
            *slot.caller->plVal = slot.storage.lVal;
            break;
        }
    }
    VariantInit(&slot.storage); // ownership went to the caller
}

void FillException(EXCEPINFO* info, HRESULT hr) {
    std::memset(info, 0, sizeof *info);
    info->scode = hr;
    velm::com::ComPtr<IErrorInfo> error;
    if (GetErrorInfo(0, error.put()) != S_OK) return;
    error->GetSource(&info->bstrSource);
    error->GetDescription(&info->bstrDescription);
    error->GetHelpFile(&info->bstrHelpFile);
    error->GetHelpContext(&info->dwHelpContext);
}

// msg.Attachments(0): a get with arguments goes to the default member of what it returned.
HRESULT ForwardToValue(VARIANT& got, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* excep, UINT* argErr) {
    if (got.vt != VT_DISPATCH || !got.pdispVal) return DISP_E_NOTACOLLECTION;
    return got.pdispVal->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT,
                                static_cast<WORD>(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)),
                                params, result, excep, argErr);
}

} // namespace

HRESULT VelmDispatchGetIDsOfNames(const VelmTypeDesc* type, REFIID riid, LPOLESTR* names,
                                  UINT count, DISPID* ids) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!type || (count && (!names || !ids))) return E_INVALIDARG;
    if (count == 0) return S_OK;
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    const VelmFuncDesc* member = nullptr;
    for (USHORT i = 0; i < type->count && names[0]; ++i) {
        if (SameNameIgnoringCase(type->funcs[i].name, names[0])) {
            member = &type->funcs[i];
            break;
        }
    }
    if (!member) return DISP_E_UNKNOWNNAME;
    ids[0] = member->id;
    HRESULT hr = S_OK;
    for (UINT n = 1; n < count; ++n) {
        // A parameter name may be given by any accessor of the member.
        for (USHORT i = 0; i < type->count && ids[n] == DISPID_UNKNOWN; ++i) {
            const VelmFuncDesc& f = type->funcs[i];
            if (f.id != member->id) continue;
            for (USHORT k = 0; k < f.paramCount; ++k)
                if (f.params[k].name && names[n] &&
                    SameNameIgnoringCase(f.params[k].name, names[n]))
                    ids[n] = k;
        }
        if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT VelmDispatchInvoke(const VelmTypeDesc* type, void* object, DISPID id, WORD wFlags,
                           DISPPARAMS* params, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                           UINT* puArgErr) {
    if (!type || !object || !params) return E_INVALIDARG;
    if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
    if (params->cNamedArgs && !params->rgdispidNamedArgs) return E_INVALIDARG;
    const VelmFuncDesc* f = Choose(type, id, wFlags);
    if (!f || !f->thunk) return DISP_E_MEMBERNOTFOUND;
    const bool put = f->invkind == INVOKE_PROPERTYPUT;
    if (put) {
        if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTFOUND;
    } else if (params->cNamedArgs) {
        return DISP_E_NONAMEDARGS;
    }
    const USHORT visible = VisibleParams(f);
    const bool forward =
        !put && f->invkind == INVOKE_PROPERTYGET && visible == 0 && params->cArgs > 0;
    if (!forward && params->cArgs != visible) return DISP_E_BADPARAMCOUNT;

    std::vector<Slot> slots(visible);
    std::vector<VARIANT> args(visible);
    VARIANT result;
    VariantInit(&result);
    USHORT k = 0;
    for (USHORT i = 0; i < f->paramCount; ++i) {
        const VelmParamDesc& p = f->params[i];
        if (p.flags & PARAMFLAG_FRETVAL) {
            result.vt = p.vt;
            continue;
        }
        const UINT position = params->cArgs - 1 - k; // the first parameter comes last
        const HRESULT hr = Prepare(p, &params->rgvarg[position], slots[k]);
        if (FAILED(hr)) {
            slots.resize(k + 1);
            ClearSlots(slots);
            if (puArgErr) *puArgErr = position;
            return hr;
        }
        args[k] = slots[k].arg;
        ++k;
    }

    SetErrorInfo(0, nullptr); // what the member sets is all that is reported
    HRESULT hr = f->thunk(object, args.data(), &result);
    if (SUCCEEDED(hr)) {
        for (auto& s : slots)
            HandBack(s);
        if (forward) {
            hr = ForwardToValue(result, wFlags, params, pVarResult, pExcepInfo, puArgErr);
            VariantClear(&result);
        } else if (pVarResult) {
            VariantClear(pVarResult);
            *pVarResult = result;
        } else {
            VariantClear(&result);
        }
        ClearSlots(slots);
        return forward ? hr : S_OK;
    }
    VariantClear(&result);
    ClearSlots(slots);
    if (!pExcepInfo) return hr;
    FillException(pExcepInfo, hr);
    return DISP_E_EXCEPTION;
}
