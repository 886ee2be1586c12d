// ITypeLib and ITypeInfo over static tables. The type infos belong to their library: their
// reference counts are the library's, so no cycle forms and none outlives it.
#include "text_convert.h"

#include <velm/com_ptr.h>
#include <velm/typelib.h>

#include <atomic>
#include <deque>
#include <dlfcn.h>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr MEMBERID kConstantBase = 0x40000000; // member ids of enumeration constants
constexpr MEMBERID kMemberNil = -1;

// A null text becomes an empty string, so a table entry may leave its name or help out. The caller
// owns the returned BSTR.
BSTR Wide(const char* text) {
    const std::u16string w = velm::text::Utf8ToUtf16(text ? text : "");
    return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// Folds only the ASCII letters, so "Item" equals "ITEM" while an accented capital differs from its
// small form. The lengths are compared first, which keeps wide[i] inside the string during the
// loop.
bool SameName(const char* name, LPCOLESTR wide) {
    return velm::text::Utf8ToUtf16(name).size() == std::u16string_view(wide).size() && [&] {
        const std::u16string a = velm::text::Utf8ToUtf16(name);
        for (size_t i = 0; i < a.size(); ++i) {
            char16_t x = a[i], y = wide[i];
            if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
            if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
            if (x != y) return false;
        }
        return true;
    }();
}

class TypeLib;

// Describes one entry of the library's type table. The descriptors from GetFuncDesc and GetVarDesc
// are built once, in the constructor, and point into this object's own containers, so they are
// valid only while the caller holds a reference to the library or to one of its type infos. What
// desc_->count counts depends on desc_->kind: functions, constants or implemented interfaces.
class TypeInfo final : public ITypeInfo {
public:
    TypeInfo(TypeLib* owner, UINT index, const VelmTypeDesc* desc);

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = (riid == IID_IUnknown || riid == IID_ITypeInfo) ? this : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override;
    ULONG Release() override;

    // The caller gets a fresh structure and must give it back to ReleaseTypeAttr. The single count
    // of the table goes into the one field of cFuncs, cVars and cImplTypes that fits the kind, and
    // the others stay 0.
    HRESULT GetTypeAttr(TYPEATTR** out) override {
        if (!out) return E_INVALIDARG;
        auto* a = new (std::nothrow) TYPEATTR{};
        if (!a) return E_OUTOFMEMORY;
        a->guid = desc_->guid;
        a->lcid = 0;
        a->memidConstructor = a->memidDestructor = kMemberNil;
        a->typekind = desc_->kind;
        a->cFuncs = desc_->kind == TKIND_DISPATCH ? desc_->count : 0;
        a->cVars = desc_->kind == TKIND_ENUM ? desc_->count : 0;
        a->cImplTypes = desc_->kind == TKIND_COCLASS ? desc_->count : 0;
        a->cbSizeVft = static_cast<WORD>(desc_->kind == TKIND_DISPATCH ? 7 * sizeof(void*) : 0);
        a->cbAlignment = alignof(void*);
        a->wTypeFlags = desc_->flags;
        a->wMajorVerNum = 0;
        a->wMinorVerNum = 0;
        *out = a;
        return S_OK;
    }
    void ReleaseTypeAttr(TYPEATTR* a) override { delete a; }

    HRESULT GetFuncDesc(UINT index, FUNCDESC** out) override {
        if (!out) return E_INVALIDARG;
        if (desc_->kind != TKIND_DISPATCH || index >= desc_->count) return TYPE_E_ELEMENTNOTFOUND;
        *out = &funcs_[index];
        return S_OK;
    }
    void ReleaseFuncDesc(FUNCDESC*) override {} // part of the type info

    HRESULT GetVarDesc(UINT index, VARDESC** out) override {
        if (!out) return E_INVALIDARG;
        if (desc_->kind != TKIND_ENUM || index >= desc_->count) return TYPE_E_ELEMENTNOTFOUND;
        *out = &vars_[index];
        return S_OK;
    }
    void ReleaseVarDesc(VARDESC*) override {}

    HRESULT GetNames(MEMBERID id, BSTR* names, UINT max, UINT* count) override {
        if (!names || !count) return E_INVALIDARG;
        *count = 0;
        if (desc_->kind == TKIND_ENUM) {
            // Undoes the numbering done in the constructor: id 0x40000002 is constant 2.
            const MEMBERID i = id - kConstantBase;
            if (i < 0 || i >= desc_->count) return TYPE_E_ELEMENTNOTFOUND;
            if (max) names[(*count)++] = Wide(desc_->consts[i].name);
            return S_OK;
        }
        const VelmFuncDesc* f = Find(id);
        if (!f) return TYPE_E_ELEMENTNOTFOUND;
        if (max) names[(*count)++] = Wide(f->name);
        // The member's own name comes first, then the parameters in table order. A parameter
        // without a name is passed over and leaves no gap, so *count can be below paramCount + 1
        // even when max is large enough.
        for (USHORT k = 0; k < f->paramCount && *count < max; ++k)
            if (f->params[k].name) names[(*count)++] = Wide(f->params[k].name);
        return S_OK;
    }

    // The handle is simply the interface's index in the library's type table, which GetRefTypeInfo
    // hands to TypeLib::GetTypeInfo unchanged. The two must keep the same numbering.
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* out) override {
        if (!out) return E_INVALIDARG;
        if (desc_->kind != TKIND_COCLASS || index >= desc_->count) return TYPE_E_ELEMENTNOTFOUND;
        *out = static_cast<HREFTYPE>(desc_->impls[index].type);
        return S_OK;
    }
    HRESULT GetImplTypeFlags(UINT index, INT* out) override {
        if (!out) return E_INVALIDARG;
        if (desc_->kind != TKIND_COCLASS || index >= desc_->count) return TYPE_E_ELEMENTNOTFOUND;
        *out = desc_->impls[index].flags;
        return S_OK;
    }
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        if (desc_->kind != TKIND_DISPATCH) return DISP_E_UNKNOWNNAME;
        return VelmDispatchGetIDsOfNames(desc_, IID_NULL, names, count, ids);
    }
    HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override {
        if (desc_->kind != TKIND_DISPATCH) return E_NOTIMPL;
        return VelmDispatchInvoke(desc_, instance, id, flags, params, result, excep, argErr);
    }
    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* context,
                             BSTR* file) override {
        // Both texts are settled before any output is written, so an unknown id leaves the
        // caller's variables untouched. kMemberNil asks about the type itself rather than one of
        // its members.
        const char* n = nullptr;
        const char* h = nullptr;
        if (id == kMemberNil) {
            n = desc_->name;
            h = desc_->help;
        } else if (desc_->kind == TKIND_ENUM && id >= kConstantBase &&
                   id - kConstantBase < desc_->count) {
            n = desc_->consts[id - kConstantBase].name;
            h = "";
        } else if (const VelmFuncDesc* f = desc_->kind == TKIND_DISPATCH ? Find(id) : nullptr) {
            n = f->name;
            h = f->help;
        } else {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        if (name) *name = Wide(n);
        if (doc) *doc = Wide(h);
        if (context) *context = 0;
        if (file) *file = nullptr;
        return S_OK;
    }
    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) override;
    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void**) override { return E_NOTIMPL; }
    HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetMops(MEMBERID, BSTR* mops) override {
        if (mops) *mops = nullptr;
        return S_OK;
    }
    HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
    HRESULT GetTypeComp(void**) override { return E_NOTIMPL; }

private:
    // A linear search in table order: where several entries share an id, as a property's getter
    // and setter can, the first one is found.
    const VelmFuncDesc* Find(MEMBERID id) const {
        for (USHORT i = 0; i < desc_->count; ++i)
            if (desc_->funcs[i].id == id) return &desc_->funcs[i];
        return nullptr;
    }
    // Builds the type description from the inside out: the innermost type first, then one VT_PTR
    // around it for each level of indirection. A reference to another type of the library replaces
    // the plain type by VT_USERDEFINED and that type's index.
    TYPEDESC Describe(const VelmParamDesc& p) {
        TYPEDESC base{};
        base.vt = p.vt;
        if (p.refType >= 0) {
            base.vt = VT_USERDEFINED;
            base.hreftype = static_cast<HREFTYPE>(p.refType);
        }
        // An object type adds one pointer and byRef another. VT_DISPATCH with refType 3 and byRef
        // therefore becomes VT_PTR to VT_PTR to VT_USERDEFINED 3, while a VT_I4 parameter with a
        // refType and no byRef gets no pointer at all.
        const int pointers =
            (p.vt == VT_DISPATCH || p.vt == VT_UNKNOWN ? 1 : 0) + (p.byRef ? 1 : 0);
        for (int i = 0; i < pointers; ++i) {
            types_.push_back(base);
            base = TYPEDESC{};
            base.vt = VT_PTR;
            // Points to the copy just stored in types_, not to the local, which is about to be
            // reused and returned by value.
            base.lptdesc = &types_.back();
        }
        return base;
    }

    TypeLib* owner_;
    UINT index_;
    const VelmTypeDesc* desc_;
    std::vector<FUNCDESC> funcs_;
    // FUNCDESC::lprgelemdescParam points into these arrays, one per function, so none of them may
    // grow once the constructor has taken its address.
    std::deque<std::vector<ELEMDESC>> params_;
    std::deque<TYPEDESC> types_; // stable addresses for the pointer chains
    std::vector<VARDESC> vars_;
    // VARDESC::lpvarValue points to an element here; a deque that grows at its end leaves the
    // earlier elements where they are, which a vector would not promise.
    std::deque<VARIANT> values_;
    friend class TypeLib;
};

// Owns the type infos and the one reference count they share, so holding any of them keeps the
// descriptors and the loaded module alive. infos_ is filled in the constructor and not changed
// later, which is why plain pointers into it can be handed out.
class TypeLib final : public ITypeLib {
public:
    TypeLib(const VelmTypeLibDesc* desc, void* module) : desc_(desc), module_(module) {
        for (UINT i = 0; i < desc->typeCount; ++i)
            infos_.push_back(std::make_unique<TypeInfo>(this, i, &desc->types[i]));
    }
    // Runs once the last reference to the library or to any of its type infos is gone. The tables
    // behind desc_ may belong to the module, so nothing may read them after this call. The type
    // infos are destroyed after the body, and that only frees their own containers.
    ~TypeLib() {
        if (module_) dlclose(module_);
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = (riid == IID_IUnknown || riid == IID_ITypeLib) ? this : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    UINT GetTypeInfoCount() override { return desc_->typeCount; }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (index >= desc_->typeCount) return TYPE_E_ELEMENTNOTFOUND;
        *out = infos_[index].get();
        // Counts for the returned type info as well, since its count is the library's. The caller
        // gives it back by calling Release on either object.
        AddRef();
        return S_OK;
    }
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (!kind) return E_INVALIDARG;
        if (index >= desc_->typeCount) return TYPE_E_ELEMENTNOTFOUND;
        *kind = desc_->types[index].kind;
        return S_OK;
    }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        // GUID_NULL finds nothing even if an entry carries it, so types without an identifier of
        // their own cannot be mistaken for a match.
        for (UINT i = 0; i < desc_->typeCount; ++i)
            if (desc_->types[i].guid == guid && guid != GUID_NULL) return GetTypeInfo(i, out);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetLibAttr(TLIBATTR** out) override {
        if (!out) return E_INVALIDARG;
        *out = new (std::nothrow)
            TLIBATTR{desc_->guid, desc_->lcid, SYS_WIN64, desc_->major, desc_->minor, 0};
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    void ReleaseTLibAttr(TLIBATTR* a) override { delete a; }
    HRESULT GetTypeComp(void**) override { return E_NOTIMPL; }
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* context,
                             BSTR* file) override {
        // -1 stands for the library itself. The count is cast to INT to keep the comparison
        // signed: as an unsigned number, -1 would be the largest value and would be refused.
        if (index >= static_cast<INT>(desc_->typeCount) || index < -1)
            return TYPE_E_ELEMENTNOTFOUND;
        const char* n = index == -1 ? desc_->name : desc_->types[index].name;
        const char* h = index == -1 ? desc_->help : desc_->types[index].help;
        if (name) *name = Wide(n);
        if (doc) *doc = Wide(h);
        if (context) *context = 0;
        if (file) *file = nullptr;
        return S_OK;
    }
    HRESULT IsName(LPOLESTR name, ULONG, BOOL* found) override {
        if (!name || !found) return E_INVALIDARG;
        *found = FALSE;
        // Looks at each type's name and then at its functions or constants, and stops at the first
        // match. A coclass has a count too, that of its interfaces, so the table pointers are
        // tested before an entry is read. Parameter names are not searched.
        for (UINT i = 0; i < desc_->typeCount && !*found; ++i) {
            const VelmTypeDesc& t = desc_->types[i];
            *found = SameName(t.name, name);
            for (USHORT k = 0; k < t.count && !*found; ++k) {
                if (t.funcs) *found = SameName(t.funcs[k].name, name);
                if (t.consts) *found = SameName(t.consts[k].name, name);
            }
        }
        return S_OK;
    }
    HRESULT FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) override {
        return E_NOTIMPL;
    }

    TypeInfo* Info(UINT index) { return infos_[index].get(); }
    UINT Count() const { return desc_->typeCount; }

private:
    const VelmTypeLibDesc* desc_;
    void* module_;
    // Starts at 1 for the creator. VelmCreateTypeLib and VelmLoadTypeLib pass that reference on to
    // their caller, so they need no AddRef.
    std::atomic<ULONG> refs_{1};
    std::vector<std::unique_ptr<TypeInfo>> infos_;
};

// Builds all descriptors up front, so the getters only return addresses. A coclass needs none,
// because its getters read desc_->impls directly. The library is itself still being constructed at
// this point, so `owner` may be stored but not used.
TypeInfo::TypeInfo(TypeLib* owner, UINT index, const VelmTypeDesc* desc)
    : owner_(owner), index_(index), desc_(desc) {
    if (desc->kind == TKIND_DISPATCH) {
        funcs_.reserve(desc->count);
        for (USHORT i = 0; i < desc->count; ++i) {
            const VelmFuncDesc& f = desc->funcs[i];
            auto& elems = params_.emplace_back();
            for (USHORT k = 0; k < f.paramCount; ++k)
                elems.push_back(ELEMDESC{Describe(f.params[k]), {nullptr, f.params[k].flags}});
            FUNCDESC fd{};
            fd.memid = f.id;
            // Taken after the loop, when the array has its final size; an earlier address could be
            // left dangling by the next push_back.
            fd.lprgelemdescParam = elems.empty() ? nullptr : elems.data();
            // A slot of 0 or more marks a function that can be called through the vtable, and oVft
            // below is its byte offset: slot 7 gives 7 * 8 = 56 with 8-byte pointers. A negative
            // slot leaves only the call through Invoke, with offset 0.
            fd.funckind = f.vtableSlot >= 0 ? FUNC_PUREVIRTUAL : FUNC_DISPATCH;
            fd.invkind = f.invkind;
            fd.callconv = CC_CDECL;
            fd.cParams = static_cast<SHORT>(f.paramCount);
            fd.oVft = static_cast<SHORT>(f.vtableSlot >= 0 ? f.vtableSlot * sizeof(void*) : 0);
            fd.elemdescFunc.tdesc.vt = VT_HRESULT;
            fd.wFuncFlags = static_cast<WORD>(f.id == DISPID_NEWENUM ? FUNCFLAG_FRESTRICTED : 0);
            funcs_.push_back(fd);
        }
    } else if (desc->kind == TKIND_ENUM) {
        for (USHORT i = 0; i < desc->count; ++i) {
            VARIANT& v = values_.emplace_back();
            VariantInit(&v);
            v.vt = VT_I4;
            v.lVal = desc->consts[i].value;
            VARDESC vd{};
            vd.memid = kConstantBase + i;
            vd.lpvarValue = &v;
            vd.elemdescVar.tdesc.vt = VT_I4;
            vd.varkind = VAR_CONST;
            vars_.push_back(vd);
        }
    }
}

ULONG TypeInfo::AddRef() {
    return owner_->AddRef();
}
// The last release deletes the library and with it this object, so no member may be touched after
// the call.
ULONG TypeInfo::Release() {
    return owner_->Release();
}

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) {
    if (!out) return E_INVALIDARG;
    return owner_->GetTypeInfo(ref, out);
}

// Either output may be null. The library pointer comes with a reference of its own, which the
// caller must release.
HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
    if (index) *index = index_;
    if (lib) {
        *lib = owner_;
        owner_->AddRef();
    }
    return S_OK;
}

} // namespace

// The tables are referenced, not copied, so they must outlive the last reference to the library
// and its type infos. With no module given, the destructor has nothing to unload.
HRESULT VelmCreateTypeLib(const VelmTypeLibDesc* library, ITypeLib** out) {
    if (!library || !out) return E_INVALIDARG;
    *out = nullptr;
    try {
        *out = new TypeLib(library, nullptr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT VelmLoadTypeLib(LPCOLESTR file, ITypeLib** out) {
    if (!file || !out) return E_INVALIDARG;
    *out = nullptr;
    // A file name that is not valid UTF-8 can still be opened: bytes that Utf8ToUtf16 escaped come
    // back here unchanged.
    const std::string path = velm::text::Utf16ToUtf8(file);
    // RTLD_NOW makes an unresolved symbol fail here, as a load error, instead of at some later
    // call. RTLD_LOCAL keeps the module's symbols from satisfying those of modules loaded
    // afterwards.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return TYPE_E_CANTLOADLIBRARY;
    auto get = reinterpret_cast<VelmGetTypeLibraryFn>(dlsym(module, "VelmGetTypeLibrary"));
    const VelmTypeLibDesc* desc = get ? get() : nullptr;
    // A module without the entry point and one whose entry point returns null end the same way,
    // and neither stays loaded.
    if (!desc) {
        dlclose(module);
        return TYPE_E_CANTLOADLIBRARY;
    }
    try {
        *out = new TypeLib(desc, module); // keeps the module, whose code the thunks are
    } catch (const std::bad_alloc&) {
        // When the constructor throws, ~TypeLib does not run, so the module has to be closed here.
        // After a successful construction only the destructor may close it.
        dlclose(module);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
