#include "message.h"
#include "frame.h"

#include <velm/message_file.h>
#include <velm/query.h>

namespace velm::automation {

Message::~Message() {
    if (handle_) EmlHandleDestroy(&handle_);
}

void Message::Clear() {
    if (handle_) EmlHandleDestroy(&handle_);
    dateOptions_ = 0;
}

int32_t Message::Attach(EmlHandle* handle) {
    Clear();
    handle_ = handle;
    return EML_SUCCESS;
}

int32_t CreateMessageObject(EmlHandle* parsed, IVELMMessage** out) {
    if (!out) {
        EmlHandleDestroy(&parsed);
        return EML_ERROR_INVALID_PARAMETER;
    }
    *out = nullptr;
    if (EmlHandleKind(parsed) != EML_HANDLE_PARSED_MESSAGE) {
        EmlHandleDestroy(&parsed);
        return EML_ERROR_INVALID_HANDLE;
    }
    Message* message = nullptr;
    if (FAILED(Message::CreateObject(&message))) {
        EmlHandleDestroy(&parsed);
        return EML_ERROR_ALLOC_MEMORY_FAILED;
    }
    const int32_t rc = message->Attach(parsed);
    if (rc < 1) {
        message->Release();
        return rc;
    }
    *out = message;
    return EML_SUCCESS;
}

HRESULT Message::Report(int32_t result, SHORT* pReturnVal) const {
    return ReportResult(enableMethodErrors_, result, pReturnVal, CLSID_VELMMessage,
                        IID_IVELMMessage, kProgId);
}

HRESULT Message::LoadMessage(BSTR bstrFilename, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    std::optional<std::string> path;
    if (!ToAnsi(bstrFilename, path)) return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    EmlHandle* loaded = nullptr;
    const int32_t rc = EmlMsgLoad(&loaded, path ? path->c_str() : nullptr);
    if (rc >= 1) return Report(Attach(loaded), pReturnVal);
    return Report(rc, pReturnVal);
}

HRESULT Message::SaveMessage(BSTR bstrFilename, VARIANT_BOOL bOverwrite, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    if (!handle_) return Report(EML_ERROR_FAILED, pReturnVal);
    std::optional<std::string> path;
    if (!ToAnsi(bstrFilename, path)) return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    return Report(EmlMsgSave(handle_, path ? path->c_str() : nullptr, bOverwrite ? 1 : 0),
                  pReturnVal);
}

HRESULT Message::GetContentParameter(BSTR bstrParamName, BSTR* pbstrParamValue, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    if (pbstrParamValue) *pbstrParamValue = nullptr;
    if (!handle_) return Report(EML_ERROR_FAILED, pReturnVal);
    if (!pbstrParamValue) return Report(EML_ERROR_INVALID_PARAMETER, pReturnVal);
    std::optional<std::string> name;
    if (!ToAnsi(bstrParamName, name)) return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    int32_t failure = 1;
    const HRESULT hr = ReadEngineText(
        [&](char* buffer, int32_t* size) {
            const int32_t rc =
                EmlEntityGetContentParameter(handle_, name ? name->c_str() : nullptr, buffer, size);
            if (rc < 1) failure = rc;
            return rc;
        },
        pbstrParamValue);
    if (failure < 1) return Report(failure, pReturnVal);
    if (FAILED(hr)) return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    return Report(EML_SUCCESS, pReturnVal);
}

HRESULT Message::get_Subject(BSTR* pbstrSubject) {
    VELM_CHECK_THREAD();
    if (!pbstrSubject) return E_POINTER;
    *pbstrSubject = nullptr;
    if (!handle_) return E_FAIL;
    return ReadEngineText(
        [&](char* buffer, int32_t* size) { return EmlMsgGetSubject(handle_, buffer, size); },
        pbstrSubject);
}

HRESULT Message::get_DATEOPTIONS(DATEOPTIONS* pOptions) {
    VELM_CHECK_THREAD();
    if (!pOptions) return E_POINTER;
    *pOptions = dateOptions_;
    return S_OK;
}

HRESULT Message::put_DATEOPTIONS(DATEOPTIONS newVal) {
    VELM_CHECK_THREAD();
    dateOptions_ = newVal;
    return S_OK;
}

HRESULT Message::get_EnableMethodErrors(VARIANT_BOOL* pbEnable) {
    VELM_CHECK_THREAD();
    if (!pbEnable) return E_POINTER;
    *pbEnable = FlagAsBool(enableMethodErrors_);
    return S_OK;
}

HRESULT Message::put_EnableMethodErrors(VARIANT_BOOL newVal) {
    VELM_CHECK_THREAD();
    enableMethodErrors_ = BoolAsFlag(newVal);
    return S_OK;
}

} // namespace velm::automation
