/*
 * Puts a COM face on one engine handle. The methods pass an engine code through Report, which
 * fills pReturnVal and turns a failure into an error HRESULT only when enableMethodErrors_ is
 * above 0. The text properties go through Text or ParameterProperty instead and return an HRESULT
 * directly. The constructor makes both collections, but the handle arrives later through
 * TakeHandle; until then the methods report EML_ERROR_FAILED and the properties that depend on the
 * handle return E_FAIL.
 */
#include "entity.h"
#include "frame.h"

#include <velm/dialogs.h>
#include <velm/query.h>

#include <cstring>
#include <string>

namespace velm::automation {

// A constructor cannot return a failure, so a collection that cannot be created leaves its pointer
// null, and get_HeaderFields or get_MimeEntities answers E_FAIL for it later.
MimeEntity::MimeEntity() {
    HeaderFieldCollection* fields = nullptr;
    if (SUCCEEDED(HeaderFieldCollection::CreateObject(&fields)))
        fields_ = com::ComPtr<HeaderFieldCollection>(fields);
    MimeEntityCollection* children = nullptr;
    if (SUCCEEDED(MimeEntityCollection::CreateObject(&children)))
        children_ = com::ComPtr<MimeEntityCollection>(children);
}

MimeEntity::~MimeEntity() {
    if (handle_) EmlHandleDestroy(&handle_);
}

// Ownership passes to the entity with this call. The handle held before is destroyed first, so the
// argument must not be that same handle.
void MimeEntity::TakeHandle(EmlHandle* handle) {
    if (handle_) EmlHandleDestroy(&handle_);
    handle_ = handle;
}

// The null last argument means there is no fallback ProgID: if the class has none registered, the
// error object is left without a source.
HRESULT MimeEntity::Report(int32_t result, SHORT* pReturnVal) const {
    return ReportResult(enableMethodErrors_, result, pReturnVal, CLSID_VMimeEntity,
                        IID_IVMimeEntity, nullptr);
}

// Binds query to handle_, so that ReadEngineText deals only with a buffer and a size. The output
// is cleared before the handle is checked, so E_FAIL leaves no stale pointer behind.
HRESULT MimeEntity::Text(int32_t (*query)(EmlHandle*, char*, int32_t*), BSTR* out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!handle_) return E_FAIL;
    return ReadEngineText([&](char* buffer, int32_t* size) { return query(handle_, buffer, size); },
                          out);
}

namespace {

using ParameterQuery = int32_t (*)(EmlHandle*, const char*, char*, int32_t*);

// The Get...Parameter methods: out cleared first; no handle fails, no place to put the value
// succeeds with nothing read.
int32_t ReadParameter(ParameterQuery query, EmlHandle* handle, BSTR bstrName, BSTR* out) {
    if (out) *out = nullptr;
    if (!handle) return EML_ERROR_FAILED;
    if (!out) return EML_SUCCESS;
    std::optional<std::string> name;
    if (!ToAnsi(bstrName, name)) return EML_ERROR_ALLOC_MEMORY_FAILED;
    return ReadEngineTextResult(
        [&](char* buffer, int32_t* size) {
            // ToAnsi leaves name without a value for a null or empty BSTR, so the engine then gets
            // nullptr and not an empty string.
            return query(handle, name ? name->c_str() : nullptr, buffer, size);
        },
        out);
}

// The property counterpart of ReadParameter. The name is a constant, so nothing needs converting,
// and a null out is E_POINTER here where ReadParameter counts it as success.
HRESULT ParameterProperty(ParameterQuery query, EmlHandle* handle, const char* name, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!handle) return E_FAIL;
    return ReadEngineText(
        [&](char* buffer, int32_t* size) { return query(handle, name, buffer, size); }, out);
}

} // namespace

HRESULT MimeEntity::GetContentParameter(BSTR bstrParamName, BSTR* pbstrParamValue,
                                        SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    return Report(
        ReadParameter(EmlEntityGetContentParameter, handle_, bstrParamName, pbstrParamValue),
        pReturnVal);
}

HRESULT MimeEntity::GetDispositionParameter(BSTR bstrParamName, BSTR* pbstrParamValue,
                                            SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    return Report(
        ReadParameter(EmlEntityGetDispositionParameter, handle_, bstrParamName, pbstrParamValue),
        pReturnVal);
}

// Calls the engine twice, first with a null buffer to learn the size, then to fill bytes, and
// copies the result into a SAFEARRAY. pVar is written only once everything else has succeeded, so
// a reported failure leaves it as the caller passed it.
HRESULT MimeEntity::GetDecodedBody(VARIANT* pVar, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    if (!handle_) return Report(EML_ERROR_FAILED, pReturnVal);
    if (!pVar) return Report(EML_SUCCESS, pReturnVal);
    int32_t size = 0;
    int32_t rc = EmlEntityGetDecodedBody(handle_, nullptr, &size);
    if (rc < 1) return Report(rc, pReturnVal);
    std::string bytes;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    }
    // An empty body is a success: the second query and the copy are skipped, and the caller gets
    // an array with no elements.
    if (size > 0) {
        int32_t length = size;
        rc = EmlEntityGetDecodedBody(handle_, bytes.data(), &length);
        if (rc < 1) return Report(rc, pReturnVal);
        // The array is created with the size announced by the first call, so a second call that
        // delivers a different length counts as a failure.
        if (length != size) return Report(EML_ERROR_FAILED, pReturnVal);
    }
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
    if (!array) return Report(EML_ERROR_FAILED, pReturnVal);
    // One copy of the bytes under the array's lock instead of one store per element.
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        // pVar does not hold the array yet, so nobody else would free it.
        SafeArrayDestroy(array);
        return Report(EML_ERROR_FAILED, pReturnVal);
    }
    if (size > 0) std::memcpy(data, bytes.data(), static_cast<size_t>(size));
    SafeArrayUnaccessData(array);
    VariantInit(pVar); // the caller's previous content is overwritten, not cleared
    pVar->vt = VT_ARRAY | VT_UI1;
    pVar->parray = array;
    return Report(EML_SUCCESS, pReturnVal);
}

HRESULT MimeEntity::SaveToFile(BSTR bstrFilename, VARIANT_BOOL bOverwrite, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    if (!handle_) return Report(EML_ERROR_FAILED, pReturnVal);
    std::optional<std::string> path;
    if (!ToAnsi(bstrFilename, path)) return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    // A non-zero low word counts as true, so both VARIANT_TRUE (-1, which is 0xFFFF in 16 bits)
    // and a plain 1 reach the engine as 1.
    return Report(EmlEntitySaveToFile(handle_, path ? path->c_str() : nullptr,
                                      (bOverwrite & 0xFFFF) != 0 ? 1 : 0),
                  pReturnVal);
}

HRESULT MimeEntity::ShowViewDialog(LONG hWndParent, BSTR bstrCaption, VIEWDLGOPTIONS Options,
                                   SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    if (!handle_) return Report(EML_ERROR_FAILED, pReturnVal);
    std::optional<std::string> caption;
    if (!ToAnsi(bstrCaption, caption)) return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    return Report(EmlShowViewDialog(handle_, WindowId(hWndParent),
                                    caption ? caption->c_str() : nullptr, Options),
                  pReturnVal);
}

HRESULT MimeEntity::get_MimeEntities(IVMimeEntities** out) {
    VELM_CHECK_THREAD();
    if (!out) return E_POINTER;
    *out = nullptr;
    // The collection can exist before the handle does. Asking for both keeps an entity that has no
    // handle yet from passing for one without parts.
    if (!handle_ || !children_) return E_FAIL;
    *out = children_.get();
    (*out)->AddRef();
    return S_OK;
}

HRESULT MimeEntity::get_HeaderFields(IVHeaderFields** out) {
    VELM_CHECK_THREAD();
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!handle_ || !fields_) return E_FAIL;
    *out = fields_.get();
    (*out)->AddRef();
    return S_OK;
}

HRESULT MimeEntity::get_ContentType(BSTR* out) {
    VELM_CHECK_THREAD();
    return Text(EmlEntityGetContentType, out);
}

HRESULT MimeEntity::get_ContentSubtype(BSTR* out) {
    VELM_CHECK_THREAD();
    return Text(EmlEntityGetContentSubtype, out);
}

HRESULT MimeEntity::get_Description(BSTR* out) {
    VELM_CHECK_THREAD();
    return Text(EmlEntityGetDescription, out);
}

HRESULT MimeEntity::get_Encoding(BSTR* out) {
    VELM_CHECK_THREAD();
    return Text(EmlEntityGetEncoding, out);
}

HRESULT MimeEntity::get_DispositionType(BSTR* out) {
    VELM_CHECK_THREAD();
    return Text(EmlEntityGetDispositionType, out);
}

HRESULT MimeEntity::get_ContentID(BSTR* out) {
    VELM_CHECK_THREAD();
    return Text(EmlEntityGetContentId, out);
}

HRESULT MimeEntity::get_CharSet(BSTR* out) {
    VELM_CHECK_THREAD();
    return ParameterProperty(EmlEntityGetContentParameter, handle_, "charset", out);
}

HRESULT MimeEntity::get_Filename(BSTR* out) {
    VELM_CHECK_THREAD();
    return ParameterProperty(EmlEntityGetDispositionParameter, handle_, "filename", out);
}

HRESULT MimeEntity::get_RawBody(BSTR* out) {
    VELM_CHECK_THREAD();
    return Text(EmlEntityGetRawBody, out);
}

HRESULT MimeEntity::get_EnableMethodErrors(VARIANT_BOOL* pbEnable) {
    VELM_CHECK_THREAD();
    if (!pbEnable) return E_POINTER;
    *pbEnable = FlagAsBool(enableMethodErrors_);
    return S_OK;
}

HRESULT MimeEntity::put_EnableMethodErrors(VARIANT_BOOL newVal) {
    VELM_CHECK_THREAD();
    // Takes effect with the next Report. The text properties do not consult this flag and return
    // their failures whatever it holds.
    enableMethodErrors_ = BoolAsFlag(newVal);
    return S_OK;
}

} // namespace velm::automation
