/* velm automation runtime: type libraries compiled in as static tables.
 *
 * A server describes its type library with these tables (generated from its interface
 * description) and exports them as VelmGetTypeLibrary; LoadTypeLib on the server's file finds
 * them there. Dispatch runs from the same tables: each member has a thunk that calls its
 * vtable slot with arguments already converted to the declared types. */
#ifndef VELM_TYPELIB_H
#define VELM_TYPELIB_H

#include <velm/com.h>

/* One parameter: the declared base type (VT_I2, VT_I4, VT_BSTR, VT_BOOL, VT_VARIANT,
 * VT_DISPATCH for an interface, VT_UNKNOWN), PARAMFLAG_* bits, whether it is passed by
 * pointer, and the index of its user-defined type (enumeration or interface) or -1. */
typedef struct VelmParamDesc {
    const char* name; /* NULL for a put accessor's value */
    VARTYPE vt;
    USHORT flags;
    USHORT byRef;
    int32_t refType;
} VelmParamDesc;

/* args: one VARIANT per parameter before the [out,retval] one, in declaration order, holding
 * the converted value (or, for a by-pointer parameter, the VT_BYREF pointer to its storage);
 * result: the storage of the [out,retval] value, its vt already set. */
typedef HRESULT (*VelmThunk)(void* object, VARIANT* args, VARIANT* result);

typedef struct VelmFuncDesc {
    const char* name;
    DISPID id;
    INVOKEKIND invkind;
    SHORT vtableSlot; /* -1 for dispatch-only members */
    const char* help;
    USHORT paramCount;
    const VelmParamDesc* params;
    VelmThunk thunk; /* NULL for dispatch-only members */
} VelmFuncDesc;

typedef struct VelmConstDesc {
    const char* name;
    int32_t value;
} VelmConstDesc;

typedef struct VelmImplDesc {
    int32_t type; /* index into the library's types */
    INT flags;    /* IMPLTYPEFLAG_* */
} VelmImplDesc;

typedef struct VelmTypeDesc {
    TYPEKIND kind; /* TKIND_DISPATCH, TKIND_ENUM or TKIND_COCLASS */
    const char* name;
    const char* help;
    GUID guid;
    WORD flags;   /* TYPEFLAG_* */
    USHORT count; /* members, constants or implemented interfaces */
    const VelmFuncDesc* funcs;
    const VelmConstDesc* consts;
    const VelmImplDesc* impls;
} VelmTypeDesc;

typedef struct VelmTypeLibDesc {
    const char* name;
    const char* help;
    GUID guid;
    WORD major;
    WORD minor;
    LCID lcid;
    USHORT typeCount;
    const VelmTypeDesc* types;
} VelmTypeLibDesc;

/* What a server exports so that LoadTypeLib finds its library. */
typedef const VelmTypeLibDesc* (*VelmGetTypeLibraryFn)(void);

/* An ITypeLib over tables that live as long as the process. */
VELM_COM_API HRESULT VelmCreateTypeLib(const VelmTypeLibDesc* library, ITypeLib** typeLib);

/* IDispatch::GetIDsOfNames over one interface's table: riid other than IID_NULL gives
 * DISP_E_UNKNOWNINTERFACE; the first name is the member, ignoring letter case, the others its
 * parameters; a name not found gives DISP_E_UNKNOWNNAME with DISPID_UNKNOWN in its slot. */
VELM_COM_API HRESULT VelmDispatchGetIDsOfNames(const VelmTypeDesc* type, REFIID riid,
                                               LPOLESTR* names, UINT count, DISPID* ids);

/* IDispatch::Invoke over one interface's table, calling object (the interface pointer):
 * member by id and wFlags (METHOD|PROPERTYGET reaches both kinds, PROPERTYGET alone never runs
 * a method, METHOD alone also reaches an argument-less get), arguments in reverse order
 * converted to the declared types, by value or by reference, [out,retval] into pVarResult.
 * A failing member gives DISP_E_EXCEPTION with EXCEPINFO filled from the error information
 * when pExcepInfo is given. See docs/automation.md for every code. */
VELM_COM_API HRESULT VelmDispatchInvoke(const VelmTypeDesc* type, void* object, DISPID id,
                                        WORD wFlags, DISPPARAMS* params, VARIANT* pVarResult,
                                        EXCEPINFO* pExcepInfo, UINT* puArgErr);

#endif
