// VMimeEntity: one MIME entity of a parsed message (an attachment, an entity of the message or
// a part of another entity). It owns its engine handle (kind 3), which shares the parsed text
// with the message it came from, so it keeps working after that message is released.
//
// Members in slot order and what they call:
//   GetContentParameter      EmlEntityGetContentParameter
//   GetDispositionParameter  EmlEntityGetDispositionParameter (the filename as written)
//   GetDecodedBody           EmlEntityGetDecodedBody, as a VT_ARRAY | VT_UI1 VARIANT
//   SaveToFile               EmlEntitySaveToFile
//   ShowViewDialog           EmlShowViewDialog
//   MimeEntities, HeaderFields   the collections filled when the entity is built
//   ContentType, ContentSubtype, Description, Encoding, DispositionType, ContentID
//                            the EmlEntityGet... query of that name
//   CharSet                  the "charset" content parameter
//   Filename                 the "filename" disposition parameter
//   RawBody                  EmlEntityGetRawBody
//   EnableMethodErrors       the method-error flag
#pragma once

#include "collection.h"
#include "object.h"

#include <velm/automation.h>
#include <velm/com_ptr.h>
#include <velm/result.h>

namespace velm::automation {

class MimeEntity final : public Object<MimeEntity, IVMimeEntity> {
public:
    static constexpr const char* kTypeName = "IVMimeEntity";
    static constexpr bool kErrorInfo = true;
    static const IID& MainIid() { return IID_IVMimeEntity; }
    MimeEntity();
    ~MimeEntity() override;

    HRESULT GetContentParameter(BSTR bstrParamName, BSTR* pbstrParamValue,
                                SHORT* pReturnVal) override;
    HRESULT GetDispositionParameter(BSTR bstrParamName, BSTR* pbstrParamValue,
                                    SHORT* pReturnVal) override;
    HRESULT GetDecodedBody(VARIANT* pVar, SHORT* pReturnVal) override;
    HRESULT SaveToFile(BSTR bstrFilename, VARIANT_BOOL bOverwrite, SHORT* pReturnVal) override;
    HRESULT ShowViewDialog(LONG hWndParent, BSTR bstrCaption, VIEWDLGOPTIONS Options,
                           SHORT* pReturnVal) override;
    HRESULT get_MimeEntities(IVMimeEntities** ppMimeEntities) override;
    HRESULT get_HeaderFields(IVHeaderFields** ppHeaderFields) override;
    HRESULT get_ContentType(BSTR* out) override;
    HRESULT get_ContentSubtype(BSTR* out) override;
    HRESULT get_Description(BSTR* out) override;
    HRESULT get_Encoding(BSTR* out) override;
    HRESULT get_DispositionType(BSTR* out) override;
    HRESULT get_ContentID(BSTR* out) override;
    HRESULT get_CharSet(BSTR* out) override;
    HRESULT get_Filename(BSTR* out) override;
    HRESULT get_RawBody(BSTR* out) override;
    HRESULT get_EnableMethodErrors(VARIANT_BOOL* pbEnable) override;
    HRESULT put_EnableMethodErrors(VARIANT_BOOL newVal) override;

    // For the tree builder: the handle (taken over), and the collections it fills.
    void TakeHandle(EmlHandle* handle);
    EmlHandle* Handle() const { return handle_; }
    HeaderFieldCollection* Fields() const { return fields_.get(); }
    MimeEntityCollection* Children() const { return children_.get(); }

private:
    HRESULT Report(int32_t result, SHORT* pReturnVal) const;
    HRESULT Text(int32_t (*query)(EmlHandle*, char*, int32_t*), BSTR* out) const;

    EmlHandle* handle_ = nullptr;
    int32_t enableMethodErrors_ = 0;
    com::ComPtr<HeaderFieldCollection> fields_;
    com::ComPtr<MimeEntityCollection> children_;
};

} // namespace velm::automation
