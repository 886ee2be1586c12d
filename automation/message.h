// VELMMessage: a parsed message loaded from a file. So far it offers loading, saving, the
// subject, a content parameter, the date options and EnableMethodErrors; its other members
// answer E_NOTIMPL until the message object is complete.
#pragma once

#include "object.h"

#include <velm/automation.h>
#include <velm/result.h>

namespace velm::automation {

class Message final : public Object<Message, IVELMMessage> {
public:
    static constexpr const char* kTypeName = "IVELMMessage";
    static constexpr bool kErrorInfo = true;
    static constexpr const char* kProgId = "VOVIdIruz.VELMMessage.20";
    static const IID& MainIid() { return IID_IVELMMessage; }
    Message() = default;
    ~Message() override;

    HRESULT SaveMessage(BSTR bstrFilename, VARIANT_BOOL bOverwrite, SHORT* pReturnVal) override;
    HRESULT LoadMessage(BSTR bstrFilename, SHORT* pReturnVal) override;
    HRESULT GetContentParameter(BSTR bstrParamName, BSTR* pbstrParamValue,
                                SHORT* pReturnVal) override;
    HRESULT ShowViewDialog(LONG, BSTR, VIEWDLGOPTIONS, SHORT*) override { return E_NOTIMPL; }
    HRESULT get_SenderName(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_SenderAddress(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Authors(IVMailboxes**) override { return E_NOTIMPL; }
    HRESULT get_ReplyTo(IVMailboxes**) override { return E_NOTIMPL; }
    HRESULT get_To(IVMailboxes**) override { return E_NOTIMPL; }
    HRESULT get_CC(IVMailboxes**) override { return E_NOTIMPL; }
    HRESULT get_BCC(IVMailboxes**) override { return E_NOTIMPL; }
    HRESULT get_DATEOPTIONS(DATEOPTIONS* pOptions) override;
    HRESULT put_DATEOPTIONS(DATEOPTIONS newVal) override;
    HRESULT get_Date(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Subject(BSTR* pbstrSubject) override;
    HRESULT get_ContentType(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_ContentSubtype(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Encoding(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_HeaderFields(IVHeaderFields**) override { return E_NOTIMPL; }
    HRESULT get_PreferredTextualBodyFormat(BODYFORMAT*) override { return E_NOTIMPL; }
    HRESULT put_PreferredTextualBodyFormat(BODYFORMAT) override { return E_NOTIMPL; }
    HRESULT get_OtherPreferredTextualBodyFormat(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_OtherPreferredTextualBodyFormat(BSTR) override { return E_NOTIMPL; }
    HRESULT get_TextualBody(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_TextualBodyFormat(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_TextualBodyCharSet(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Attachments(IVMimeEntities**) override { return E_NOTIMPL; }
    HRESULT get_EncapsulatedMessages(IVMessages**) override { return E_NOTIMPL; }
    HRESULT get_MimeEntities(IVMimeEntities**) override { return E_NOTIMPL; }
    HRESULT get_EnableMethodErrors(VARIANT_BOOL* pbEnable) override;
    HRESULT put_EnableMethodErrors(VARIANT_BOOL newVal) override;

    // Clears the object and makes it present the parsed message behind handle, which it takes
    // over whatever the result: on failure the handle is destroyed and the object stays empty.
    int32_t Attach(EmlHandle* handle);

private:
    friend int32_t WrapParsedMessage(EmlHandle* handle, IVELMMessage** out);
    void Clear();
    HRESULT Report(int32_t result, SHORT* pReturnVal) const;

    EmlHandle* handle_ = nullptr; // the parsed message, once one is loaded
    int32_t enableMethodErrors_ = 0;
    int32_t dateOptions_ = 0;
};

// Wraps a parsed message (a kind-2 handle, such as one retrieved from a POP3 server) into a new
// VELMMessage, attached as LoadMessage attaches a loaded file. Takes ownership of parsed
// whatever the result (on failure it is destroyed). Checks in order:
//   out absent: -14;  parsed not a parsed message: -100;  no memory for the object: -1;
//   else the result of attaching. 1 with *out holding the caller's reference; null otherwise.
int32_t CreateMessageObject(EmlHandle* parsed, IVELMMessage** out);

} // namespace velm::automation
