// VELMMessage: a parsed message, loaded from a file, retrieved from a POP3 server or
// encapsulated in another message, with the read-only tree built when it is attached.
//
// Members in slot order and what they call:
//   SaveMessage              EmlMsgSave
//   LoadMessage              clears the object, EmlMsgLoad, then attaches the handle
//   GetContentParameter      EmlEntityGetContentParameter on the message's header
//   ShowViewDialog           EmlShowViewDialog
//   SenderName, SenderAddress    mailbox 0 of the Sender field
//   Authors, ReplyTo, To, CC, BCC, HeaderFields, Attachments, EncapsulatedMessages,
//   MimeEntities             the collections filled when the message is attached
//   DATEOPTIONS              stored; read by Date (EmlMsgGetDate)
//   Subject                  EmlMsgGetSubject
//   ContentType, ContentSubtype, Encoding   EmlEntityGet... on the message's header
//   PreferredTextualBodyFormat, OtherPreferredTextualBodyFormat   stored; read by
//   TextualBody, TextualBodyFormat, TextualBodyCharSet   EmlMsgGetTextualBody...
//   EnableMethodErrors       the method-error flag
#pragma once

#include "collection.h"
#include "object.h"

#include <velm/automation.h>
#include <velm/body_format.h>
#include <velm/com_ptr.h>
#include <velm/result.h>

#include <optional>
#include <string>

namespace velm::automation {

class Message final : public Object<Message, IVELMMessage> {
public:
    static constexpr const char* kTypeName = "IVELMMessage";
    static constexpr bool kErrorInfo = true;
    static constexpr const char* kProgId = "VOVIdIruz.VELMMessage.20";
    static const IID& MainIid() { return IID_IVELMMessage; }
    Message();
    ~Message() override;

    HRESULT SaveMessage(BSTR bstrFilename, VARIANT_BOOL bOverwrite, SHORT* pReturnVal) override;
    HRESULT LoadMessage(BSTR bstrFilename, SHORT* pReturnVal) override;
    HRESULT GetContentParameter(BSTR bstrParamName, BSTR* pbstrParamValue,
                                SHORT* pReturnVal) override;
    HRESULT ShowViewDialog(LONG hWndParent, BSTR bstrCaption, VIEWDLGOPTIONS Options,
                           SHORT* pReturnVal) override;
    HRESULT get_SenderName(BSTR* pbstrName) override;
    HRESULT get_SenderAddress(BSTR* pbstrAddress) override;
    HRESULT get_Authors(IVMailboxes** out) override;
    HRESULT get_ReplyTo(IVMailboxes** out) override;
    HRESULT get_To(IVMailboxes** out) override;
    HRESULT get_CC(IVMailboxes** out) override;
    HRESULT get_BCC(IVMailboxes** out) override;
    HRESULT get_DATEOPTIONS(DATEOPTIONS* pOptions) override;
    HRESULT put_DATEOPTIONS(DATEOPTIONS newVal) override;
    HRESULT get_Date(BSTR* pbstrDate) override;
    HRESULT get_Subject(BSTR* pbstrSubject) override;
    HRESULT get_ContentType(BSTR* out) override;
    HRESULT get_ContentSubtype(BSTR* out) override;
    HRESULT get_Encoding(BSTR* out) override;
    HRESULT get_HeaderFields(IVHeaderFields** out) override;
    HRESULT get_PreferredTextualBodyFormat(BODYFORMAT* pPreferredFormat) override;
    HRESULT put_PreferredTextualBodyFormat(BODYFORMAT newVal) override;
    HRESULT get_OtherPreferredTextualBodyFormat(BSTR* pbstrPreferredFormat) override;
    HRESULT put_OtherPreferredTextualBodyFormat(BSTR newVal) override;
    HRESULT get_TextualBody(BSTR* pbstrBody) override;
    HRESULT get_TextualBodyFormat(BSTR* pbstrFormat) override;
    HRESULT get_TextualBodyCharSet(BSTR* pbstrCharSet) override;
    HRESULT get_Attachments(IVMimeEntities** out) override;
    HRESULT get_EncapsulatedMessages(IVMessages** out) override;
    HRESULT get_MimeEntities(IVMimeEntities** out) override;
    HRESULT get_EnableMethodErrors(VARIANT_BOOL* pbEnable) override;
    HRESULT put_EnableMethodErrors(VARIANT_BOOL newVal) override;

    // Clears the object and makes it present the parsed message behind handle, building its
    // whole tree; it takes the handle over whatever the result: on failure the handle is
    // destroyed, every collection is empty and the result is the first failure.
    int32_t Attach(EmlHandle* handle);

    // For the tree builder: the object cleared with handle stored, and the collections it
    // fills. Mailboxes(i) for i 0..4 are Authors, ReplyTo, To, CC, BCC.
    void Reset(EmlHandle* handle);
    EmlHandle* Handle() const { return handle_; }
    MailboxCollection* Mailboxes(int i) const { return mailboxes_[i].get(); }
    HeaderFieldCollection* Fields() const { return fields_.get(); }
    MimeEntityCollection* Attachments() const { return attachments_.get(); }
    MessageCollection* Encapsulated() const { return encapsulated_.get(); }
    MimeEntityCollection* Entities() const { return entities_.get(); }
    // Whether every collection was made with the object.
    bool Complete() const;

private:
    HRESULT Report(int32_t result, SHORT* pReturnVal) const;
    HRESULT Text(int32_t (*query)(EmlHandle*, char*, int32_t*), BSTR* out) const;
    HRESULT BodyText(int32_t (*query)(EmlHandle*, char*, int32_t*, int32_t, const char*),
                     BSTR* out) const;
    HRESULT SenderText(bool address, BSTR* out) const;
    template <class C, class I> HRESULT Share(const com::ComPtr<C>& collection, I** out);

    EmlHandle* handle_ = nullptr; // the parsed message, once one is attached
    int32_t enableMethodErrors_ = 0;
    int32_t dateOptions_ = 0;
    int32_t preferredFormat_ = FORMAT_PLAIN;
    std::optional<std::string> otherFormat_;
    com::ComPtr<MailboxCollection> mailboxes_[5];
    com::ComPtr<HeaderFieldCollection> fields_;
    com::ComPtr<MimeEntityCollection> attachments_;
    com::ComPtr<MessageCollection> encapsulated_;
    com::ComPtr<MimeEntityCollection> entities_;
};

// Wraps a parsed message (a kind-2 handle, such as one retrieved from a POP3 server) into a new
// VELMMessage, attached as LoadMessage attaches a loaded file. Takes ownership of parsed
// whatever the result (on failure it is destroyed). Checks in order:
//   out absent: -14;  parsed not a parsed message: -100;  no memory for the object: -1;
//   else the result of attaching. 1 with *out holding the caller's reference; null otherwise.
int32_t CreateMessageObject(EmlHandle* parsed, IVELMMessage** out);

} // namespace velm::automation
