// VELMSmtp: composes a message and sends it. The properties hold the server settings, the
// credentials and the simple parts of the message; the Add... methods fill the composed
// message behind the object, created on first use; the methods connect, log in, send, save and
// show the compose dialog. The object is the source of SendingStatus.
//
// While a message is sent, or the compose dialog runs, a sink's call that would use, release or
// replace the client or the message (Connect, Disconnect, Login, SendCommand,
// GetLastServerResponse, SendMessage, ShowSendDialog, SaveMessage, the Add... methods,
// ClearMessageContents) is refused with EML_ERROR_FAILED and changes nothing; properties and the
// pending group stay free to use.
#pragma once

#include "events.h"
#include "secret.h"

#include <velm/automation.h>
#include <velm/client.h>
#include <velm/message.h>
#include <velm/result.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velm::automation {

class Smtp final : public EventSourceObject<Smtp, IVELMSmtp> {
public:
    static constexpr const char* kTypeName = "IVELMSmtp";
    static constexpr const char* kClassName = "VELMSmtp";
    static constexpr bool kErrorInfo = true;
    static constexpr const char* kProgId = "VOVIdIruz.VELMSmtp.20";
    static const IID& MainIid() { return IID_IVELMSmtp; }
    static const IID& EventIid() { return DIID__IVELMSmtpEvents; }
    Smtp() = default;
    ~Smtp() override;

    HRESULT Connect(SHORT* pReturnVal) override;
    HRESULT Disconnect(SHORT* pReturnVal) override;
    HRESULT Login(SHORT* pReturnVal) override;
    HRESULT SendCommand(BSTR bstrCommand, SHORT* pReturnVal) override;
    HRESULT GetLastServerResponse(BSTR* pbstrResponse, LONG nMaxCount, SHORT* pReturnVal) override;
    HRESULT SendMessage(SHORT* pReturnVal) override;
    HRESULT ShowSendDialog(LONG hWndParent, BSTR bstrCaption, COMPDLGOPTIONS Options,
                           SHORT* pReturnVal) override;
    HRESULT AddAuthor(BSTR bstrName, BSTR bstrAddress, SHORT* pReturnVal) override;
    HRESULT AddReplyTo(BSTR bstrName, BSTR bstrAddress, SHORT* pReturnVal) override;
    HRESULT AddRecipient(BSTR bstrName, BSTR bstrAddress, RECIPIENTTYPE RcptType,
                         SHORT* pReturnVal) override;
    HRESULT AddHeader(BSTR bstrFieldName, BSTR bstrFieldBody, SHORT* pReturnVal) override;
    HRESULT AddAttachment(BSTR bstrPath, ATTACHENCODING Encoding, BSTR bstrDisplayName,
                          BSTR bstrDescription, SHORT* pReturnVal) override;
    HRESULT AddEncapsulatedMessage(BSTR bstrFilename, SHORT* pReturnVal) override;
    HRESULT AddMimeEntity(BSTR bstrEntityBody, BODYFORMAT Format, BSTR bstrOtherFormat,
                          BSTR bstrCharSet, ENTITYENCODING Encoding, BSTR bstrDisplayName,
                          BSTR bstrDescription, VARIANT_BOOL bAlternative,
                          SHORT* pReturnVal) override;
    HRESULT AddMimeEntityHeader(LONG nIndex, BSTR bstrFieldName, BSTR bstrFieldBody,
                                SHORT* pReturnVal) override;
    HRESULT ClearMessageContents(MSGCLEAROPTIONS Options, SHORT* pReturnVal) override;
    HRESULT SetGroupName(BSTR bstrGroupName, SHORT* pReturnVal) override;
    HRESULT AddToGroup(BSTR bstrName, BSTR bstrAddress, SHORT* pReturnVal) override;
    HRESULT ResetGroup(SHORT* pReturnVal) override;
    HRESULT AddReplyToGroup(VARIANT_BOOL bDisclose, SHORT* pReturnVal) override;
    HRESULT AddRecipientsGroup(RECIPIENTTYPE Type, VARIANT_BOOL bDisclose,
                               SHORT* pReturnVal) override;
    HRESULT SaveMessage(BSTR bstrFilename, VARIANT_BOOL bOverwrite, SHORT* pReturnVal) override;
    HRESULT get_ServerAddress(BSTR* out) override;
    HRESULT put_ServerAddress(BSTR newVal) override;
    HRESULT get_ServerPort(LONG* out) override;
    HRESULT put_ServerPort(LONG newVal) override;
    HRESULT get_Timeout(LONG* out) override;
    HRESULT put_Timeout(LONG newVal) override;
    HRESULT get_UserName(BSTR* out) override;
    HRESULT put_UserName(BSTR newVal) override;
    HRESULT get_Password(BSTR* out) override;
    HRESULT put_Password(BSTR newVal) override;
    HRESULT get_SenderName(BSTR* out) override;
    HRESULT put_SenderName(BSTR newVal) override;
    HRESULT get_SenderAddress(BSTR* out) override;
    HRESULT put_SenderAddress(BSTR newVal) override;
    HRESULT get_Subject(BSTR* out) override;
    HRESULT put_Subject(BSTR newVal) override;
    HRESULT get_TextualBody(BSTR* out) override;
    HRESULT put_TextualBody(BSTR newVal) override;
    HRESULT get_TextualBodyFormat(BODYFORMAT* out) override;
    HRESULT put_TextualBodyFormat(BODYFORMAT newVal) override;
    HRESULT get_OtherTextualBodyFormat(BSTR* out) override;
    HRESULT put_OtherTextualBodyFormat(BSTR newVal) override;
    HRESULT get_TextualBodyCharSet(BSTR* out) override;
    HRESULT put_TextualBodyCharSet(BSTR newVal) override;
    HRESULT get_TextualBodyEncoding(BODYENCODING* out) override;
    HRESULT put_TextualBodyEncoding(BODYENCODING newVal) override;
    HRESULT get_EnableMethodErrors(VARIANT_BOOL* out) override;
    HRESULT put_EnableMethodErrors(VARIANT_BOOL newVal) override;

private:
    using Mailbox = std::pair<std::optional<std::string>, std::optional<std::string>>;

    HRESULT Report(int32_t result, SHORT* pReturnVal) const;
    int32_t EnsureMessage();
    int32_t ApplyProperties();
    // The checks of the methods that use an open client: no transfer under way (else -5), a
    // client (else -5); then the client's time-out is set. 1 to go on.
    int32_t Ready();
    void RefreshClient();
    // AddAuthor, AddReplyTo and AddRecipient: the name and address converted, then
    // add(item) on the message, created first if need be.
    template <class Add> int32_t AddMailbox(BSTR name, BSTR address, Add add);
    // The pending group's mailboxes as the engine takes them; the allocation failure when
    // memory runs out.
    int32_t GroupItems(std::vector<EmlMailboxItem>& items) const;
    int32_t SetClientTimeout() const { return EmlClientSetTimeout(client_, timeout_); }
    static int32_t SendProgress(EmlClient* client, int32_t sent, int32_t total, void* context);

    int32_t enableMethodErrors_ = 0;
    EmlClient* client_ = nullptr;
    EmlHandle* message_ = nullptr;
    bool entityBodyMode_ = false;
    bool transferring_ = false;
    std::optional<std::string> groupName_;
    std::vector<Mailbox> groupMailboxes_; // (address, display name)
    std::optional<std::string> serverAddress_;
    int32_t serverPort_ = 25;
    int32_t timeout_ = 30;
    std::optional<std::string> userName_;
    Secret password_;
    std::optional<std::string> senderName_;
    std::optional<std::string> senderAddress_;
    std::optional<std::string> subject_;
    std::optional<std::string> textualBody_;
    int32_t textualBodyFormat_ = 1; // FORMAT_PLAIN
    std::optional<std::string> otherTextualBodyFormat_;
    std::optional<std::string> textualBodyCharSet_ = std::string("US-ASCII");
    int32_t textualBodyEncoding_ = 0; // BODY_ENC_AUTO
};

} // namespace velm::automation
