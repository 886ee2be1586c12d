#include "handle.h"

VELM_API int32_t EmlHandleKind(const EmlHandle* handle) {
    return handle ? handle->kind : EML_ERROR_INVALID_HANDLE;
}

VELM_API int32_t EmlHandleDestroy(EmlHandle** handle) {
    if (handle == nullptr) return EML_ERROR_INVALID_PARAMETER;
    if (*handle == nullptr) return EML_ERROR_INVALID_HANDLE;
    // The handle owns its object; deleting it destroys the object of any kind.
    std::unique_ptr<EmlHandle> owned(*handle);
    *handle = nullptr;
    return EML_SUCCESS;
}
