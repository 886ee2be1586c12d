/* velm automation runtime: connection points, through which an object calls the event sinks
 * that its callers advise, and the class-information query that tells a caller which event
 * interface to implement.
 *
 * A source object is an IConnectionPointContainer with one IConnectionPoint per event
 * interface; Advise hands out a cookie that Unadvise takes back. EnumConnections and
 * EnumConnectionPoints hand out snapshots: the runtime's enumerators below copy what they are
 * given and hold their own references. */
#ifndef VELM_CONNECTION_H
#define VELM_CONNECTION_H

#include <velm/com.h>

typedef struct IConnectionPoint IConnectionPoint;
typedef struct IConnectionPointContainer IConnectionPointContainer;
typedef struct IEnumConnections IEnumConnections;
typedef struct IEnumConnectionPoints IEnumConnectionPoints;
typedef struct IProvideClassInfo IProvideClassInfo;
typedef struct IProvideClassInfo2 IProvideClassInfo2;

/* One advised sink and its cookie. */
typedef struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
} CONNECTDATA;

#define CONNECT_E_NOCONNECTION VELM_HR(0x80040200u)
#define CONNECT_E_ADVISELIMIT VELM_HR(0x80040201u)
#define CONNECT_E_CANNOTCONNECT VELM_HR(0x80040202u)

/* GetGUID kinds of IProvideClassInfo2. */
#define GUIDKIND_DEFAULT_SOURCE_DISP_IID 1

#define VELM_IENUMCONNECTIONS_OWN(I)                                                               \
    VELM_M(I, HRESULT, Next, ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched)              \
    VELM_M(I, HRESULT, Skip, ULONG cConnections)                                                   \
    VELM_M0(I, HRESULT, Reset)                                                                     \
    VELM_M(I, HRESULT, Clone, IEnumConnections** ppEnum)
#define VELM_IENUMCONNECTIONS_ALL(I) VELM_IUNKNOWN_ALL(I) VELM_IENUMCONNECTIONS_OWN(I)
VELM_INTERFACE(IEnumConnections, IUnknown, VELM_IUNKNOWN_ALL, VELM_IENUMCONNECTIONS_OWN)

#define VELM_ICONNECTIONPOINT_OWN(I)                                                               \
    VELM_M(I, HRESULT, GetConnectionInterface, IID* pIID)                                          \
    VELM_M(I, HRESULT, GetConnectionPointContainer, IConnectionPointContainer** ppCPC)             \
    VELM_M(I, HRESULT, Advise, IUnknown* pUnkSink, DWORD* pdwCookie)                               \
    VELM_M(I, HRESULT, Unadvise, DWORD dwCookie)                                                   \
    VELM_M(I, HRESULT, EnumConnections, IEnumConnections** ppEnum)
#define VELM_ICONNECTIONPOINT_ALL(I) VELM_IUNKNOWN_ALL(I) VELM_ICONNECTIONPOINT_OWN(I)
VELM_INTERFACE(IConnectionPoint, IUnknown, VELM_IUNKNOWN_ALL, VELM_ICONNECTIONPOINT_OWN)

#define VELM_IENUMCONNECTIONPOINTS_OWN(I)                                                          \
    VELM_M(I, HRESULT, Next, ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched)        \
    VELM_M(I, HRESULT, Skip, ULONG cConnections)                                                   \
    VELM_M0(I, HRESULT, Reset)                                                                     \
    VELM_M(I, HRESULT, Clone, IEnumConnectionPoints** ppEnum)
#define VELM_IENUMCONNECTIONPOINTS_ALL(I) VELM_IUNKNOWN_ALL(I) VELM_IENUMCONNECTIONPOINTS_OWN(I)
VELM_INTERFACE(IEnumConnectionPoints, IUnknown, VELM_IUNKNOWN_ALL, VELM_IENUMCONNECTIONPOINTS_OWN)

#define VELM_ICONNECTIONPOINTCONTAINER_OWN(I)                                                      \
    VELM_M(I, HRESULT, EnumConnectionPoints, IEnumConnectionPoints** ppEnum)                       \
    VELM_M(I, HRESULT, FindConnectionPoint, REFIID riid, IConnectionPoint** ppCP)
#define VELM_ICONNECTIONPOINTCONTAINER_ALL(I)                                                      \
    VELM_IUNKNOWN_ALL(I) VELM_ICONNECTIONPOINTCONTAINER_OWN(I)
VELM_INTERFACE(IConnectionPointContainer, IUnknown, VELM_IUNKNOWN_ALL,
               VELM_ICONNECTIONPOINTCONTAINER_OWN)

#define VELM_IPROVIDECLASSINFO_OWN(I) VELM_M(I, HRESULT, GetClassInfo, ITypeInfo** ppTI)
#define VELM_IPROVIDECLASSINFO_ALL(I) VELM_IUNKNOWN_ALL(I) VELM_IPROVIDECLASSINFO_OWN(I)
VELM_INTERFACE(IProvideClassInfo, IUnknown, VELM_IUNKNOWN_ALL, VELM_IPROVIDECLASSINFO_OWN)

#define VELM_IPROVIDECLASSINFO2_OWN(I) VELM_M(I, HRESULT, GetGUID, DWORD dwGuidKind, GUID* pGUID)
#define VELM_IPROVIDECLASSINFO2_ALL(I) VELM_IPROVIDECLASSINFO_ALL(I) VELM_IPROVIDECLASSINFO2_OWN(I)
VELM_INTERFACE(IProvideClassInfo2, IProvideClassInfo, VELM_IPROVIDECLASSINFO_ALL,
               VELM_IPROVIDECLASSINFO2_OWN)

VELM_DEFINE_GUID(IID_IProvideClassInfo, 0xB196B283, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00,
                 0x34, 0x1D, 0x07)
VELM_DEFINE_GUID(IID_IConnectionPointContainer, 0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA,
                 0x00, 0x34, 0x1D, 0x07)
VELM_DEFINE_GUID(IID_IEnumConnectionPoints, 0xB196B285, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA,
                 0x00, 0x34, 0x1D, 0x07)
VELM_DEFINE_GUID(IID_IConnectionPoint, 0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00,
                 0x34, 0x1D, 0x07)
VELM_DEFINE_GUID(IID_IEnumConnections, 0xB196B287, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00,
                 0x34, 0x1D, 0x07)
VELM_DEFINE_GUID(IID_IProvideClassInfo2, 0xA6BC3AC0, 0xDBAA, 0x11CE, 0x9D, 0xE3, 0x00, 0xAA, 0x00,
                 0x4B, 0xB8, 0x51)

/* Enumerators over a copy of count items (each pUnk or point gets a reference of the
 * enumerator's own; null items are copied as null). Next copies min(n, left) items, each with
 * a reference for the caller, and gives S_FALSE when fewer than n were left; an absent array,
 * or n other than 1 without pcFetched: E_POINTER. Skip past the end stops at the end with
 * S_FALSE. Clone shares the items at the same position. E_OUTOFMEMORY when memory runs out. */
VELM_COM_API HRESULT VelmCreateEnumConnections(const CONNECTDATA* items, ULONG count,
                                               IEnumConnections** out);
VELM_COM_API HRESULT VelmCreateEnumConnectionPoints(IConnectionPoint* const* items, ULONG count,
                                                    IEnumConnectionPoints** out);

#endif
