// VELMPop3: reads a POP3 mail drop, one command per method, and keeps every message it
// retrieves as a VELMMessage in RetrievedMessages. The object is the source of
// ReceivingStatus. Releasing it sends RSET before QUIT, so marks for deletion take effect
// only through Disconnect.
//
// While a message is retrieved, a sink's call of any method (each uses the client) is refused
// with EML_ERROR_FAILED and changes nothing; properties stay free to use.
#pragma once

#include "collection.h"
#include "events.h"
#include "secret.h"

#include <velm/automation.h>
#include <velm/client.h>
#include <velm/com_ptr.h>
#include <velm/result.h>

#include <optional>
#include <string>

namespace velm::automation {

class Pop3 final : public EventSourceObject<Pop3, IVELMPop3> {
public:
    static constexpr const char* kTypeName = "IVELMPop3";
    static constexpr const char* kClassName = "VELMPop3";
    static constexpr bool kErrorInfo = true;
    static constexpr const char* kProgId = "VOVIdIruz.VELMPop3.20";
    static const IID& MainIid() { return IID_IVELMPop3; }
    static const IID& EventIid() { return DIID__IVELMPop3Events; }
    Pop3();
    ~Pop3() override;

    HRESULT Connect(SHORT* pReturnVal) override;
    HRESULT Disconnect(SHORT* pReturnVal) override;
    HRESULT Login(SHORT* pReturnVal) override;
    HRESULT SendNoop(SHORT* pReturnVal) override;
    HRESULT GetDropListing(LONG* pnCount, LONG* pnSize, SHORT* pReturnVal) override;
    HRESULT GetMessageSize(LONG nMsgNumber, LONG* pnSize, SHORT* pReturnVal) override;
    HRESULT GetMessageID(LONG nMsgNumber, BSTR* pbstrMsgID, SHORT* pReturnVal) override;
    HRESULT GetMessage(LONG nMsgNumber, RETRMSGOPTIONS Options, SHORT* pReturnVal) override;
    HRESULT MarkForDelete(LONG nMsgNumber, SHORT* pReturnVal) override;
    HRESULT UnMarkAll(SHORT* pReturnVal) override;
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
    HRESULT get_RetrievedMessages(IVMessages** out) override;
    HRESULT get_EnableMethodErrors(VARIANT_BOOL* out) override;
    HRESULT put_EnableMethodErrors(VARIANT_BOOL newVal) override;

private:
    HRESULT Report(int32_t result, SHORT* pReturnVal) const;
    // The checks every method but Connect begins with: no transfer under way (else -5), a
    // client (else -5); then the client's time-out is set. 1 to go on.
    int32_t Ready();
    static int32_t ReceiveProgress(EmlClient* client, int32_t received, void* context);

    int32_t enableMethodErrors_ = 0;
    EmlClient* client_ = nullptr;
    bool transferring_ = false;
    com::ComPtr<MessageCollection> retrieved_; // null if it could not be created
    std::optional<std::string> serverAddress_;
    int32_t serverPort_ = 110;
    int32_t timeout_ = 30;
    std::optional<std::string> userName_;
    Secret password_;
};

} // namespace velm::automation
