#include "handle.h"

VELM_API int32_t EmlHandleKind(const EmlHandle* handle) {
    const int32_t kind = velm::HandleKindOf(handle);
    return kind != 0 ? kind : EML_ERROR_INVALID_HANDLE;
}

VELM_API int32_t EmlHandleDestroy(EmlHandle** handle) {
    if (handle == nullptr) return EML_ERROR_INVALID_PARAMETER;
    if (velm::HandleKindOf(*handle) == 0) return EML_ERROR_INVALID_HANDLE;
    // The handle owns its object; deleting it destroys the object of any kind.
    std::unique_ptr<EmlHandle> owned(*handle);
    *handle = nullptr;
    return EML_SUCCESS;
}
