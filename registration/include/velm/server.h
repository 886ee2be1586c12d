/* velm: the in-process server entry points that libvelm.so exports for the automation
 * runtime, which finds them with dlsym after loading the library named by InprocServer32.
 *
 * DllGetClassObject(clsid, riid, ppv): ppv absent: E_POINTER; *ppv = NULL; a class without a
 *   class object (only VELMSmtp, VELMPop3 and VELMMessage have one): CLASS_E_CLASSNOTAVAILABLE;
 *   else the cached class object's answer for riid.
 * DllCanUnloadNow(): S_OK when no object, no client reference to a class object and no server
 *   lock is left, else S_FALSE.
 * DllRegisterServer(): registers the three classes, their component categories and the type
 *   library in the registry stand-in (docs/automation.md); the first failure stops it and is
 *   returned, with error information saying why.
 * DllUnregisterServer(): removes what registration wrote; always S_OK.
 * VelmGetTypeLibrary(): the type library's tables, which LoadTypeLib reads from this file. */
#ifndef VELM_SERVER_H
#define VELM_SERVER_H

#include <velm/com.h>
#include <velm/result.h>
#include <velm/typelib.h>

// clang-format off
VELM_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
VELM_API HRESULT DllCanUnloadNow(void);
VELM_API HRESULT DllRegisterServer(void);
VELM_API HRESULT DllUnregisterServer(void);
VELM_API const VelmTypeLibDesc* VelmGetTypeLibrary(void);
// clang-format on

#endif
