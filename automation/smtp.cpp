/*
 * Builds an outgoing message piece by piece and sends it over SMTP, using two engine handles:
 * client_ for the connection and message_ for the content. The Add methods put their items into
 * the message at once, creating it on first need, while sender, subject and textual body wait in
 * members until ApplyProperties writes them before a send, a dialog or a save. Connect must come
 * before Login, SendCommand and SendMessage; ShowSendDialog makes its own client. While the engine
 * sends or the dialog runs, transferring_ keeps event sinks away from both handles.
 */
#include "smtp.h"
#include "frame.h"
#include "properties.h"

#include <velm/com_ptr.h>
#include <velm/dialogs.h>
#include <velm/message.h>
#include <velm/message_file.h>
#include <velm/smtp.h>

#include <initializer_list>
#include <new>

namespace velm::automation {

namespace {

// Converts every argument with ToAnsi; false when memory runs out (nothing is to be done then).
bool Convert(std::initializer_list<std::pair<BSTR, std::optional<std::string>*>> args) {
    // Stops at the first failure with some outputs already filled; callers pass locals, so nothing
    // of a half-done conversion is kept. An empty argument comes out absent, and CStr then gives
    // the engine a null pointer.
    for (const auto& [wide, text] : args)
        if (!ToAnsi(wide, *text)) return false;
    return true;
}

} // namespace

// A sink's call during a transfer that would touch the client or the message.
#define VELM_REFUSE_DURING_TRANSFER()                                                              \
    do {                                                                                           \
        if (transferring_) return Report(EML_ERROR_FAILED, pReturnVal);                            \
    } while (0)

Smtp::~Smtp() {
    if (client_) {
        SetClientTimeout();
        EmlClientDisconnect(client_);
        EmlSmtpDestroy(&client_);
    }
    // The message does not depend on a connection: the Add methods can create it without any
    // client, so it is released separately.
    if (message_) EmlHandleDestroy(&message_);
}

HRESULT Smtp::Report(int32_t result, SHORT* pReturnVal) const {
    return ReportResult(enableMethodErrors_, result, pReturnVal, CLSID_VELMSmtp, IID_IVELMSmtp,
                        kProgId);
}

// The message is created once and then kept across sends and reconnects, so items added earlier
// are still in it for the next send unless ClearMessageContents removes them.
int32_t Smtp::EnsureMessage() {
    return message_ ? EML_SUCCESS : EmlMsgCreate(&message_);
}

// Needs an existing message_, so callers run EnsureMessage first. It stops at the first failure,
// when earlier parts may already be written.
int32_t Smtp::ApplyProperties() {
    // One of the two is enough: the absent one goes along as null. With both absent the message's
    // sender is not touched.
    if (senderName_ || senderAddress_) {
        const EmlMailboxItem sender{CStr(senderAddress_), CStr(senderName_)};
        if (const int32_t rc = EmlMsgSetSender(message_, &sender); rc < 1) return rc;
    }
    // Written on every call, as null when absent, so a subject emptied since the last send does
    // not stay in the message.
    if (const int32_t rc = EmlMsgSetSubject(message_, CStr(subject_)); rc < 1) return rc;
    // After AddMimeEntity the body is made of entities and textualBody_ is left out.
    // AddAttachment, AddEncapsulatedMessage and put_TextualBody end that mode, and the textual
    // body is written again from the next call on.
    if (!entityBodyMode_) {
        const int32_t rc = EmlMsgSetTextualBody(message_, CStr(textualBody_), textualBodyFormat_,
                                                CStr(otherTextualBodyFormat_),
                                                CStr(textualBodyCharSet_), textualBodyEncoding_);
        if (rc < 1) return rc;
    }
    return EML_SUCCESS;
}

// For methods that work on an existing client. Connect and ShowSendDialog make a new one and
// therefore test only the transfer flag.
int32_t Smtp::Ready() {
    if (transferring_ || !client_) return EML_ERROR_FAILED;
    SetClientTimeout();
    return EML_SUCCESS;
}

// Ends the present session, ignoring the result of the disconnect. Callers must have refused a
// running transfer first, because the engine would still be using the client destroyed here.
void Smtp::RefreshClient() {
    if (!client_) return;
    SetClientTimeout();
    EmlClientDisconnect(client_);
    EmlSmtpDestroy(&client_);
}

int32_t Smtp::SendProgress(EmlClient*, int32_t sent, int32_t total, void* context) {
    // The context is the this pointer that SendMessage and ShowSendDialog pass along with the
    // callback. With 500 sent of 2000, the event gets 500 and 2000 in that order.
    auto* self = static_cast<Smtp*>(context);
    const LONG numbers[] = {sent, total};
    return self->Events().Fire(numbers, 2) ? 0 : 1;
}

HRESULT Smtp::Connect(SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    VELM_REFUSE_DURING_TRANSFER();
    RefreshClient();
    // Address and port are read when a client is made, so a change during a session has no effect
    // until the next Connect or ShowSendDialog.
    int32_t rc = EmlSmtpCreate(&client_, CStr(serverAddress_), serverPort_);
    if (rc >= 1) {
        SetClientTimeout();
        // A client that failed to connect is not destroyed; the next Connect or ShowSendDialog, or
        // the destructor, disposes of it.
        rc = EmlSmtpConnect(client_);
    }
    return Report(rc, pReturnVal);
}

HRESULT Smtp::Disconnect(SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    if (const int32_t ready = Ready(); ready < 1) return Report(ready, pReturnVal);
    const int32_t rc = EmlClientDisconnect(client_);
    // The client goes only when the engine reports success; otherwise it stays, and Disconnect can
    // be called again.
    if (rc == EML_SUCCESS) EmlSmtpDestroy(&client_);
    return Report(rc, pReturnVal);
}

HRESULT Smtp::Login(SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    if (const int32_t ready = Ready(); ready < 1) return Report(ready, pReturnVal);
    // The credentials are handed over at each Login, so a name or password set after Connect still
    // counts.
    int32_t rc = EmlSmtpSetCredentials(client_, CStr(userName_), password_.CStr());
    if (rc >= 1) rc = EmlSmtpLogin(client_);
    return Report(rc, pReturnVal);
}

HRESULT Smtp::SendCommand(BSTR bstrCommand, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    if (const int32_t ready = Ready(); ready < 1) return Report(ready, pReturnVal);
    std::optional<std::string> command;
    if (!ToAnsi(bstrCommand, command)) return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    return Report(EmlSmtpSendCommand(client_, CStr(command)), pReturnVal);
}

HRESULT Smtp::GetLastServerResponse(BSTR* pbstrResponse, LONG nMaxCount, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    // Cleared before any check, so that every failure leaves the caller a null string and not an
    // old pointer.
    if (pbstrResponse) *pbstrResponse = nullptr;
    VELM_REFUSE_DURING_TRANSFER();
    // The same two conditions as in Ready, but the client's time-out is not set.
    if (!client_) return Report(EML_ERROR_FAILED, pReturnVal);
    if (!pbstrResponse) return Report(EML_SUCCESS, pReturnVal);
    int32_t size = 1;
    // The first call has no buffer and only asks for the size; the second, below, fetches the
    // text.
    int32_t rc = EmlSmtpGetLastResponse(client_, nullptr, &size);
    if (rc < 1) return Report(rc, pReturnVal);
    // Limits the text to nMaxCount characters plus one place for the terminator. With a size of
    // 51, a limit of 10 gives 11, while 50 or more leaves 51. Zero or a negative limit means the
    // whole response. The sum cannot overflow, because nMaxCount is below size here.
    if (nMaxCount >= 1 && nMaxCount < size) size = nMaxCount + 1;
    std::string buffer;
    try {
        buffer.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    }
    int32_t count = size;
    rc = EmlSmtpGetLastResponse(client_, buffer.data(), &count);
    if (rc < 1) return Report(rc, pReturnVal);
    // count went in as the room in the buffer and comes back from the engine; cutting to it keeps
    // unused bytes out of the BSTR.
    buffer.resize(static_cast<size_t>(count));
    if (FAILED(ToWide(std::string_view(buffer), pbstrResponse)))
        return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    return Report(EML_SUCCESS, pReturnVal);
}

HRESULT Smtp::SendMessage(SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    if (const int32_t ready = Ready(); ready < 1) return Report(ready, pReturnVal);
    // A sink may drop the caller's last reference while the message goes out: the object
    // lives until the result is reported.
    const auto keepAlive = com::ComPtr<IUnknown>::share(Identity());
    int32_t rc = EnsureMessage();
    if (rc >= 1) rc = ApplyProperties();
    if (rc >= 1) {
        // The scope lowers the flag on every way out, before Report runs. Properties a sink sets
        // meanwhile change members only and count from the next send.
        const TransferScope transfer(transferring_);
        rc = EmlSmtpSendMessage(client_, message_, &Smtp::SendProgress, this);
    }
    return Report(rc, pReturnVal);
}

// The dialog gets a new client, not connected: it connects when the user sends. The object
// counts as transferring while the dialog runs, so that a sink of SendingStatus (or anything
// else the dialog's event loop runs) cannot change the client or the message under it.
HRESULT Smtp::ShowSendDialog(LONG hWndParent, BSTR bstrCaption, COMPDLGOPTIONS Options,
                             SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    VELM_REFUSE_DURING_TRANSFER();
    // A session opened by Connect ends here, even if a later step fails and the dialog never
    // appears.
    RefreshClient();
    int32_t rc = EmlSmtpCreate(&client_, CStr(serverAddress_), serverPort_);
    if (rc >= 1) {
        SetClientTimeout();
        // Set in advance, since the dialog does the connecting itself and no call of Login comes
        // between.
        rc = EmlSmtpSetCredentials(client_, CStr(userName_), password_.CStr());
    }
    if (rc >= 1) rc = EnsureMessage();
    if (rc >= 1) rc = ApplyProperties();
    if (rc < 1) return Report(rc, pReturnVal);
    std::optional<std::string> caption;
    if (!ToAnsi(bstrCaption, caption)) return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    // The dialog's event loop can drop the caller's last reference just as a sink can in
    // SendMessage.
    const auto keepAlive = com::ComPtr<IUnknown>::share(Identity());
    {
        const TransferScope transfer(transferring_);
        // Window ids are unsigned: the id travels in the 32 bits of the argument.
        const int64_t parent = static_cast<uint32_t>(hWndParent);
        // An id of 0x80000001 arrives in the LONG as -2147483647 and is passed on as 2147483649;
        // widened directly, it would stay negative.
        rc = EmlShowSendDialog(client_, message_, parent, CStr(caption), Options,
                               &Smtp::SendProgress, this);
    }
    return Report(rc, pReturnVal);
}

// The steps shared by AddAuthor, AddReplyTo and AddRecipient; add makes the engine call that
// differs. Texts are converted first, so running out of memory there does not create a message.
template <class Add> int32_t Smtp::AddMailbox(BSTR name, BSTR address, Add add) {
    std::optional<std::string> nameText, addressText;
    if (!Convert({{name, &nameText}, {address, &addressText}}))
        return EML_ERROR_ALLOC_MEMORY_FAILED;
    const int32_t rc = EnsureMessage();
    if (rc < 1) return rc;
    // The item takes the address first, the reverse of the parameters. It points into the two
    // local strings, so it is valid only until this method returns.
    const EmlMailboxItem item{CStr(addressText), CStr(nameText)};
    return add(item);
}

HRESULT Smtp::AddAuthor(BSTR bstrName, BSTR bstrAddress, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    VELM_REFUSE_DURING_TRANSFER();
    // The lambda reads message_ through this when it runs, after EnsureMessage. A handle copied at
    // this point would still be null on the first Add call.
    return Report(
        AddMailbox(bstrName, bstrAddress,
                   [this](const EmlMailboxItem& item) { return EmlMsgAddAuthor(message_, &item); }),
        pReturnVal);
}

HRESULT Smtp::AddReplyTo(BSTR bstrName, BSTR bstrAddress, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    VELM_REFUSE_DURING_TRANSFER();
    return Report(AddMailbox(bstrName, bstrAddress,
                             [this](const EmlMailboxItem& item) {
                                 return EmlMsgAddReplyTo(message_, &item);
                             }),
                  pReturnVal);
}

HRESULT Smtp::AddRecipient(BSTR bstrName, BSTR bstrAddress, RECIPIENTTYPE RcptType,
                           SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    VELM_REFUSE_DURING_TRANSFER();
    return Report(AddMailbox(bstrName, bstrAddress,
                             [this, RcptType](const EmlMailboxItem& item) {
                                 return EmlMsgAddRecipient(message_, &item, RcptType);
                             }),
                  pReturnVal);
}

HRESULT Smtp::AddHeader(BSTR bstrFieldName, BSTR bstrFieldBody, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    VELM_REFUSE_DURING_TRANSFER();
    std::optional<std::string> name, body;
    if (!Convert({{bstrFieldName, &name}, {bstrFieldBody, &body}}))
        return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    // A header can be the first thing added: the message is created for it if need be.
    int32_t rc = EnsureMessage();
    if (rc >= 1) rc = EmlMsgAddHeader(message_, CStr(name), CStr(body));
    return Report(rc, pReturnVal);
}

HRESULT Smtp::AddAttachment(BSTR bstrPath, ATTACHENCODING Encoding, BSTR bstrDisplayName,
                            BSTR bstrDescription, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    VELM_REFUSE_DURING_TRANSFER();
    std::optional<std::string> path, displayName, description;
    if (!Convert(
            {{bstrPath, &path}, {bstrDisplayName, &displayName}, {bstrDescription, &description}}))
        return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    // Leaves entity mode, so the next ApplyProperties writes the textual body again. This happens
    // before the engine call and holds even if the attachment is then refused.
    entityBodyMode_ = false;
    int32_t rc = EnsureMessage();
    if (rc >= 1)
        rc = EmlMsgAddAttachment(message_, CStr(path), Encoding, CStr(displayName),
                                 CStr(description));
    return Report(rc, pReturnVal);
}

HRESULT Smtp::AddEncapsulatedMessage(BSTR bstrFilename, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    VELM_REFUSE_DURING_TRANSFER();
    std::optional<std::string> path;
    if (!ToAnsi(bstrFilename, path)) return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    entityBodyMode_ = false;
    int32_t rc = EnsureMessage();
    if (rc < 1) return Report(rc, pReturnVal);
    EmlHandle* loaded = nullptr;
    // The file is parsed into a handle of its own, separate from message_; if that fails, the
    // outgoing message gets nothing new, though entity mode has already ended.
    rc = EmlMsgLoad(&loaded, CStr(path));
    if (rc < 1) return Report(rc, pReturnVal);
    rc = EmlMsgAddEncapsulatedMessage(message_, loaded);
    // The loaded handle is released after success and failure alike; rc already holds the result
    // of the add.
    EmlHandleDestroy(&loaded);
    return Report(rc, pReturnVal);
}

HRESULT Smtp::AddMimeEntity(BSTR bstrEntityBody, BODYFORMAT Format, BSTR bstrOtherFormat,
                            BSTR bstrCharSet, ENTITYENCODING Encoding, BSTR bstrDisplayName,
                            BSTR bstrDescription, VARIANT_BOOL bAlternative, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    VELM_REFUSE_DURING_TRANSFER();
    std::optional<std::string> body, otherFormat, charset, displayName, description;
    if (!Convert({{bstrEntityBody, &body},
                  {bstrOtherFormat, &otherFormat},
                  {bstrCharSet, &charset},
                  {bstrDisplayName, &displayName},
                  {bstrDescription, &description}}))
        return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    // From here the entities are the body: the text is dropped, so TextualBody reads as empty and
    // ApplyProperties skips it. A failed conversion returns earlier and leaves mode and text as
    // they were.
    entityBodyMode_ = true;
    textualBody_.reset();
    int32_t rc = EnsureMessage();
    if (rc >= 1) {
        const EmlMimeEntityDescription entity{CStr(body),       Format,   CStr(otherFormat),
                                              CStr(charset),    Encoding, CStr(displayName),
                                              CStr(description)};
        // VARIANT_TRUE is -1, so the flag is reduced to the 1 or 0 passed to the engine.
        rc = EmlMsgAddMimeEntity(message_, &entity, bAlternative != 0 ? 1 : 0);
    }
    return Report(rc, pReturnVal);
}

HRESULT Smtp::AddMimeEntityHeader(LONG nIndex, BSTR bstrFieldName, BSTR bstrFieldBody,
                                  SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    VELM_REFUSE_DURING_TRANSFER();
    std::optional<std::string> name, body;
    if (!Convert({{bstrFieldName, &name}, {bstrFieldBody, &body}}))
        return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    int32_t rc = EnsureMessage();
    // The index goes to the engine as given; no range is checked here.
    if (rc >= 1) rc = EmlMsgAddMimeEntityHeader(message_, nIndex, CStr(name), CStr(body));
    return Report(rc, pReturnVal);
}

HRESULT Smtp::ClearMessageContents(MSGCLEAROPTIONS Options, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    VELM_REFUSE_DURING_TRANSFER();
    // Without a message there is nothing to clear, and none is created. The object's own
    // properties and the group list are not touched, so ApplyProperties writes them, apart from
    // the group, into the message again.
    return Report(message_ ? EmlMsgClearContents(message_, Options) : EML_SUCCESS, pReturnVal);
}

HRESULT Smtp::SetGroupName(BSTR bstrGroupName, SHORT* pReturnVal) {
    // No refusal during a transfer: the group lives in members and reaches the message only
    // through AddReplyToGroup and AddRecipientsGroup.
    VELM_CHECK_THREAD();
    std::optional<std::string> name;
    if (!ToAnsi(bstrGroupName, name)) return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    // Replaced only after a successful conversion, so a failure keeps the old name; an empty name
    // makes it absent.
    groupName_ = std::move(name);
    return Report(EML_SUCCESS, pReturnVal);
}

HRESULT Smtp::AddToGroup(BSTR bstrName, BSTR bstrAddress, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    std::optional<std::string> name, address;
    if (!Convert({{bstrName, &name}, {bstrAddress, &address}}))
        return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    try {
        // Stored with the address first, the order in which GroupItems unpacks the pair. Entries
        // are not compared, so a mailbox added twice is listed twice.
        groupMailboxes_.emplace_back(std::move(address), std::move(name));
    } catch (const std::bad_alloc&) {
        return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    }
    return Report(EML_SUCCESS, pReturnVal);
}

HRESULT Smtp::ResetGroup(SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    // Adding the group to a message does not empty it, so one list can serve several calls until
    // it is reset here. Groups already in the message stay there.
    groupName_.reset();
    groupMailboxes_.clear();
    return Report(EML_SUCCESS, pReturnVal);
}

// The items borrow their text from groupMailboxes_ and hold only while that list is unchanged, so
// each caller builds them afresh. After a failure items may be partly filled, and callers then
// skip the engine call.
int32_t Smtp::GroupItems(std::vector<EmlMailboxItem>& items) const {
    try {
        for (const auto& [address, name] : groupMailboxes_)
            items.push_back({CStr(address), CStr(name)});
    } catch (const std::bad_alloc&) {
        return EML_ERROR_ALLOC_MEMORY_FAILED;
    }
    return EML_SUCCESS;
}

HRESULT Smtp::AddReplyToGroup(VARIANT_BOOL bDisclose, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    VELM_REFUSE_DURING_TRANSFER();
    int32_t rc = EnsureMessage();
    std::vector<EmlMailboxItem> items;
    // Each step runs only if the one before succeeded, so Report gets the first failure. An empty
    // group is passed on with a count of 0.
    if (rc >= 1) rc = GroupItems(items);
    if (rc >= 1)
        rc = EmlMsgAddReplyToGroup(message_, CStr(groupName_), items.data(),
                                   static_cast<int32_t>(items.size()), bDisclose != 0 ? 1 : 0);
    return Report(rc, pReturnVal);
}

HRESULT Smtp::AddRecipientsGroup(RECIPIENTTYPE Type, VARIANT_BOOL bDisclose, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    VELM_REFUSE_DURING_TRANSFER();
    int32_t rc = EnsureMessage();
    std::vector<EmlMailboxItem> items;
    if (rc >= 1) rc = GroupItems(items);
    // One recipient type applies to the whole group; mailboxes of different types need separate
    // groups.
    if (rc >= 1)
        rc = EmlMsgAddRecipientsGroup(message_, CStr(groupName_), items.data(),
                                      static_cast<int32_t>(items.size()), Type,
                                      bDisclose != 0 ? 1 : 0);
    return Report(rc, pReturnVal);
}

HRESULT Smtp::SaveMessage(BSTR bstrFilename, VARIANT_BOOL bOverwrite, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    VELM_REFUSE_DURING_TRANSFER();
    std::optional<std::string> path;
    if (!ToAnsi(bstrFilename, path)) return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    int32_t rc = EnsureMessage();
    // The same step as before a send, so the file gets the current sender, subject and body. No
    // client is needed.
    if (rc >= 1) rc = ApplyProperties();
    if (rc >= 1) rc = EmlMsgSave(message_, CStr(path), bOverwrite != 0 ? 1 : 0);
    return Report(rc, pReturnVal);
}

// The port setter stores the absolute value and the getter returns its low 16 bits: -25 is stored
// and read as 25, while 65561 is stored whole and also reads as 25.
VELM_SERVER_PROPERTIES(Smtp)

#define VELM_TEXT_PROPERTY(Name, field)                                                            \
    HRESULT Smtp::get_##Name(BSTR* out) {                                                          \
        VELM_CHECK_THREAD();                                                                       \
        return GetText(field, out);                                                                \
    }                                                                                              \
    HRESULT Smtp::put_##Name(BSTR newVal) {                                                        \
        VELM_CHECK_THREAD();                                                                       \
        return PutText(field, newVal);                                                             \
    }
VELM_TEXT_PROPERTY(SenderName, senderName_)
VELM_TEXT_PROPERTY(SenderAddress, senderAddress_)
VELM_TEXT_PROPERTY(Subject, subject_)
VELM_TEXT_PROPERTY(OtherTextualBodyFormat, otherTextualBodyFormat_)
VELM_TEXT_PROPERTY(TextualBodyCharSet, textualBodyCharSet_)
#undef VELM_TEXT_PROPERTY

HRESULT Smtp::get_TextualBody(BSTR* out) {
    VELM_CHECK_THREAD();
    return GetText(textualBody_, out);
}

// The message's own body is reset first, so that a body the object no longer holds is not
// sent; during a transfer the message is left alone (the next send applies the new body).
HRESULT Smtp::put_TextualBody(BSTR newVal) {
    VELM_CHECK_THREAD();
    // Any assignment ends entity mode, even one of an empty text.
    entityBodyMode_ = false;
    if (message_ && !transferring_)
        EmlMsgSetTextualBody(message_, nullptr, FORMAT_PLAIN, nullptr, nullptr, BODY_ENC_AUTO);
    // PutText drops the old text before converting, so when memory runs out the body is absent,
    // not the previous one.
    return PutText(textualBody_, newVal);
}

// The body's format and encoding: enumerations the message takes as they are written.
#define VELM_ENUM_PROPERTY(Name, Type, field)                                                      \
    HRESULT Smtp::get_##Name(Type* out) {                                                          \
        VELM_CHECK_THREAD();                                                                       \
        return GetValue(out, field);                                                               \
    }                                                                                              \
    HRESULT Smtp::put_##Name(Type newVal) {                                                        \
        VELM_CHECK_THREAD();                                                                       \
        field = newVal;                                                                            \
        return S_OK;                                                                               \
    }
// Values are stored unchecked; one outside the enumeration reaches the engine at the next
// ApplyProperties that writes a textual body.
VELM_ENUM_PROPERTY(TextualBodyFormat, BODYFORMAT, textualBodyFormat_)
VELM_ENUM_PROPERTY(TextualBodyEncoding, BODYENCODING, textualBodyEncoding_)
#undef VELM_ENUM_PROPERTY

} // namespace velm::automation
