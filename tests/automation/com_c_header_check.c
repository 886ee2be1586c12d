/* Compiled as C: the runtime's header declares C vtables and links against libvelm_com.so. */
#include <velm/automation.h>
#include <velm/automation_constants.h>
#include <velm/com.h>
#include <velm/connection.h>

#include <stdio.h>

int main(void) {
    OLECHAR text[] = {'h', 'i', 0};
    BSTR b = SysAllocString(text);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = b;
    VARIANT n;
    VariantInit(&n);
    /* "hi" is no number, so the conversion must fail and leave the source string whole, which the
       length check then confirms. */
    if (VariantChangeType(&n, &v, 0, VT_I4) != DISP_E_TYPEMISMATCH) return 1;
    if (SysStringLen(v.bstrVal) != 2) return 1;
    /* Frees b through the variant that owns it, so b must not be freed again. */
    VariantClear(&v);
    ICreateErrorInfo* create = NULL;
    if (CreateErrorInfo(&create) != S_OK) return 1;
    IErrorInfo* info = NULL;
    if (create->lpVtbl->QueryInterface(create, &IID_IErrorInfo, (void**)&info) != S_OK) return 1;
    create->lpVtbl->Release(create);
    /* The slot takes its own reference, so the object outlives the release that follows and
       GetErrorInfo can hand it back. */
    SetErrorInfo(0, info);
    info->lpVtbl->Release(info);
    if (GetErrorInfo(0, &info) != S_OK) return 1;
    info->lpVtbl->Release(info);
    /* An empty snapshot of connections: nothing to fetch. */
    IEnumConnections* connections = NULL;
    CONNECTDATA data;
    /* Starts nonzero so that the 0 checked below must come from Next. */
    ULONG fetched = 7;
    if (VelmCreateEnumConnections(NULL, 0, &connections) != S_OK) return 1;
    if (connections->lpVtbl->Next(connections, 1, &data, &fetched) != S_FALSE || fetched != 0)
        return 1;
    connections->lpVtbl->Release(connections);
    if (EML_ERROR_FAILED != 20005 || IID_IVELMMessage.Data1 != 0x6F2A4106u) return 1;
    puts("ok");
    return 0;
}
