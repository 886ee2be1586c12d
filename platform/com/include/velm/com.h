/* velm automation runtime: the types, interfaces and functions that a Windows program gets from
 * COM and OLE Automation, in our own small form for Linux (libvelm_com.so).
 *
 * ABI: interfaces are tables of function pointers in slot order with the platform's own C
 * calling convention; IUnknown's three slots come first, IDispatch's four next. C callers use
 * p->lpVtbl->Method(p, ...); C++ callers see pure virtual structs without virtual destructors,
 * whose tables have the same layout. Integer sizes follow the Windows LP-less model: HRESULT,
 * LONG and DISPID are 32 bits, OLECHAR is a 16-bit UTF-16 code unit (never wchar_t).
 *
 * Every function is exported as Velm<Name>; this header maps the usual names onto ours, so a
 * host that also loads another library with the usual names still calls ours. */
#ifndef VELM_COM_H
#define VELM_COM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* C linkage keeps the exported names unmangled, so C and C++ callers link to the same symbols. */
#define VELM_COM_EXTERN extern "C"
#else
#include <uchar.h>
#define VELM_COM_EXTERN extern
#endif
/* Default visibility keeps a function exported even when the library is built with hidden
   visibility. */
#define VELM_COM_API VELM_COM_EXTERN __attribute__((visibility("default")))

/* Signed on purpose: the failure codes have the top bit set and so are negative, which is what
   SUCCEEDED and FAILED test. */
typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef int32_t DISPID;
typedef int32_t MEMBERID;
/* Not the compiler's long, which has 64 bits on 64-bit Linux and would change the layout of every
   structure below that holds a LONG. */
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint32_t LCID;
typedef uint32_t UINT;
typedef int32_t INT;
typedef int32_t BOOL;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef uint16_t VARTYPE;
/* 16 bits wide, unlike the 32-bit BOOL; the two must not be mixed behind a pointer, as in
   pboolVal. */
typedef int16_t VARIANT_BOOL;
/* String literals for these functions are written u"..."; L"..." gives wchar_t, which has 32 bits
   on Linux. */
typedef char16_t OLECHAR;
/* To the compiler this is the same type as LPOLESTR, so it does not notice when a plain string
   without the length prefix is passed where a BSTR is needed. Only the Sys functions make and free
   real ones. */
typedef OLECHAR* BSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef uint32_t HREFTYPE;

/* True has all bits set, so a test against 1 fails for it; compare with VARIANT_FALSE instead. */
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

/* 16 bytes without padding: 4 + 2 + 2 + 8. The first three fields are numbers in the machine's
   byte order, while Data4 is a plain run of bytes. */
typedef struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef GUID CATID;

#ifdef __cplusplus
/* A reference in C++ and a pointer in C are passed the same way, so one exported function serves
   both; C callers write &IID_IDispatch where C++ callers write IID_IDispatch. */
#define REFGUID const GUID&
#define REFIID const IID&
#define REFCLSID const CLSID&
/* An inline constant is one object for the whole program, however many sources include this
   header. */
#define VELM_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                          \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};
/* Compares field by field and stops at the first difference. IsEqualGUID offers the same test to C
   callers. */
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}
#else
#define REFGUID const GUID*
#define REFIID const IID*
#define REFCLSID const CLSID*
/* C has no inline constants, so each source gets a private copy; the attribute silences warnings
   about those it does not use. */
#define VELM_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                          \
    static const GUID name __attribute__((unused)) = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};
#endif

/* Results. */
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
/* S_FALSE is not a failure. Code that must tell it from S_OK has to compare with S_OK, as the
   reader of the error slot in VelmDispatchInvoke's failure path does. */
#define FAILED(hr) ((HRESULT)(hr) < 0)
/* Goes through uint32_t so that a constant such as 0x80004005u ends up as the negative 32-bit
   value and not as a large positive one in a wider type. */
#define VELM_HR(x) ((HRESULT)(uint32_t)(x))
#define S_OK VELM_HR(0)
/* Success with a reservation: an enumerator returns it when it delivered fewer items than asked,
   GetErrorInfo when the thread's slot was empty. */
#define S_FALSE VELM_HR(1)
#define E_NOTIMPL VELM_HR(0x80004001u)
#define E_NOINTERFACE VELM_HR(0x80004002u)
#define E_POINTER VELM_HR(0x80004003u)
#define E_ABORT VELM_HR(0x80004004u)
#define E_FAIL VELM_HR(0x80004005u)
#define E_UNEXPECTED VELM_HR(0x8000FFFFu)
/* Codes that begin with 0x8007 carry a system error number in their low 16 bits; here it is 5, and
   in E_INVALIDARG it is 0x57, or 87. */
#define E_ACCESSDENIED VELM_HR(0x80070005u)
#define E_OUTOFMEMORY VELM_HR(0x8007000Eu)
#define E_INVALIDARG VELM_HR(0x80070057u)
#define CLASS_E_NOAGGREGATION VELM_HR(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE VELM_HR(0x80040111u)
#define REGDB_E_READREGDB VELM_HR(0x80040150u)
#define REGDB_E_WRITEREGDB VELM_HR(0x80040151u)
#define REGDB_E_KEYMISSING VELM_HR(0x80040152u)
#define REGDB_E_INVALIDVALUE VELM_HR(0x80040153u)
#define REGDB_E_CLASSNOTREG VELM_HR(0x80040154u)
#define CO_E_NOTINITIALIZED VELM_HR(0x800401F0u)
#define CO_E_CLASSSTRING VELM_HR(0x800401F3u)
#define CO_E_DLLNOTFOUND VELM_HR(0x800401F8u)
#define CO_E_ERRORINDLL VELM_HR(0x800401F9u)
#define RPC_E_CHANGED_MODE VELM_HR(0x80010106u)
#define RPC_E_WRONG_THREAD VELM_HR(0x8001010Eu)
#define DISP_E_UNKNOWNINTERFACE VELM_HR(0x80020001u)
#define DISP_E_MEMBERNOTFOUND VELM_HR(0x80020003u)
/* Has two uses. As the scode of a VT_ERROR variant it marks an argument the caller left out; as a
   result it also reports a property put whose value is not named DISPID_PROPERTYPUT. */
#define DISP_E_PARAMNOTFOUND VELM_HR(0x80020004u)
#define DISP_E_TYPEMISMATCH VELM_HR(0x80020005u)
#define DISP_E_UNKNOWNNAME VELM_HR(0x80020006u)
/* VelmDispatchInvoke gives this for a named argument on anything but a property put. */
#define DISP_E_NONAMEDARGS VELM_HR(0x80020007u)
#define DISP_E_BADVARTYPE VELM_HR(0x80020008u)
/* Stands for a member that ran and failed while the caller passed an EXCEPINFO; the real code is
   then in its scode. Without an EXCEPINFO, VelmDispatchInvoke returns the member's own code. */
#define DISP_E_EXCEPTION VELM_HR(0x80020009u)
#define DISP_E_OVERFLOW VELM_HR(0x8002000Au)
#define DISP_E_BADINDEX VELM_HR(0x8002000Bu)
/* The count must match exactly, leaving out a parameter marked PARAMFLAG_FRETVAL. The exception is
   a property get without parameters, whose extra arguments go on to the default member of the
   object it returns. */
#define DISP_E_BADPARAMCOUNT VELM_HR(0x8002000Eu)
#define DISP_E_PARAMNOTOPTIONAL VELM_HR(0x8002000Fu)
/* Returned when arguments were given to a property get that takes none and its value is not an
   object they could be passed on to. */
#define DISP_E_NOTACOLLECTION VELM_HR(0x80020011u)
#define TYPE_E_LIBNOTREGISTERED VELM_HR(0x8002801Du)
#define TYPE_E_ELEMENTNOTFOUND VELM_HR(0x8002802Bu)
#define TYPE_E_CANTLOADLIBRARY VELM_HR(0x80029C4Au)

/* VARIANT types. */
enum VARENUM {
    /* These values are part of the binary contract: they are stored in VARIANT.vt and in type
       descriptions, so they must not be renumbered. The gaps belong to types that are not offered
       here. */
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    /* Holds an SCODE. With DISP_E_PARAMNOTFOUND in it, it stands for an omitted argument. */
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_USERDEFINED = 29,
    /* A flag, not a type: it is combined with the element type, so an array of bytes is VT_ARRAY |
       VT_UI1 = 0x2011. */
    VT_ARRAY = 0x2000,
    /* The variant then holds an address and not the value. VT_BYREF | VT_BSTR is 0x4008, and
       pbstrVal is the field to read. */
    VT_BYREF = 0x4000,
    /* Strips the flags: 0x4008 & 0x0FFF is 8, VT_BSTR. */
    VT_TYPEMASK = 0x0FFF
};

/* The last valid index is lLbound + cElements - 1, so 3 elements from 0 run to 2, and an empty
   dimension from 0 ends at -1. */
typedef struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
} SAFEARRAYBOUND;

typedef struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    /* The size of one element in bytes; element i of a vector starts at pvData + i * cbElements. */
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY;

typedef struct IUnknown IUnknown;
typedef struct IDispatch IDispatch;

/* A tagged value: vt decides which member of the union may be read. The layout is shared by C and
   C++ callers and must not change. On a 64-bit build it takes 24 bytes, 8 for the tag and the
   reserved words and 16 for the union. */
typedef struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        int64_t llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        /* Owned by the variant when vt is VT_BSTR. Copying the struct with = does not copy the
           string, so two variants would then free the same one; use VariantCopy, or move the value
           and reset the source with VariantInit. */
        BSTR bstrVal;
        IUnknown* punkVal;
        /* Holds a reference when vt is VT_DISPATCH; it may be null, which has to be tested before
           a call through it. */
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        struct VARIANT* pvarVal;
        /* The address of whatever type a by-reference variant names, for code that needs no typed
           pointer; it overlays the typed pointers above. */
        void* byref;
        struct {
            void* pvRecord;
            void* pRecInfo;
        } record; /* sizes the union to two pointers, as the platform's record variant does */
    };
} VARIANT;
typedef VARIANT VARIANTARG;

typedef struct DISPPARAMS {
    /* Arguments are stored last first: with cArgs 3, the first parameter is rgvarg[2] and the
       third is rgvarg[0]. The index reported in puArgErr counts in this order too. */
    VARIANTARG* rgvarg;
    /* Names the first cNamedArgs entries of rgvarg. A property put passes exactly one,
       DISPID_PROPERTYPUT, for the new value. */
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
} DISPPARAMS;

/* Filled by VelmDispatchInvoke only when the member failed. It is zeroed first, so what the caller
   had in it is not freed. The three strings are copies that then belong to the caller, who frees
   them with SysFreeString. */
typedef struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    /* VelmDispatchInvoke leaves this null, as it fills in the details at once. */
    HRESULT (*pfnDeferredFillIn)(struct EXCEPINFO*);
    /* The failure code of the member; wCode stays 0 when this one is used. */
    SCODE scode;
} EXCEPINFO;

/* These are bits, and a caller may set several: METHOD | PROPERTYGET is 3, for languages that
   cannot tell a call from a read. VelmDispatchInvoke then looks for a method first and for a
   property get after it. */
#define DISPATCH_METHOD 1
#define DISPATCH_PROPERTYGET 2
#define DISPATCH_PROPERTYPUT 4
/* VelmDispatchInvoke treats this like a plain put and looks for an INVOKE_PROPERTYPUT member in
   both cases. */
#define DISPATCH_PROPERTYPUTREF 8
/* VelmDispatchGetIDsOfNames first sets every id to this, so names it could not find keep it. */
#define DISPID_UNKNOWN (-1)
/* The default member, the one that stands for the object itself, as when arguments are passed on
   to the object a property returned. */
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)
#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u

/* Type information (the subset of the platform's structures that the type library fills). */
typedef enum TYPEKIND {
    /* Counts up from 0, so TKIND_INTERFACE is 3, TKIND_DISPATCH 4 and TKIND_COCLASS 5; the order
       is part of the contract. */
    TKIND_ENUM = 0,
    TKIND_RECORD,
    TKIND_MODULE,
    TKIND_INTERFACE,
    TKIND_DISPATCH,
    TKIND_COCLASS,
    TKIND_ALIAS,
    TKIND_UNION,
    TKIND_MAX
} TYPEKIND;
typedef enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32, SYS_MAC, SYS_WIN64 } SYSKIND;
typedef enum FUNCKIND {
    FUNC_VIRTUAL = 0,
    FUNC_PUREVIRTUAL,
    FUNC_NONVIRTUAL,
    FUNC_STATIC,
    FUNC_DISPATCH
} FUNCKIND;
/* The same numbers as the DISPATCH_ flags, but here they name the one kind that a function
   description has. A property with a getter and a setter has two descriptions with the same id and
   different kinds. */
typedef enum INVOKEKIND {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8
} INVOKEKIND;
typedef enum CALLCONV { CC_CDECL = 1, CC_STDCALL = 4 } CALLCONV;
typedef enum VARKIND { VAR_PERINSTANCE = 0, VAR_STATIC, VAR_CONST, VAR_DISPATCH } VARKIND;

#define PARAMFLAG_NONE 0
/* On a by-reference scalar this makes VelmDispatchInvoke start from the caller's value; without it
   the member gets an empty value of the right type. */
#define PARAMFLAG_FIN 0x1
#define PARAMFLAG_FOUT 0x2
/* The parameter is the function's result: it is not counted as an argument, and its value arrives
   in pVarResult. */
#define PARAMFLAG_FRETVAL 0x8
#define PARAMFLAG_FOPT 0x10
#define IMPLTYPEFLAG_FDEFAULT 0x1
/* Marks an interface that the class calls on its listeners, as opposed to one that it implements. */
#define IMPLTYPEFLAG_FSOURCE 0x2
#define TYPEFLAG_FCANCREATE 0x2
#define TYPEFLAG_FHIDDEN 0x10
#define TYPEFLAG_FDUAL 0x40
#define TYPEFLAG_FNONEXTENSIBLE 0x80
#define TYPEFLAG_FOLEAUTOMATION 0x100
#define TYPEFLAG_FDISPATCHABLE 0x1000
#define FUNCFLAG_FRESTRICTED 0x1
#define FUNCFLAG_FHIDDEN 0x40

/* vt chooses the union member: lptdesc for VT_PTR, where it describes the type pointed to, and
   hreftype for VT_USERDEFINED. For simple types neither is meaningful. A BSTR* is VT_PTR whose
   lptdesc has VT_BSTR. */
typedef struct TYPEDESC {
    union {
        struct TYPEDESC* lptdesc;
        /* Not an address but a number that GetRefTypeInfo of the same ITypeInfo turns into the
           type's description. */
        HREFTYPE hreftype;
    };
    VARTYPE vt;
} TYPEDESC;
typedef struct PARAMDESC {
    void* pparamdescex;
    USHORT wParamFlags;
} PARAMDESC;
typedef struct ELEMDESC {
    TYPEDESC tdesc;
    PARAMDESC paramdesc;
} ELEMDESC;
/* Obtained with GetTypeAttr and given back with ReleaseTypeAttr of the same object; it must not be
   freed in another way or used afterwards. */
typedef struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    /* The bound for GetFuncDesc, whose index runs from 0 to cFuncs - 1; cVars and cImplTypes bound
       GetVarDesc and GetRefTypeOfImplType in the same way. */
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias;
    USHORT idldescType[4];
} TYPEATTR;
/* Obtained with GetFuncDesc and given back with ReleaseFuncDesc. */
typedef struct FUNCDESC {
    MEMBERID memid;
    SCODE* lprgscode;
    /* An array of cParams entries; the type of the return value is separate, in elemdescFunc. */
    ELEMDESC* lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    CALLCONV callconv;
    SHORT cParams;
    SHORT cParamsOpt;
    SHORT oVft;
    SHORT cScodes;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
} FUNCDESC;
typedef struct VARDESC {
    MEMBERID memid;
    LPOLESTR lpstrSchema;
    /* Meaningful for VAR_CONST, as with the members of an enumeration, whose value it points to. */
    VARIANT* lpvarValue;
    ELEMDESC elemdescVar;
    WORD wVarFlags;
    VARKIND varkind;
} VARDESC;
/* Obtained with ITypeLib's GetLibAttr and given back with ReleaseTLibAttr. */
typedef struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
} TLIBATTR;

/* Interface declarations: each interface's own methods once, as a macro, expanded either into
 * pure virtual members (C++) or into the slots of a C vtable after its bases' slots. */
#ifdef __cplusplus
#define VELM_M(I, R, N, ...) virtual R N(__VA_ARGS__) = 0;
/* Methods without parameters need a macro of their own, because an empty argument list would leave
   a stray comma after This in the C form. */
#define VELM_M0(I, R, N) virtual R N() = 0;
#define VELM_ROOT_INTERFACE(I, OWN)                                                                \
    struct I {                                                                                     \
        OWN(I)                                                                                     \
    };
/* BASE_METHODS goes unused here, since C++ inherits the base's slots; the parameter keeps the
   calls the same for both languages. */
#define VELM_INTERFACE(I, BASE, BASE_METHODS, OWN)                                                 \
    struct I : public BASE {                                                                       \
        OWN(I)                                                                                     \
    };
#else
/* The object is an explicit first argument, which is where the platform's C++ calling convention
   passes this, so the same slot serves both. */
#define VELM_M(I, R, N, ...) R (*N)(I * This, __VA_ARGS__);
#define VELM_M0(I, R, N) R (*N)(I * This);
#define VELM_ROOT_INTERFACE(I, OWN)                                                                \
    typedef struct I##Vtbl {                                                                       \
        OWN(I)                                                                                     \
    } I##Vtbl;                                                                                     \
    struct I {                                                                                     \
        const struct I##Vtbl* lpVtbl;                                                              \
    };
#define VELM_INTERFACE(I, BASE, BASE_METHODS, OWN)                                                 \
    typedef struct I##Vtbl {                                                                       \
        BASE_METHODS(I)                                                                            \
        OWN(I)                                                                                     \
    } I##Vtbl;                                                                                     \
    struct I {                                                                                     \
        const struct I##Vtbl* lpVtbl;                                                              \
    };
#endif

/* Declared ahead because the methods refer to one another's interfaces: IDispatch's GetTypeInfo,
   for one, mentions ITypeInfo before that is defined. */
typedef struct ITypeInfo ITypeInfo;
typedef struct ITypeLib ITypeLib;
typedef struct IErrorInfo IErrorInfo;
typedef struct ICreateErrorInfo ICreateErrorInfo;
typedef struct ISupportErrorInfo ISupportErrorInfo;
typedef struct IClassFactory IClassFactory;
typedef struct IEnumVARIANT IEnumVARIANT;
typedef struct ICatRegister ICatRegister;

typedef struct CATEGORYINFO {
    CATID catid;
    LCID lcid;
    /* A fixed buffer, so a description has room for 127 code units and its NUL. */
    OLECHAR szDescription[128];
} CATEGORYINFO;

/* The order of the lines is the order of the slots. Adding, removing or moving one shifts those
   after it and breaks every program already built; this holds for all the OWN lists below. */
#define VELM_IUNKNOWN_OWN(I)                                                                       \
    VELM_M(I, HRESULT, QueryInterface, REFIID riid, void** ppv)                                    \
    VELM_M0(I, ULONG, AddRef)                                                                      \
    VELM_M0(I, ULONG, Release)
/* An ALL list is the full table, the base's slots and then its own. IDispatch's has 3 + 4 = 7
   slots, with Invoke last at index 6. */
#define VELM_IUNKNOWN_ALL(I) VELM_IUNKNOWN_OWN(I)
VELM_ROOT_INTERFACE(IUnknown, VELM_IUNKNOWN_OWN)

#define VELM_IDISPATCH_OWN(I)                                                                      \
    VELM_M(I, HRESULT, GetTypeInfoCount, UINT* pctinfo)                                            \
    VELM_M(I, HRESULT, GetTypeInfo, UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo)                   \
    VELM_M(I, HRESULT, GetIDsOfNames, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,    \
           DISPID* rgDispId)                                                                       \
    VELM_M(I, HRESULT, Invoke, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,           \
           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr)
#define VELM_IDISPATCH_ALL(I) VELM_IUNKNOWN_ALL(I) VELM_IDISPATCH_OWN(I)
VELM_INTERFACE(IDispatch, IUnknown, VELM_IUNKNOWN_ALL, VELM_IDISPATCH_OWN)

#define VELM_IENUMVARIANT_OWN(I)                                                                   \
    VELM_M(I, HRESULT, Next, ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched)                      \
    VELM_M(I, HRESULT, Skip, ULONG celt)                                                           \
    VELM_M0(I, HRESULT, Reset)                                                                     \
    VELM_M(I, HRESULT, Clone, IEnumVARIANT** ppEnum)
#define VELM_IENUMVARIANT_ALL(I) VELM_IUNKNOWN_ALL(I) VELM_IENUMVARIANT_OWN(I)
VELM_INTERFACE(IEnumVARIANT, IUnknown, VELM_IUNKNOWN_ALL, VELM_IENUMVARIANT_OWN)

#define VELM_ICLASSFACTORY_OWN(I)                                                                  \
    VELM_M(I, HRESULT, CreateInstance, IUnknown* pUnkOuter, REFIID riid, void** ppv)               \
    VELM_M(I, HRESULT, LockServer, BOOL fLock)
#define VELM_ICLASSFACTORY_ALL(I) VELM_IUNKNOWN_ALL(I) VELM_ICLASSFACTORY_OWN(I)
VELM_INTERFACE(IClassFactory, IUnknown, VELM_IUNKNOWN_ALL, VELM_ICLASSFACTORY_OWN)

#define VELM_ISUPPORTERRORINFO_OWN(I) VELM_M(I, HRESULT, InterfaceSupportsErrorInfo, REFIID riid)
#define VELM_ISUPPORTERRORINFO_ALL(I) VELM_IUNKNOWN_ALL(I) VELM_ISUPPORTERRORINFO_OWN(I)
VELM_INTERFACE(ISupportErrorInfo, IUnknown, VELM_IUNKNOWN_ALL, VELM_ISUPPORTERRORINFO_OWN)

#define VELM_IERRORINFO_OWN(I)                                                                     \
    VELM_M(I, HRESULT, GetGUID, GUID* pGUID)                                                       \
    VELM_M(I, HRESULT, GetSource, BSTR* pBstrSource)                                               \
    VELM_M(I, HRESULT, GetDescription, BSTR* pBstrDescription)                                     \
    VELM_M(I, HRESULT, GetHelpFile, BSTR* pBstrHelpFile)                                           \
    VELM_M(I, HRESULT, GetHelpContext, DWORD* pdwHelpContext)
#define VELM_IERRORINFO_ALL(I) VELM_IUNKNOWN_ALL(I) VELM_IERRORINFO_OWN(I)
VELM_INTERFACE(IErrorInfo, IUnknown, VELM_IUNKNOWN_ALL, VELM_IERRORINFO_OWN)

#define VELM_ICREATEERRORINFO_OWN(I)                                                               \
    VELM_M(I, HRESULT, SetGUID, REFGUID rguid)                                                     \
    VELM_M(I, HRESULT, SetSource, LPOLESTR szSource)                                               \
    VELM_M(I, HRESULT, SetDescription, LPOLESTR szDescription)                                     \
    VELM_M(I, HRESULT, SetHelpFile, LPOLESTR szHelpFile)                                           \
    VELM_M(I, HRESULT, SetHelpContext, DWORD dwHelpContext)
#define VELM_ICREATEERRORINFO_ALL(I) VELM_IUNKNOWN_ALL(I) VELM_ICREATEERRORINFO_OWN(I)
VELM_INTERFACE(ICreateErrorInfo, IUnknown, VELM_IUNKNOWN_ALL, VELM_ICREATEERRORINFO_OWN)

#define VELM_ITYPEINFO_OWN(I)                                                                      \
    VELM_M(I, HRESULT, GetTypeAttr, TYPEATTR** ppTypeAttr)                                         \
    VELM_M(I, HRESULT, GetTypeComp, void** ppTComp)                                                \
    VELM_M(I, HRESULT, GetFuncDesc, UINT index, FUNCDESC** ppFuncDesc)                             \
    VELM_M(I, HRESULT, GetVarDesc, UINT index, VARDESC** ppVarDesc)                                \
    VELM_M(I, HRESULT, GetNames, MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) \
    VELM_M(I, HRESULT, GetRefTypeOfImplType, UINT index, HREFTYPE* pRefType)                       \
    VELM_M(I, HRESULT, GetImplTypeFlags, UINT index, INT* pImplTypeFlags)                          \
    VELM_M(I, HRESULT, GetIDsOfNames, LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId)          \
    VELM_M(I, HRESULT, Invoke, void* pvInstance, MEMBERID memid, WORD wFlags,                      \
           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr)    \
    VELM_M(I, HRESULT, GetDocumentation, MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,    \
           DWORD* pdwHelpContext, BSTR* pBstrHelpFile)                                             \
    VELM_M(I, HRESULT, GetDllEntry, MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName,        \
           BSTR* pBstrName, WORD* pwOrdinal)                                                       \
    VELM_M(I, HRESULT, GetRefTypeInfo, HREFTYPE hRefType, ITypeInfo** ppTInfo)                     \
    VELM_M(I, HRESULT, AddressOfMember, MEMBERID memid, INVOKEKIND invKind, void** ppv)            \
    VELM_M(I, HRESULT, CreateInstance, IUnknown* pUnkOuter, REFIID riid, void** ppvObj)            \
    VELM_M(I, HRESULT, GetMops, MEMBERID memid, BSTR* pBstrMops)                                   \
    VELM_M(I, HRESULT, GetContainingTypeLib, ITypeLib** ppTLib, UINT* pIndex)                      \
    VELM_M(I, void, ReleaseTypeAttr, TYPEATTR* pTypeAttr)                                          \
    VELM_M(I, void, ReleaseFuncDesc, FUNCDESC* pFuncDesc)                                          \
    VELM_M(I, void, ReleaseVarDesc, VARDESC* pVarDesc)
#define VELM_ITYPEINFO_ALL(I) VELM_IUNKNOWN_ALL(I) VELM_ITYPEINFO_OWN(I)
VELM_INTERFACE(ITypeInfo, IUnknown, VELM_IUNKNOWN_ALL, VELM_ITYPEINFO_OWN)

#define VELM_ITYPELIB_OWN(I)                                                                       \
    VELM_M0(I, UINT, GetTypeInfoCount)                                                             \
    VELM_M(I, HRESULT, GetTypeInfo, UINT index, ITypeInfo** ppTInfo)                               \
    VELM_M(I, HRESULT, GetTypeInfoType, UINT index, TYPEKIND* pTKind)                              \
    VELM_M(I, HRESULT, GetTypeInfoOfGuid, REFGUID guid, ITypeInfo** ppTinfo)                       \
    VELM_M(I, HRESULT, GetLibAttr, TLIBATTR** ppTLibAttr)                                          \
    VELM_M(I, HRESULT, GetTypeComp, void** ppTComp)                                                \
    VELM_M(I, HRESULT, GetDocumentation, INT index, BSTR* pBstrName, BSTR* pBstrDocString,         \
           DWORD* pdwHelpContext, BSTR* pBstrHelpFile)                                             \
    VELM_M(I, HRESULT, IsName, LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName)                   \
    VELM_M(I, HRESULT, FindName, LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo,          \
           MEMBERID* rgMemId, USHORT* pcFound)                                                     \
    VELM_M(I, void, ReleaseTLibAttr, TLIBATTR* pTLibAttr)
#define VELM_ITYPELIB_ALL(I) VELM_IUNKNOWN_ALL(I) VELM_ITYPELIB_OWN(I)
VELM_INTERFACE(ITypeLib, IUnknown, VELM_IUNKNOWN_ALL, VELM_ITYPELIB_OWN)

#define VELM_ICATREGISTER_OWN(I)                                                                   \
    VELM_M(I, HRESULT, RegisterCategories, ULONG cCategories, CATEGORYINFO* rgCategoryInfo)        \
    VELM_M(I, HRESULT, UnRegisterCategories, ULONG cCategories, CATID* rgcatid)                    \
    VELM_M(I, HRESULT, RegisterClassImplCategories, REFCLSID rclsid, ULONG cCategories,            \
           CATID* rgcatid)                                                                         \
    VELM_M(I, HRESULT, UnRegisterClassImplCategories, REFCLSID rclsid, ULONG cCategories,          \
           CATID* rgcatid)                                                                         \
    VELM_M(I, HRESULT, RegisterClassReqCategories, REFCLSID rclsid, ULONG cCategories,             \
           CATID* rgcatid)                                                                         \
    VELM_M(I, HRESULT, UnRegisterClassReqCategories, REFCLSID rclsid, ULONG cCategories,           \
           CATID* rgcatid)
#define VELM_ICATREGISTER_ALL(I) VELM_IUNKNOWN_ALL(I) VELM_ICATREGISTER_OWN(I)
VELM_INTERFACE(ICatRegister, IUnknown, VELM_IUNKNOWN_ALL, VELM_ICATREGISTER_OWN)

VELM_DEFINE_GUID(GUID_NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
VELM_DEFINE_GUID(IID_NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
VELM_DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)
VELM_DEFINE_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)
VELM_DEFINE_GUID(IID_IEnumVARIANT, 0x00020404, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)
VELM_DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)
VELM_DEFINE_GUID(IID_ISupportErrorInfo, 0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B,
                 0x2B, 0xD1, 0x19)
VELM_DEFINE_GUID(IID_IErrorInfo, 0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B,
                 0xD1, 0x19)
VELM_DEFINE_GUID(IID_ICreateErrorInfo, 0x22F03340, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B,
                 0x2B, 0xD1, 0x19)
VELM_DEFINE_GUID(IID_ITypeInfo, 0x00020401, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)
VELM_DEFINE_GUID(IID_ITypeLib, 0x00020402, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)
VELM_DEFINE_GUID(IID_ICatRegister, 0x0002E012, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)
VELM_DEFINE_GUID(CLSID_StdComponentCategoriesMgr, 0x0002E005, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0,
                 0, 0x46)
VELM_DEFINE_GUID(CATID_SafeForScripting, 0x7DD95801, 0x9882, 0x11CF, 0x9F, 0xA9, 0x00, 0xAA, 0x00,
                 0x6C, 0x42, 0xC4)
VELM_DEFINE_GUID(CATID_SafeForInitializing, 0x7DD95802, 0x9882, 0x11CF, 0x9F, 0xA9, 0x00, 0xAA,
                 0x00, 0x6C, 0x42, 0xC4)

/* Strings. A BSTR points at UTF-16 code units; the 32-bit byte length (without the NUL) sits
 * just before them and a NUL code unit after them. NULL is a valid empty string. */
VELM_COM_API BSTR VelmSysAllocString(const OLECHAR* text);
/* length counts code units, and the text may contain NULs; the ByteLen form counts bytes. Three
   code units make a byte length of 6. */
VELM_COM_API BSTR VelmSysAllocStringLen(const OLECHAR* text, UINT length);
VELM_COM_API BSTR VelmSysAllocStringByteLen(const char* bytes, UINT length);
/* Only for strings from the SysAlloc functions: the allocation begins before the address that a
   BSTR holds. */
VELM_COM_API void VelmSysFreeString(BSTR text);
VELM_COM_API UINT VelmSysStringLen(BSTR text);
VELM_COM_API UINT VelmSysStringByteLen(BSTR text);

/* Variants. VariantChangeType converts between VT_EMPTY, VT_I2, VT_I4, VT_UI1, VT_BOOL,
 * VT_BSTR, VT_R8, VT_ERROR, VT_DISPATCH and VT_UNKNOWN (a dispatch object is read through its
 * DISPID_VALUE); a number that does not fit gives DISP_E_OVERFLOW, anything else that cannot
 * be converted DISP_E_TYPEMISMATCH. */
VELM_COM_API void VelmVariantInit(VARIANT* v);
/* Frees what the variant owns and leaves it VT_EMPTY. It reads vt, so a fresh variant needs
   VariantInit first. A VT_BYREF variant owns nothing, and its target is left alone. */
VELM_COM_API HRESULT VelmVariantClear(VARIANT* v);
VELM_COM_API HRESULT VelmVariantCopy(VARIANT* dest, const VARIANT* source);
/* VelmDispatchInvoke converts by-value arguments with this and returns its failure code as it is:
   70000 for a VT_I2 parameter gives DISP_E_OVERFLOW, as 32767 is the largest value that fits. */
VELM_COM_API HRESULT VelmVariantChangeType(VARIANT* dest, const VARIANT* source, USHORT flags,
                                           VARTYPE vt);

/* One-dimensional arrays of bytes (cbElements 1) or of VARIANTs. */
VELM_COM_API SAFEARRAY* VelmSafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
VELM_COM_API HRESULT VelmSafeArrayDestroy(SAFEARRAY* array);
/* Each successful call needs its VelmSafeArrayUnaccessData; the pointer is good only between the
   two. */
VELM_COM_API HRESULT VelmSafeArrayAccessData(SAFEARRAY* array, void** data);
VELM_COM_API HRESULT VelmSafeArrayUnaccessData(SAFEARRAY* array);
VELM_COM_API HRESULT VelmSafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
/* The bound is inclusive, so the number of elements is upper - lower + 1. */
VELM_COM_API HRESULT VelmSafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
VELM_COM_API UINT VelmSafeArrayGetDim(SAFEARRAY* array);
VELM_COM_API UINT VelmSafeArrayGetElemsize(SAFEARRAY* array);
VELM_COM_API HRESULT VelmSafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
VELM_COM_API HRESULT VelmSafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy);

/* Error information, one slot per thread. GetErrorInfo hands the caller the reference and
 * empties the slot; S_FALSE when it was empty. */
VELM_COM_API HRESULT VelmSetErrorInfo(DWORD reserved, IErrorInfo* info);
VELM_COM_API HRESULT VelmGetErrorInfo(DWORD reserved, IErrorInfo** info);
/* The object comes back through its filling face; ask it for IID_IErrorInfo with QueryInterface to
   pass it to SetErrorInfo, which takes a reference of its own. */
VELM_COM_API HRESULT VelmCreateErrorInfo(ICreateErrorInfo** info);

/* Memory that crosses the boundary outside a BSTR (ProgIDFromCLSID's result). */
VELM_COM_API void* VelmCoTaskMemAlloc(size_t size);
/* Pairs with VelmCoTaskMemAlloc only; a BSTR goes to SysFreeString. */
VELM_COM_API void VelmCoTaskMemFree(void* memory);

/* Apartments: a per-thread count. The first call on a thread chooses its model (S_OK), later
 * ones with the same model give S_FALSE, with the other model RPC_E_CHANGED_MODE. Creating
 * objects needs an initialised thread (CO_E_NOTINITIALIZED otherwise). */
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
VELM_COM_API HRESULT VelmCoInitialize(void* reserved);
VELM_COM_API HRESULT VelmCoInitializeEx(void* reserved, DWORD flags);
/* Balances one successful initialisation, S_FALSE included; a call that gave RPC_E_CHANGED_MODE
   was not counted and must not be balanced. */
VELM_COM_API void VelmCoUninitialize(void);

/* GUID text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": StringFromGUID2 writes 39 code units with
 * the NUL and returns that count (0 when the buffer is too small). */
VELM_COM_API int VelmStringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);
VELM_COM_API HRESULT VelmCLSIDFromString(LPCOLESTR text, CLSID* clsid);
/* Gives 1 for equal and 0 otherwise. In C, comparing two REFGUIDs with == would only compare
   addresses. */
VELM_COM_API int VelmIsEqualGUID(REFGUID a, REFGUID b);

/* Activation through the registry stand-in (see docs/automation.md). */
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
/* 0x1 + 0x2 + 0x4 and the bit 0x10, which has no name of its own here. */
#define CLSCTX_ALL 0x17
VELM_COM_API HRESULT VelmCLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
VELM_COM_API HRESULT VelmProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
VELM_COM_API HRESULT VelmCoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo,
                                          REFIID riid, void** ppv);
/* On success *ppv holds a reference that the caller must release. */
VELM_COM_API HRESULT VelmCoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context,
                                          REFIID riid, void** ppv);

/* The registry stand-in's file for this user ($VELM_REGISTRY, else under $XDG_DATA_HOME; see
 * docs/automation.md), as UTF-8 text; free it with CoTaskMemFree. */
VELM_COM_API HRESULT VelmGetRegistryFile(char** path);

/* Type libraries. LoadTypeLib loads a library file that carries its type library and returns
 * it; RegisterTypeLib writes its keys (docs/automation.md), UnRegisterTypeLib removes them. */
VELM_COM_API HRESULT VelmLoadTypeLib(LPCOLESTR file, ITypeLib** typeLib);
VELM_COM_API HRESULT VelmRegisterTypeLib(ITypeLib* typeLib, LPCOLESTR fullPath, LPCOLESTR helpDir);
/* Takes the identity of the library and not an ITypeLib, so it can be called without loading the
   file. */
VELM_COM_API HRESULT VelmUnRegisterTypeLib(REFGUID libId, WORD major, WORD minor, LCID lcid,
                                           SYSKIND syskind);

/* The usual names. */
#define SysAllocString VelmSysAllocString
/* These are plain text replacements without parameters, so taking a function's address works too.
   They also rename any member or variable of the same name in code that includes this header. */
#define SysAllocStringLen VelmSysAllocStringLen
#define SysAllocStringByteLen VelmSysAllocStringByteLen
#define SysFreeString VelmSysFreeString
#define SysStringLen VelmSysStringLen
#define SysStringByteLen VelmSysStringByteLen
#define VariantInit VelmVariantInit
#define VariantClear VelmVariantClear
#define VariantCopy VelmVariantCopy
#define VariantChangeType VelmVariantChangeType
#define SafeArrayCreateVector VelmSafeArrayCreateVector
#define SafeArrayDestroy VelmSafeArrayDestroy
#define SafeArrayAccessData VelmSafeArrayAccessData
#define SafeArrayUnaccessData VelmSafeArrayUnaccessData
#define SafeArrayGetLBound VelmSafeArrayGetLBound
#define SafeArrayGetUBound VelmSafeArrayGetUBound
#define SafeArrayGetDim VelmSafeArrayGetDim
#define SafeArrayGetElemsize VelmSafeArrayGetElemsize
#define SafeArrayGetVartype VelmSafeArrayGetVartype
#define SafeArrayCopy VelmSafeArrayCopy
/* The error slot is implemented under the Velm name and used under the short one by the dispatch
   code; both end at the same symbol. */
#define SetErrorInfo VelmSetErrorInfo
#define GetErrorInfo VelmGetErrorInfo
#define CreateErrorInfo VelmCreateErrorInfo
#define CoTaskMemAlloc VelmCoTaskMemAlloc
#define CoTaskMemFree VelmCoTaskMemFree
#define CoInitialize VelmCoInitialize
#define CoInitializeEx VelmCoInitializeEx
#define CoUninitialize VelmCoUninitialize
#define StringFromGUID2 VelmStringFromGUID2
#define CLSIDFromString VelmCLSIDFromString
#define IsEqualGUID VelmIsEqualGUID
#define CLSIDFromProgID VelmCLSIDFromProgID
#define ProgIDFromCLSID VelmProgIDFromCLSID
#define CoGetClassObject VelmCoGetClassObject
#define CoCreateInstance VelmCoCreateInstance
#define LoadTypeLib VelmLoadTypeLib
#define RegisterTypeLib VelmRegisterTypeLib
#define UnRegisterTypeLib VelmUnRegisterTypeLib

#endif
