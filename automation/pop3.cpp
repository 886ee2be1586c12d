/*
 * Runs a POP3 session on one engine client and reports each engine result through Report. Connect
 * makes the client; the other commands first pass Ready, which refuses them when there is no
 * client or a message is coming in. GetMessage hands the engine a callback that fires events, so
 * it raises transferring_ around that call, then wraps the received handle and appends the object
 * to retrieved_.
 */
#include "pop3.h"
#include "frame.h"
#include "message.h"
#include "properties.h"

#include <velm/pop3.h>

namespace velm::automation {

// If this fails, retrieved_ stays null: GetMessage then refuses to work and get_RetrievedMessages
// returns E_FAIL.
Pop3::Pop3() {
    MessageCollection* collection = nullptr;
    if (SUCCEEDED(MessageCollection::CreateObject(&collection, false)))
        retrieved_ = com::ComPtr<MessageCollection>(collection);
}

Pop3::~Pop3() {
    if (client_) {
        EmlClientSetTimeout(client_, timeout_);
        EmlPop3Rset(client_);
        EmlClientDisconnect(client_);
        EmlPop3Destroy(&client_);
    }
}

HRESULT Pop3::Report(int32_t result, SHORT* pReturnVal) const {
    return ReportResult(enableMethodErrors_, result, pReturnVal, CLSID_VELMPop3, IID_IVELMPop3,
                        kProgId);
}

int32_t Pop3::Ready() {
    if (transferring_ || !client_) return EML_ERROR_FAILED;
    // put_Timeout only stores its value; it reaches the client here, at the start of the next
    // command.
    EmlClientSetTimeout(client_, timeout_);
    return EML_SUCCESS;
}

int32_t Pop3::ReceiveProgress(EmlClient*, int32_t received, void* context) {
    auto* self = static_cast<Pop3*>(context);
    const LONG numbers[] = {received};
    // A true answer from Fire goes back to the engine as 0, a false one as 1.
    return self->Events().Fire(numbers, 1) ? 0 : 1;
}

HRESULT Pop3::Connect(SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    // Ready would refuse a first Connect for want of a client, so the flag alone is tested.
    if (transferring_) return Report(EML_ERROR_FAILED, pReturnVal);
    if (client_) {
        EmlClientSetTimeout(client_, timeout_);
        EmlClientDisconnect(client_);
        EmlPop3Destroy(&client_);
    }
    int32_t rc =
        EmlPop3Create(&client_, serverAddress_ ? serverAddress_->c_str() : nullptr, serverPort_);
    // If connecting fails, the new client stays in client_: later commands pass Ready and get the
    // engine's own answer, and the next Connect replaces it.
    if (rc >= 1) {
        EmlClientSetTimeout(client_, timeout_);
        rc = EmlPop3Connect(client_);
    }
    return Report(rc, pReturnVal);
}

HRESULT Pop3::Disconnect(SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    int32_t rc = Ready();
    if (rc >= 1) {
        rc = EmlClientDisconnect(client_);
        // After a failed disconnect the client is kept, so the call can be repeated.
        if (rc == EML_SUCCESS) EmlPop3Destroy(&client_);
    }
    return Report(rc, pReturnVal);
}

HRESULT Pop3::Login(SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    int32_t rc = Ready();
    if (rc >= 1) rc = EmlPop3Login(client_, CStr(userName_), password_.CStr());
    return Report(rc, pReturnVal);
}

HRESULT Pop3::SendNoop(SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    int32_t rc = Ready();
    if (rc >= 1) rc = EmlPop3Noop(client_);
    return Report(rc, pReturnVal);
}

HRESULT Pop3::GetDropListing(LONG* pnCount, LONG* pnSize, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    int32_t rc = Ready();
    if (rc >= 1) rc = EmlPop3Stat(client_, pnCount, pnSize);
    return Report(rc, pReturnVal);
}

HRESULT Pop3::GetMessageSize(LONG nMsgNumber, LONG* pnSize, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    int32_t rc = Ready();
    if (rc >= 1) rc = EmlPop3List(client_, nMsgNumber, pnSize);
    return Report(rc, pReturnVal);
}

HRESULT Pop3::GetMessageID(LONG nMsgNumber, BSTR* pbstrMsgID, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    if (pbstrMsgID) *pbstrMsgID = nullptr;
    int32_t rc = Ready();
    // With no place for the id the server is not asked, and the result is that of Ready.
    if (rc < 1 || !pbstrMsgID) return Report(rc, pReturnVal);
    EmlUniqueIdRecord record{};
    record.messageNumber = nMsgNumber;
    rc = EmlPop3Uidl(client_, &record);
    if (rc >= 1 && FAILED(ToWide(std::string_view(record.uniqueId), pbstrMsgID)))
        rc = EML_ERROR_ALLOC_MEMORY_FAILED;
    return Report(rc, pReturnVal);
}

HRESULT Pop3::GetMessage(LONG nMsgNumber, RETRMSGOPTIONS Options, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    // Tested before the transfer, since a message could not be kept without the collection.
    if (!retrieved_) return Report(EML_ERROR_FAILED, pReturnVal);
    int32_t rc = Ready();
    if (rc < 1) return Report(rc, pReturnVal);
    // A sink may drop the caller's last reference while the message comes in: the object
    // lives until the result is reported.
    const auto keepAlive = com::ComPtr<IUnknown>::share(Identity());
    EmlHandle* handle = nullptr;
    {
        const TransferScope transfer(transferring_);
        rc = EmlPop3GetMessage(client_, &handle, nMsgNumber, Options, &Pop3::ReceiveProgress, this);
    }
    if (rc < 1) return Report(rc, pReturnVal);
    com::ComPtr<IVELMMessage> message;
    rc = CreateMessageObject(handle, message.put());
    // If the append fails, the local pointer releases the message on return.
    if (rc >= 1 && !retrieved_->Append(message.get())) rc = EML_ERROR_ALLOC_MEMORY_FAILED;
    return Report(rc, pReturnVal);
}

HRESULT Pop3::MarkForDelete(LONG nMsgNumber, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    int32_t rc = Ready();
    if (rc >= 1) rc = EmlPop3Dele(client_, nMsgNumber);
    return Report(rc, pReturnVal);
}

HRESULT Pop3::UnMarkAll(SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    int32_t rc = Ready();
    if (rc >= 1) rc = EmlPop3Rset(client_);
    return Report(rc, pReturnVal);
}

// These setters change members only: address and port count from the next Connect, the time-out
// from the next command, name and password from the next Login.
VELM_SERVER_PROPERTIES(Pop3)

HRESULT Pop3::get_RetrievedMessages(IVMessages** out) {
    VELM_CHECK_THREAD();
    if (!out) return E_POINTER;
    *out = retrieved_.get();
    if (!*out) return E_FAIL;
    (*out)->AddRef();
    return S_OK;
}

} // namespace velm::automation
