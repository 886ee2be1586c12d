// The exported composition functions: handle and pointer checks, then the checked operations
// of composition.h.
#include "composition.h"
#include "guard.h"

#include <velm/message.h>

#include <vector>

namespace velm {
namespace {

// Null and empty text differ: null becomes absent, while "" is present with length 0. The view
// borrows the caller's bytes, which must end in a zero byte and stay unchanged until the exported
// call returns.
OptionalText Text(const char* text) noexcept {
    if (text == nullptr) return std::nullopt;
    return std::string_view(text);
}

// Nothing is copied; both parts still point at the caller's strings and are only good for the
// length of the call.
MailboxInput Input(const EmlMailboxItem& item) noexcept {
    return MailboxInput{Text(item.address), Text(item.displayName)};
}

// -14 recorded in the message when a required argument is missing.
int32_t Missing(ComposedMessage& m) noexcept {
    // Needs a message to write to, so it can be used only once the handle has been resolved.
    return Record(m.lastResult, EML_ERROR_INVALID_PARAMETER);
}

// Shared entry for the functions taking a single mailbox. The handle is tested first because a bad
// one leaves no message in which to record the failure, so that code is only returned; a null item
// is recorded as well.
template <class Operation>
int32_t WithMailbox(EmlHandle* handle, const EmlMailboxItem* item, Operation operation) {
    ComposedMessage* m = HandleAs<ComposedMessage>(handle);
    if (m == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (item == nullptr) return Missing(*m);
    return operation(*m, Input(*item));
}

// Checks a group's arguments and copies its mailboxes, then runs the operation on them.
template <class Operation>
int32_t WithGroup(EmlHandle* handle, const char* name, const EmlMailboxItem* mailboxes,
                  int32_t count, Operation operation) {
    ComposedMessage* m = HandleAs<ComposedMessage>(handle);
    if (m == nullptr) return EML_ERROR_INVALID_HANDLE;
    // The count must be known to be positive before it is cast to size_t below, where -1 would
    // turn into an enormous reservation. mailboxes must really hold count items, which cannot be
    // checked here.
    if (name == nullptr || mailboxes == nullptr || count < 1) return Missing(*m);
    // The operation has a guard of its own, but the vector of inputs is allocated outside it.
    // Without this outer guard, running out of memory there would throw through the exported
    // function.
    return GuardedRecord(m->lastResult, [&] {
        std::vector<MailboxInput> inputs;
        inputs.reserve(static_cast<std::size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            inputs.push_back(Input(mailboxes[i]));
        // The span refers to the local vector, so the operation has to copy what it keeps before
        // returning, as BuildGroup does through ToItem.
        return operation(*m, Text(name), std::span<const MailboxInput>(inputs));
    });
}

} // namespace
} // namespace velm

using namespace velm;

VELM_API int32_t EmlMsgCreate(EmlHandle** handle) {
    if (handle == nullptr) return EML_ERROR_INVALID_PARAMETER;
    // Guarded is used without recording because no message exists yet. If creation throws, the
    // assignment is not reached and *handle keeps its former value.
    return Guarded([&] {
        *handle = NewHandle(std::make_unique<ComposedMessage>());
        return EML_SUCCESS;
    });
}

VELM_API int32_t EmlMsgAddAuthor(EmlHandle* handle, const EmlMailboxItem* item) {
    return WithMailbox(handle, item, [](ComposedMessage& m, const MailboxInput& mailbox) {
        return AddAuthor(m, mailbox);
    });
}

VELM_API int32_t EmlMsgSetSender(EmlHandle* handle, const EmlMailboxItem* item) {
    // A null item is refused as a missing argument and leaves the sender alone. To remove the
    // sender, pass an item whose address is null.
    return WithMailbox(handle, item, [](ComposedMessage& m, const MailboxInput& mailbox) {
        return SetSender(m, mailbox);
    });
}

VELM_API int32_t EmlMsgAddReplyTo(EmlHandle* handle, const EmlMailboxItem* item) {
    return WithMailbox(handle, item, [](ComposedMessage& m, const MailboxInput& mailbox) {
        return AddReplyTo(m, mailbox);
    });
}

VELM_API int32_t EmlMsgAddRecipient(EmlHandle* handle, const EmlMailboxItem* item, int32_t type) {
    // The type is captured and passed on unchecked; AddRecipient judges it after the mailbox.
    return WithMailbox(handle, item, [type](ComposedMessage& m, const MailboxInput& mailbox) {
        return AddRecipient(m, mailbox, type);
    });
}

VELM_API int32_t EmlMsgAddReplyToGroup(EmlHandle* handle, const char* name,
                                       const EmlMailboxItem* mailboxes, int32_t count,
                                       int32_t disclose) {
    return WithGroup(handle, name, mailboxes, count,
                     [disclose](ComposedMessage& m, OptionalText groupName,
                                std::span<const MailboxInput> members) {
                         // Any nonzero number counts as true, so 2 discloses just as 1 does.
                         return AddReplyToGroup(m, groupName, members, disclose != 0);
                     });
}

VELM_API int32_t EmlMsgAddRecipientsGroup(EmlHandle* handle, const char* name,
                                          const EmlMailboxItem* mailboxes, int32_t count,
                                          int32_t type, int32_t disclose) {
    return WithGroup(handle, name, mailboxes, count,
                     [type, disclose](ComposedMessage& m, OptionalText groupName,
                                      std::span<const MailboxInput> members) {
                         // A bad type is noticed only after all members have been converted and
                         // checked, so a bad member is reported first.
                         return AddRecipientsGroup(m, groupName, members, type, disclose != 0);
                     });
}

VELM_API int32_t EmlMsgSetSubject(EmlHandle* handle, const char* subject) {
    ComposedMessage* m = HandleAs<ComposedMessage>(handle);
    if (m == nullptr) return EML_ERROR_INVALID_HANDLE;
    // A null subject is not a missing argument here: it goes on as an absent one.
    return SetSubject(*m, Text(subject));
}

VELM_API int32_t EmlMsgAddHeader(EmlHandle* handle, const char* name, const char* body) {
    ComposedMessage* m = HandleAs<ComposedMessage>(handle);
    if (m == nullptr) return EML_ERROR_INVALID_HANDLE;
    return AddHeader(*m, Text(name), Text(body));
}

VELM_API int32_t EmlMsgSetTextualBody(EmlHandle* handle, const char* text, int32_t format,
                                      const char* otherFormat, const char* charset,
                                      int32_t encoding) {
    ComposedMessage* m = HandleAs<ComposedMessage>(handle);
    if (m == nullptr) return EML_ERROR_INVALID_HANDLE;
    // Null strings reach the operation as absent values, each with its own meaning there: a null
    // charset, for example, selects the default.
    return SetTextualBody(*m, Text(text), format, Text(otherFormat), Text(charset), encoding);
}

VELM_API int32_t EmlMsgAddAttachment(EmlHandle* handle, const char* path, int32_t encoding,
                                     const char* displayName, const char* description) {
    ComposedMessage* m = HandleAs<ComposedMessage>(handle);
    if (m == nullptr) return EML_ERROR_INVALID_HANDLE;
    return AddAttachment(*m, Text(path), encoding, Text(displayName), Text(description));
}

VELM_API int32_t EmlMsgAddEncapsulatedMessage(EmlHandle* handle, const EmlHandle* parsed) {
    ComposedMessage* m = HandleAs<ComposedMessage>(handle);
    if (m == nullptr) return EML_ERROR_INVALID_HANDLE;
    const ParsedMessage* message = HandleAs<ParsedMessage>(parsed);
    // The message handle is good at this point, so the failure is recorded in it even though the
    // other handle is at fault. The MIME entities survive, as the operation that empties them is
    // not reached.
    if (message == nullptr) return Record(m->lastResult, EML_ERROR_INVALID_HANDLE);
    return AddEncapsulatedMessage(*m, *message);
}

VELM_API int32_t EmlMsgAddMimeEntity(EmlHandle* handle, const EmlMimeEntityDescription* entity,
                                     int32_t alternative) {
    ComposedMessage* m = HandleAs<ComposedMessage>(handle);
    if (m == nullptr) return EML_ERROR_INVALID_HANDLE;
    // Returning here comes before any emptying, so a null description leaves the body and
    // attachments in place.
    if (entity == nullptr) return Missing(*m);
    // The values are matched to EntityInput by position. format and encoding are both int32_t, so
    // swapping them would compile and go unnoticed.
    const EntityInput input{Text(entity->body),       entity->format,   Text(entity->otherFormat),
                            Text(entity->charset),    entity->encoding, Text(entity->displayName),
                            Text(entity->description)};
    return AddMimeEntity(*m, input, alternative != 0);
}

VELM_API int32_t EmlMsgAddMimeEntityHeader(EmlHandle* handle, int32_t index, const char* name,
                                           const char* body) {
    ComposedMessage* m = HandleAs<ComposedMessage>(handle);
    if (m == nullptr) return EML_ERROR_INVALID_HANDLE;
    // The index goes on unchecked; the operation compares it with the current number of entities.
    return AddMimeEntityHeader(*m, index, Text(name), Text(body));
}

VELM_API int32_t EmlMsgClearContents(EmlHandle* handle, int32_t options) {
    ComposedMessage* m = HandleAs<ComposedMessage>(handle);
    if (m == nullptr) return EML_ERROR_INVALID_HANDLE;
    // options is handed over as it is and no value is refused, so with a good handle the result is
    // 1.
    ClearContents(*m, options);
    return EML_SUCCESS;
}
