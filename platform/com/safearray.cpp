// One-dimensional SAFEARRAYs of bytes or VARIANTs: the header and the data in one allocation.
#include <velm/com.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr USHORT kFeatureVariant = 0x0800; // FADF_VARIANT
constexpr USHORT kFeatureHaveVartype = 0x0080;

// The element type is kept just before the header, as the platform's own arrays do.
struct Block {
    VARTYPE vt;
    SAFEARRAY array;
};

// Steps back from the header to the Block around it. This holds only for arrays made by
// VelmSafeArrayCreateVector; any other pointer leads to foreign memory.
Block* BlockOf(SAFEARRAY* a) {
    return reinterpret_cast<Block*>(reinterpret_cast<unsigned char*>(a) - offsetof(Block, array));
}

// Zero marks an element type that is not supported, and VelmSafeArrayCreateVector then returns
// null.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
    case VT_UI1:
    case VT_I1:
        return 1;
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

} // namespace

SAFEARRAY* VelmSafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
    const ULONG size = ElementSize(vt);
    // Dividing the limit instead of multiplying count avoids overflow, and keeps the data within
    // 0x7FFFFFFF bytes.
    if (size == 0 || count > (0x7FFFFFFFu / size)) return nullptr;
    const size_t data = size_t{count} * size;
    // calloc zeroes the memory, so byte arrays start out as zeros. Header and data share this
    // allocation, so one free releases both, and pvData stays inside it even when count is 0.
    auto* raw = static_cast<unsigned char*>(std::calloc(1, sizeof(Block) + data + 1));
    if (!raw) return nullptr;
    auto* block = new (raw) Block{};
    block->vt = vt;
    SAFEARRAY* a = &block->array;
    a->cDims = 1;
    a->fFeatures =
        static_cast<USHORT>(kFeatureHaveVartype | (vt == VT_VARIANT ? kFeatureVariant : 0));
    a->cbElements = size;
    a->pvData = raw + sizeof(Block);
    a->rgsabound[0].cElements = count;
    a->rgsabound[0].lLbound = lowerBound;
    if (vt == VT_VARIANT) {
        auto* items = static_cast<VARIANT*>(a->pvData);
        for (ULONG i = 0; i < count; ++i)
            VelmVariantInit(&items[i]);
    }
    return a;
}

// Null is accepted. A locked array is refused because someone still holds its data pointer.
// VARIANT elements are cleared before the memory goes, as they may own strings or references.
HRESULT VelmSafeArrayDestroy(SAFEARRAY* a) {
    if (!a) return S_OK;
    if (a->cLocks) return VELM_HR(0x8002000Du); // DISP_E_ARRAYISLOCKED
    if (a->fFeatures & kFeatureVariant) {
        auto* items = static_cast<VARIANT*>(a->pvData);
        for (ULONG i = 0; i < a->rgsabound[0].cElements; ++i)
            VelmVariantClear(&items[i]);
    }
    std::free(BlockOf(a));
    return S_OK;
}

// Hands out the data pointer and counts a lock; each successful call needs one
// VelmSafeArrayUnaccessData, or the array cannot be destroyed.
HRESULT VelmSafeArrayAccessData(SAFEARRAY* a, void** data) {
    if (!a || !data) return E_INVALIDARG;
    ++a->cLocks;
    *data = a->pvData;
    return S_OK;
}

HRESULT VelmSafeArrayUnaccessData(SAFEARRAY* a) {
    if (!a) return E_INVALIDARG;
    // Refuses a call without a matching access, which would take the count below zero.
    if (a->cLocks == 0) return E_UNEXPECTED;
    --a->cLocks;
    return S_OK;
}

HRESULT VelmSafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* bound) {
    if (!a || !bound) return E_INVALIDARG;
    // Dimensions count from 1, and these arrays have just one.
    if (dim != 1) return DISP_E_BADINDEX;
    *bound = a->rgsabound[0].lLbound;
    return S_OK;
}

// The upper bound is inclusive: lower bound 0 with 3 elements gives 2, and an empty array gives
// -1, one below its lower bound.
HRESULT VelmSafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* bound) {
    if (!a || !bound) return E_INVALIDARG;
    if (dim != 1) return DISP_E_BADINDEX;
    *bound = a->rgsabound[0].lLbound + static_cast<LONG>(a->rgsabound[0].cElements) - 1;
    return S_OK;
}

UINT VelmSafeArrayGetDim(SAFEARRAY* a) {
    return a ? a->cDims : 0;
}

UINT VelmSafeArrayGetElemsize(SAFEARRAY* a) {
    return a ? a->cbElements : 0;
}

HRESULT VelmSafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
    if (!a || !vt) return E_INVALIDARG;
    *vt = BlockOf(a)->vt;
    return S_OK;
}

// The copy gets its own data and a lock count of zero, whatever locks the source has. On failure
// after the argument check, the caller's pointer is null.
HRESULT VelmSafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) {
    if (!source || !copy) return E_INVALIDARG;
    *copy = nullptr;
    const VARTYPE vt = BlockOf(source)->vt;
    SAFEARRAY* a =
        VelmSafeArrayCreateVector(vt, source->rgsabound[0].lLbound, source->rgsabound[0].cElements);
    if (!a) return E_OUTOFMEMORY;
    if (vt == VT_VARIANT) {
        auto* from = static_cast<VARIANT*>(source->pvData);
        auto* to = static_cast<VARIANT*>(a->pvData);
        for (ULONG i = 0; i < source->rgsabound[0].cElements; ++i) {
            const HRESULT hr = VelmVariantCopy(&to[i], &from[i]);
            if (FAILED(hr)) {
                // Can run halfway through the copy because VelmSafeArrayCreateVector has
                // initialised all elements, including those not reached yet.
                VelmSafeArrayDestroy(a);
                return hr;
            }
        }
    } else {
        std::memcpy(a->pvData, source->pvData,
                    size_t{source->cbElements} * source->rgsabound[0].cElements);
    }
    *copy = a;
    return S_OK;
}
