/*
 * Presents one parsed message through the automation interface. A handle enters by Attach, called
 * from LoadMessage or CreateMessageObject, which stores it with Reset and has BuildMessageTree
 * fill the collections; for encapsulated messages the tree builder calls Reset itself. The list
 * properties then only share those collections, while the texts of the message are queried through
 * the handle on each read. Methods end in Report, which turns an engine result into a return value
 * and an HRESULT; properties return an HRESULT directly.
 */
#include "message.h"
#include "frame.h"
#include "message_tree.h"

#include <velm/dialogs.h>
#include <velm/message_file.h>
#include <velm/query.h>

namespace velm::automation {

// A constructor cannot return a failure, so a collection that cannot be made stays null here.
// Complete reveals it later, and attaching a message then fails with the out-of-memory result.
Message::Message() {
    for (auto& mailboxes : mailboxes_) {
        MailboxCollection* made = nullptr;
        if (SUCCEEDED(MailboxCollection::CreateObject(&made)))
            mailboxes = com::ComPtr<MailboxCollection>(made);
    }
    HeaderFieldCollection* fields = nullptr;
    if (SUCCEEDED(HeaderFieldCollection::CreateObject(&fields)))
        fields_ = com::ComPtr<HeaderFieldCollection>(fields);
    MimeEntityCollection* attachments = nullptr;
    if (SUCCEEDED(MimeEntityCollection::CreateObject(&attachments)))
        attachments_ = com::ComPtr<MimeEntityCollection>(attachments);
    MessageCollection* encapsulated = nullptr;
    if (SUCCEEDED(MessageCollection::CreateObject(&encapsulated, true)))
        encapsulated_ = com::ComPtr<MessageCollection>(encapsulated);
    MimeEntityCollection* entities = nullptr;
    if (SUCCEEDED(MimeEntityCollection::CreateObject(&entities)))
        entities_ = com::ComPtr<MimeEntityCollection>(entities);
}

// Only the handle needs an explicit release; the collections go with their pointers, and one that
// a caller still holds outlives the message.
Message::~Message() {
    if (handle_) EmlHandleDestroy(&handle_);
}

// False as soon as one of the nine collections is null. The tree builder dereferences them without
// a further test, so it has to ask here first.
bool Message::Complete() const {
    for (const auto& mailboxes : mailboxes_)
        if (!mailboxes) return false;
    return fields_ && attachments_ && encapsulated_ && entities_;
}

// Collections are emptied in place, not replaced, so one that a caller obtained earlier shows the
// new message's items after a reload. The handle passed in must not be the one already held,
// because that one is destroyed first.
void Message::Reset(EmlHandle* handle) {
    if (handle_) EmlHandleDestroy(&handle_);
    for (auto& mailboxes : mailboxes_)
        if (mailboxes) mailboxes->Clear();
    if (fields_) fields_->Clear();
    if (attachments_) attachments_->Clear();
    if (encapsulated_) encapsulated_->Clear();
    if (entities_) entities_->Clear();
    // The read settings go back to their defaults on each load, so a caller has to set them after
    // LoadMessage, not before. enableMethodErrors_ is not touched and survives.
    dateOptions_ = 0;
    preferredFormat_ = FORMAT_PLAIN;
    otherFormat_.reset();
    handle_ = handle;
}

int32_t Message::Attach(EmlHandle* handle) {
    Reset(handle);
    const int32_t rc = BuildMessageTree(*this);
    // The handle already sits in handle_, so this both destroys it and drops the partly filled
    // tree; rc still carries the first failure.
    if (rc < 1) Reset(nullptr);
    return rc;
}

int32_t CreateMessageObject(EmlHandle* parsed, IVELMMessage** out) {
    if (!out) {
        // Ownership came with the call, so even this early return has to destroy the handle.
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
    // On failure Attach has already destroyed the handle, so only the new object's reference is
    // dropped; destroying parsed here as well would free it twice.
    if (rc < 1) {
        message->Release();
        return rc;
    }
    *out = message;
    // The reference made by CreateObject passes to the caller, hence no AddRef or Release.
    return EML_SUCCESS;
}

// Adds this object's error flag and class identity to an engine result. Example: -1 sets
// *pReturnVal to 20001, and the HRESULT is S_OK with errors off or 0x800A4E21 with errors on.
HRESULT Message::Report(int32_t result, SHORT* pReturnVal) const {
    return ReportResult(enableMethodErrors_, result, pReturnVal, CLSID_VELMMessage,
                        IID_IVELMMessage, kProgId);
}

// query is called twice by ReadEngineText, first with a null buffer for the size and then for the
// text, so it must give the same answer both times.
HRESULT Message::Text(int32_t (*query)(EmlHandle*, char*, int32_t*), BSTR* out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!handle_) return E_FAIL;
    return ReadEngineText([&](char* buffer, int32_t* size) { return query(handle_, buffer, size); },
                          out);
}

// As Text, for getters that also take the two stored format preferences. These are read at call
// time, so body, format and character set belong together only while the preferences stay the same
// between the reads.
HRESULT Message::BodyText(int32_t (*query)(EmlHandle*, char*, int32_t*, int32_t, const char*),
                          BSTR* out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!handle_) return E_FAIL;
    // Null stands for no other format; otherwise the pointer borrows otherFormat_, which must not
    // change while the query runs.
    const char* other = otherFormat_ ? otherFormat_->c_str() : nullptr;
    return ReadEngineText(
        [&](char* buffer, int32_t* size) {
            return query(handle_, buffer, size, preferredFormat_, other);
        },
        out);
}

// The caller receives its own reference to the live collection, not a copy, and has to release it.
template <class C, class I> HRESULT Message::Share(const com::ComPtr<C>& collection, I** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!collection) return E_FAIL;
    *out = collection.get();
    (*out)->AddRef();
    return S_OK;
}

HRESULT Message::LoadMessage(BSTR bstrFilename, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    Reset(nullptr); // whatever follows, the message loaded before is gone
    std::optional<std::string> path;
    if (!ToAnsi(bstrFilename, path)) return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    EmlHandle* loaded = nullptr;
    // A null or empty file name reaches the engine as a null path.
    const int32_t rc = EmlMsgLoad(&loaded, path ? path->c_str() : nullptr);
    if (rc < 1) return Report(rc, pReturnVal);
    // Attach owns loaded from here on, even when it fails, so nothing is left to destroy.
    return Report(Attach(loaded), pReturnVal);
}

HRESULT Message::SaveMessage(BSTR bstrFilename, VARIANT_BOOL bOverwrite, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    if (!handle_) return Report(EML_ERROR_FAILED, pReturnVal);
    std::optional<std::string> path;
    if (!ToAnsi(bstrFilename, path)) return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    // VARIANT_TRUE is -1, which the engine should see as 1; the mask looks at the 16 bits of a
    // VARIANT_BOOL only.
    return Report(
        EmlMsgSave(handle_, path ? path->c_str() : nullptr, (bOverwrite & 0xFFFF) != 0 ? 1 : 0),
        pReturnVal);
}

HRESULT Message::GetContentParameter(BSTR bstrParamName, BSTR* pbstrParamValue, SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    // Cleared before the other checks, so that a failing call leaves null and not a stale pointer.
    if (pbstrParamValue) *pbstrParamValue = nullptr;
    if (!handle_) return Report(EML_ERROR_FAILED, pReturnVal);
    // With no place for the value the call still succeeds, but only after the handle check: an
    // object without a message fails first.
    if (!pbstrParamValue) return Report(EML_SUCCESS, pReturnVal);
    std::optional<std::string> name;
    if (!ToAnsi(bstrParamName, name)) return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    // The engine's own code is kept for Report, where a property read would reduce it to E_FAIL or
    // E_OUTOFMEMORY.
    return Report(ReadEngineTextResult(
                      [&](char* buffer, int32_t* size) {
                          return EmlEntityGetContentParameter(
                              handle_, name ? name->c_str() : nullptr, buffer, size);
                      },
                      pbstrParamValue),
                  pReturnVal);
}

HRESULT Message::ShowViewDialog(LONG hWndParent, BSTR bstrCaption, VIEWDLGOPTIONS Options,
                                SHORT* pReturnVal) {
    VELM_CHECK_THREAD();
    if (!handle_) return Report(EML_ERROR_FAILED, pReturnVal);
    std::optional<std::string> caption;
    if (!ToAnsi(bstrCaption, caption)) return Report(EML_ERROR_ALLOC_MEMORY_FAILED, pReturnVal);
    // WindowId undoes the sign of the 32-bit parameter: -2147483648 becomes window 2147483648.
    return Report(EmlShowViewDialog(handle_, WindowId(hWndParent),
                                    caption ? caption->c_str() : nullptr, Options),
                  pReturnVal);
}

// Mailbox 0 of the Sender field alone (no groups): its display name or its address; an empty
// string when there is none.
HRESULT Message::SenderText(bool address, BSTR* out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!handle_) return E_FAIL;
    int32_t count = 0;
    // The third argument has to match the one in EmlMsgGetMailbox below, so that index 0 refers to
    // the list counted here.
    int32_t rc = EmlMsgGetMailboxCount(handle_, EML_ADDRESS_SENDER, 0, &count);
    if (rc == -1) return E_OUTOFMEMORY;
    if (rc < 1) return E_FAIL;
    if (count < 1) return S_OK;
    EmlMailboxPair* pair = nullptr;
    rc = EmlMsgGetMailbox(handle_, EML_ADDRESS_SENDER, 0, 0, &pair);
    if (rc == -1) return E_OUTOFMEMORY;
    if (rc < 1) return E_FAIL;
    const char* text = address ? pair->address : pair->displayName;
    // text points into pair, so it is converted before pair is freed; keeping hr lets a failed
    // conversion free it too.
    const HRESULT hr = ToWide(text ? std::optional<std::string_view>(text) : std::nullopt, out);
    EmlMsgFreeMailboxes(&pair, 1);
    return hr;
}

HRESULT Message::get_SenderName(BSTR* pbstrName) {
    VELM_CHECK_THREAD();
    return SenderText(false, pbstrName);
}

HRESULT Message::get_SenderAddress(BSTR* pbstrAddress) {
    VELM_CHECK_THREAD();
    return SenderText(true, pbstrAddress);
}

HRESULT Message::get_Authors(IVMailboxes** out) {
    VELM_CHECK_THREAD();
    // Indexes 0 to 4, here and in the next four getters, follow kMailboxKinds in the tree builder;
    // reordering one side alone would swap the address lists.
    return Share(mailboxes_[0], out);
}

HRESULT Message::get_ReplyTo(IVMailboxes** out) {
    VELM_CHECK_THREAD();
    return Share(mailboxes_[1], out);
}

HRESULT Message::get_To(IVMailboxes** out) {
    VELM_CHECK_THREAD();
    return Share(mailboxes_[2], out);
}

HRESULT Message::get_CC(IVMailboxes** out) {
    VELM_CHECK_THREAD();
    return Share(mailboxes_[3], out);
}

HRESULT Message::get_BCC(IVMailboxes** out) {
    VELM_CHECK_THREAD();
    return Share(mailboxes_[4], out);
}

HRESULT Message::get_DATEOPTIONS(DATEOPTIONS* pOptions) {
    VELM_CHECK_THREAD();
    if (!pOptions) return E_POINTER;
    *pOptions = dateOptions_;
    return S_OK;
}

HRESULT Message::put_DATEOPTIONS(DATEOPTIONS newVal) {
    VELM_CHECK_THREAD();
    // Stored without a check of its value; the engine first sees it when Date is read.
    dateOptions_ = newVal;
    return S_OK;
}

HRESULT Message::get_Date(BSTR* pbstrDate) {
    VELM_CHECK_THREAD();
    if (!pbstrDate) return E_POINTER;
    *pbstrDate = nullptr;
    if (!handle_) return E_FAIL;
    return ReadEngineText(
        [&](char* buffer, int32_t* size) {
            return EmlMsgGetDate(handle_, buffer, size, dateOptions_);
        },
        pbstrDate);
}

HRESULT Message::get_Subject(BSTR* pbstrSubject) {
    VELM_CHECK_THREAD();
    return Text(EmlMsgGetSubject, pbstrSubject);
}

HRESULT Message::get_ContentType(BSTR* out) {
    VELM_CHECK_THREAD();
    return Text(EmlEntityGetContentType, out);
}

HRESULT Message::get_ContentSubtype(BSTR* out) {
    VELM_CHECK_THREAD();
    return Text(EmlEntityGetContentSubtype, out);
}

HRESULT Message::get_Encoding(BSTR* out) {
    VELM_CHECK_THREAD();
    return Text(EmlEntityGetEncoding, out);
}

HRESULT Message::get_HeaderFields(IVHeaderFields** out) {
    VELM_CHECK_THREAD();
    return Share(fields_, out);
}

HRESULT Message::get_PreferredTextualBodyFormat(BODYFORMAT* pPreferredFormat) {
    VELM_CHECK_THREAD();
    if (!pPreferredFormat) return E_POINTER;
    *pPreferredFormat = preferredFormat_;
    return S_OK;
}

HRESULT Message::put_PreferredTextualBodyFormat(BODYFORMAT newVal) {
    VELM_CHECK_THREAD();
    // Nothing is cached, so the next read of a TextualBody property already uses the new value.
    preferredFormat_ = newVal;
    return S_OK;
}

HRESULT Message::get_OtherPreferredTextualBodyFormat(BSTR* pbstrPreferredFormat) {
    VELM_CHECK_THREAD();
    return ToWide(otherFormat_ ? std::optional<std::string_view>(*otherFormat_) : std::nullopt,
                  pbstrPreferredFormat);
}

HRESULT Message::put_OtherPreferredTextualBodyFormat(BSTR newVal) {
    VELM_CHECK_THREAD();
    // Converted into a local first, so that running out of memory keeps the old format. A null or
    // empty newVal clears the preference.
    std::optional<std::string> text;
    if (!ToAnsi(newVal, text)) return E_OUTOFMEMORY;
    otherFormat_ = std::move(text);
    return S_OK;
}

HRESULT Message::get_TextualBody(BSTR* pbstrBody) {
    VELM_CHECK_THREAD();
    return BodyText(EmlMsgGetTextualBody, pbstrBody);
}

HRESULT Message::get_TextualBodyFormat(BSTR* pbstrFormat) {
    VELM_CHECK_THREAD();
    return BodyText(EmlMsgGetTextualBodyFormat, pbstrFormat);
}

HRESULT Message::get_TextualBodyCharSet(BSTR* pbstrCharSet) {
    VELM_CHECK_THREAD();
    return BodyText(EmlMsgGetTextualBodyCharSet, pbstrCharSet);
}

HRESULT Message::get_Attachments(IVMimeEntities** out) {
    VELM_CHECK_THREAD();
    // Before a message is attached this is an empty collection and not an error, since the
    // collection exists from construction.
    return Share(attachments_, out);
}

HRESULT Message::get_EncapsulatedMessages(IVMessages** out) {
    VELM_CHECK_THREAD();
    return Share(encapsulated_, out);
}

HRESULT Message::get_MimeEntities(IVMimeEntities** out) {
    VELM_CHECK_THREAD();
    return Share(entities_, out);
}

HRESULT Message::get_EnableMethodErrors(VARIANT_BOOL* pbEnable) {
    VELM_CHECK_THREAD();
    if (!pbEnable) return E_POINTER;
    *pbEnable = FlagAsBool(enableMethodErrors_);
    return S_OK;
}

HRESULT Message::put_EnableMethodErrors(VARIANT_BOOL newVal) {
    VELM_CHECK_THREAD();
    // Any nonzero value is stored as 1 and reads back as VARIANT_TRUE.
    enableMethodErrors_ = BoolAsFlag(newVal);
    return S_OK;
}

} // namespace velm::automation
