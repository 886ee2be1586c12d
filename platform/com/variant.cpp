// VARIANT life cycle and the conversions between the types the type library uses.
#include "text_convert.h"

#include <velm/com.h>
#include <velm/com_ptr.h>

#include <cerrno>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

using velm::com::Variant;

void VelmVariantInit(VARIANT* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

// Releases what the variant owns and leaves it VT_EMPTY, so clearing it a second time does
// nothing.
HRESULT VelmVariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    // With VT_BYREF the variant only points at somebody else's storage, so nothing is freed.
    // VT_ARRAY is tested before the switch because it is a flag combined with the element type: an
    // array of strings would match no case below.
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            VelmSafeArrayDestroy(v->parray);
        } else {
            switch (v->vt) {
            case VT_BSTR:
                VelmSysFreeString(v->bstrVal);
                break;
            case VT_DISPATCH:
            case VT_UNKNOWN:
                if (v->punkVal) v->punkVal->Release();
                break;
            default:
                break;
            }
        }
    }
    VelmVariantInit(v);
    return S_OK;
}

// Makes a deep copy: strings and arrays are duplicated and objects get another reference, whereas
// a by-reference variant shares its pointer. A failure returns before `dest` has been touched.
HRESULT VelmVariantCopy(VARIANT* dest, const VARIANT* source) {
    if (!dest || !source) return E_INVALIDARG;
    if (dest == source) return S_OK;
    VARIANT copy = *source;
    if (!(source->vt & VT_BYREF)) {
        if (source->vt & VT_ARRAY) {
            if (source->parray) {
                const HRESULT hr = VelmSafeArrayCopy(source->parray, &copy.parray);
                if (FAILED(hr)) return hr;
            }
        } else if (source->vt == VT_BSTR && source->bstrVal) {
            // Copies by byte length, which keeps embedded nulls and an odd number of bytes.
            copy.bstrVal = VelmSysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal),
                                                     VelmSysStringByteLen(source->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
        } else if ((source->vt == VT_DISPATCH || source->vt == VT_UNKNOWN) && source->punkVal) {
            source->punkVal->AddRef();
        }
    }
    // The copy is complete by now, which matters when `source` lies inside something that `dest`
    // owns, or when both hold the same object and this release would otherwise be its last.
    VelmVariantClear(dest);
    *dest = copy;
    return S_OK;
}

namespace {

// Reads the value behind a by-reference variant. Strings and objects are borrowed, not copied or
// counted, so `out` must never be cleared. An array by reference matches no case and is refused.
HRESULT Dereference(const VARIANT* source, VARIANT& out) {
    VelmVariantInit(&out);
    const VARTYPE base = source->vt & ~VT_BYREF;
    if (!source->byref) return E_INVALIDARG;
    switch (base) {
    case VT_I2:
        out.iVal = *source->piVal;
        break;
    case VT_I4:
    case VT_ERROR:
        out.lVal = *source->plVal;
        break;
    case VT_UI1:
        out.bVal = *source->pbVal;
        break;
    case VT_BOOL:
        out.boolVal = *source->pboolVal;
        break;
    case VT_R8:
        out.dblVal = *static_cast<double*>(source->byref);
        break;
    case VT_BSTR:
        out.bstrVal = *source->pbstrVal;
        break;
    case VT_DISPATCH:
        out.pdispVal = *source->ppdispVal;
        break;
    case VT_UNKNOWN:
        out.punkVal = *source->ppunkVal;
        break;
    // The inner variant brings its own type, so `out.vt` is not set from `base`. Only one level is
    // followed: an inner variant that is itself by reference is an error.
    case VT_VARIANT:
        out = *source->pvarVal;
        return (out.vt & VT_BYREF) ? DISP_E_TYPEMISMATCH : S_OK;
    default:
        return DISP_E_TYPEMISMATCH;
    }
    out.vt = base;
    return S_OK;
}

// Reads a number from text: optional spaces, sign, digits, optional fraction (rounded).
HRESULT ParseNumber(BSTR text, double& value) {
    const std::string s = velm::text::Utf16ToUtf8(
        text ? std::u16string_view(text, VelmSysStringLen(text)) : std::u16string_view());
    const char* begin = s.c_str();
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    if (*begin == '\0') return DISP_E_TYPEMISMATCH;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(begin, &end);
    if (end == begin) return DISP_E_TYPEMISMATCH;
    // Only blanks may follow the number: " 12 " gives 12, but "12 kg" is a mismatch.
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0' || !std::isfinite(value)) return DISP_E_TYPEMISMATCH;
    if (errno == ERANGE) return DISP_E_OVERFLOW;
    return S_OK;
}

// The common path for numeric conversions. Objects, errors and arrays fall to the default and are
// refused. A VT_I8 beyond 2^53 may lose its lowest digits here, which is why ToInteger reads that
// type directly.
HRESULT ToDouble(const VARIANT& v, double& value) {
    switch (v.vt) {
    case VT_EMPTY:
        value = 0;
        return S_OK;
    case VT_I2:
        value = v.iVal;
        return S_OK;
    case VT_I4:
        value = v.lVal;
        return S_OK;
    case VT_UI1:
        value = v.bVal;
        return S_OK;
    case VT_BOOL:
        // True counts as -1, so it becomes -1 as a VT_I2 but is out of range for a VT_UI1.
        value = v.boolVal ? -1 : 0;
        return S_OK;
    case VT_R4:
        value = v.fltVal;
        return S_OK;
    case VT_R8:
        value = v.dblVal;
        return S_OK;
    case VT_I8:
        value = static_cast<double>(v.llVal);
        return S_OK;
    case VT_BSTR:
        return ParseNumber(v.bstrVal, value);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Rounds half to even, as automation conversions do, and checks the range.
HRESULT ToInteger(const VARIANT& v, double low, double high, int64_t& value) {
    if (v.vt == VT_I4) {
        value = v.lVal;
    } else if (v.vt == VT_I8) {
        value = v.llVal;
    } else {
        double d = 0;
        const HRESULT hr = ToDouble(v, d);
        if (FAILED(hr)) return hr;
        // Rounding comes before the range check. For a VT_UI1, 2.5 gives 2, 3.5 gives 4 and 255.4
        // still passes as 255, while 255.5 becomes 256 and overflows.
        d = std::nearbyint(d); // the default rounding mode rounds half to even
        // Written as a negated "in range" so that a NaN, for which every comparison is false, is
        // refused as well and never reaches the cast.
        if (!(d >= low && d <= high)) return DISP_E_OVERFLOW;
        value = static_cast<int64_t>(d);
        return S_OK;
    }
    if (value < low || value > high) return DISP_E_OVERFLOW;
    return S_OK;
}

// Folds ASCII letters only, which is all the fixed words in ToBool need.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Text is first compared with the boolean words and otherwise read as a number: "TRUE" and "2"
// give true, "0" gives false, and "yes" is a mismatch.
HRESULT ToBool(const VARIANT& v, VARIANT_BOOL& value) {
    if (v.vt == VT_BOOL) {
        // Turns any nonzero value into VARIANT_TRUE, so the result is one of exactly two values.
        value = v.boolVal ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    if (v.vt == VT_BSTR) {
        const std::u16string_view s(v.bstrVal ? v.bstrVal : u"",
                                    v.bstrVal ? VelmSysStringLen(v.bstrVal) : 0);
        if (EqualsIgnoringCase(s, u"true") || EqualsIgnoringCase(s, u"#true#")) {
            value = VARIANT_TRUE;
            return S_OK;
        }
        if (EqualsIgnoringCase(s, u"false") || EqualsIgnoringCase(s, u"#false#")) {
            value = VARIANT_FALSE;
            return S_OK;
        }
    }
    double d = 0;
    const HRESULT hr = ToDouble(v, d);
    if (FAILED(hr)) return hr;
    value = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// On success `out` is a new string that the caller owns. VT_EMPTY leaves `s` empty and so yields
// an empty string, not an error.
HRESULT ToText(const VARIANT& v, BSTR& out) {
    std::string s;
    char buffer[64];
    switch (v.vt) {
    case VT_EMPTY:
        break;
    case VT_I2:
        s = std::to_string(v.iVal);
        break;
    case VT_I4:
        s = std::to_string(v.lVal);
        break;
    case VT_UI1:
        s = std::to_string(v.bVal);
        break;
    case VT_I8:
        s = std::to_string(v.llVal);
        break;
    case VT_BOOL:
        s = v.boolVal ? "True" : "False";
        break;
    case VT_R4:
    case VT_R8:
        // Fifteen significant digits hide the rounding noise of binary fractions: 0.1 + 0.2 is
        // written as 0.3.
        std::snprintf(buffer, sizeof buffer, "%.15g", v.vt == VT_R8 ? v.dblVal : v.fltVal);
        s = buffer;
        break;
    case VT_BSTR:
        // Copied directly with its stored length, so embedded nulls survive.
        out = VelmSysAllocStringLen(v.bstrVal, VelmSysStringLen(v.bstrVal));
        return out ? S_OK : E_OUTOFMEMORY;
    default:
        return DISP_E_TYPEMISMATCH;
    }
    const std::u16string wide = velm::text::Utf8ToUtf16(s);
    out = VelmSysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return out ? S_OK : E_OUTOFMEMORY;
}

// The value of a dispatch object is its DISPID_VALUE property.
HRESULT ValueOf(IDispatch* object, VARIANT& value) {
    if (!object) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VelmVariantInit(&value);
    const HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT,
                                      DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    // A value that is again an object is not followed further, which rules out endless chains. It
    // is cleared first, because Invoke has handed over a reference.
    if (value.vt == VT_DISPATCH || (value.vt & VT_BYREF)) {
        VelmVariantClear(&value);
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

// Builds the result in a local variant and replaces `dest` only at the end, so every failure
// leaves `dest` as it was.
HRESULT Convert(VARIANT& dest, const VARIANT& v, VARTYPE vt) {
    VARIANT out;
    VelmVariantInit(&out);
    int64_t n = 0;
    HRESULT hr = S_OK;
    switch (vt) {
    case VT_EMPTY:
        break;
    case VT_I2:
        hr = ToInteger(v, SHRT_MIN, SHRT_MAX, n);
        // The cast runs even when ToInteger has failed; the check of `hr` after the switch then
        // discards the result.
        out.iVal = static_cast<SHORT>(n);
        break;
    case VT_I4:
        hr = ToInteger(v, INT32_MIN, INT32_MAX, n);
        out.lVal = static_cast<LONG>(n);
        break;
    case VT_UI1:
        hr = ToInteger(v, 0, 255, n);
        out.bVal = static_cast<BYTE>(n);
        break;
    case VT_R8:
        hr = ToDouble(v, out.dblVal);
        break;
    case VT_BOOL:
        hr = ToBool(v, out.boolVal);
        break;
    case VT_BSTR:
        hr = ToText(v, out.bstrVal);
        break;
    case VT_ERROR:
        if (v.vt != VT_ERROR) return DISP_E_TYPEMISMATCH;
        out.scode = v.scode;
        break;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        if (v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
        // A null object stays null and only its type changes.
        if (!v.punkVal) {
            out.punkVal = nullptr;
        } else if (vt == VT_UNKNOWN) {
            out.punkVal = v.punkVal;
            // The result needs its own reference, because clearing `dest` below may release the
            // one it was taken from.
            out.punkVal->AddRef();
        } else {
            void* p = nullptr;
            // QueryInterface has already added the reference that the result keeps.
            if (FAILED(v.punkVal->QueryInterface(IID_IDispatch, &p))) return E_NOINTERFACE;
            out.pdispVal = static_cast<IDispatch*>(p);
        }
        break;
    }
    default:
        return DISP_E_BADVARTYPE;
    }
    if (FAILED(hr)) return hr;
    out.vt = vt;
    VelmVariantClear(&dest);
    dest = out;
    return S_OK;
}

} // namespace

// Resolves a reference, then the default property of an object, and leaves the actual conversion
// to Convert. The flags argument is not used.
HRESULT VelmVariantChangeType(VARIANT* dest, const VARIANT* source, USHORT, VARTYPE vt) {
    if (!dest || !source) return E_INVALIDARG;
    if (vt & (VT_BYREF | VT_ARRAY)) return DISP_E_BADVARTYPE;
    // A shallow view of the source that owns nothing, so it is never cleared.
    VARIANT plain;
    if (source->vt & VT_BYREF) {
        const HRESULT hr = Dereference(source, plain);
        if (FAILED(hr)) return hr;
    } else {
        plain = *source;
    }
    if (plain.vt == vt) {
        if (dest == source) return S_OK;
        return VelmVariantCopy(dest, &plain);
    }
    // An object is replaced by its default property before converting. VT_UNKNOWN is left out
    // because Convert can pass on the object itself.
    if (plain.vt == VT_DISPATCH && vt != VT_UNKNOWN) {
        Variant value;
        const HRESULT hr = ValueOf(plain.pdispVal, value);
        if (FAILED(hr)) return hr;
        return Convert(*dest, value, vt);
    }
    // Needed even for the target VT_EMPTY, for which Convert does not look at the source at all.
    if (plain.vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
    // Convert reads the source before clearing the destination, so in-place changes are fine.
    return Convert(*dest, plain, vt);
}
