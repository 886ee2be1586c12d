/*
 * Turns a parsed message into its tree of automation objects. Builder works from a stack instead
 * of recursion: filling one object appends its children to its collections and pushes them, and
 * Run continues until nothing is pending. Each step returns the first result below 1 and leaves
 * what was already appended, which Message::Attach then clears. The root must have its handle
 * stored before the build starts.
 */
#include "message_tree.h"

#include "entity.h"
#include "items.h"
#include "message.h"

#include <velm/query.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

namespace velm::automation {
namespace {

// An object whose handle is stored and whose collections are still to be filled. Its parent's
// collection holds it, so it lives while the tree is built.
struct Pending {
    // Exactly one of the two pointers is set, and Run chooses the fill function by testing this
    // one. Neither holds a reference.
    Message* message = nullptr;
    MimeEntity* entity = nullptr;
};

// Null becomes absent text; constructing a std::string from a null pointer would be undefined.
std::optional<std::string> Copy(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// The mailbox kinds of Authors, ReplyTo, To, CC and BCC, in the order of Message::Mailboxes.
constexpr int32_t kMailboxKinds[5] = {EML_ADDRESS_FROM, EML_ADDRESS_REPLY_TO, EML_ADDRESS_TO,
                                      EML_ADDRESS_CC, EML_ADDRESS_BCC};

int32_t FillMailboxes(EmlHandle* handle, int32_t kind, MailboxCollection& into) {
    int32_t count = 0;
    // Count and fetch pass the same third argument, so that i indexes the list that was counted. A
    // count of 0 adds nothing and is a success.
    if (const int32_t rc = EmlMsgGetMailboxCount(handle, kind, 1, &count); rc < 1) return rc;
    for (int32_t i = 0; i < count; ++i) {
        EmlMailboxPair* pair = nullptr;
        if (const int32_t rc = EmlMsgGetMailbox(handle, kind, 1, i, &pair); rc < 1) return rc;
        Mailbox* mailbox = nullptr;
        // Preset so that an allocation failure while copying the texts looks like a failed
        // creation, and control still reaches the release of pair.
        HRESULT hr = E_OUTOFMEMORY;
        try {
            hr = Mailbox::CreateObject(&mailbox, Copy(pair->displayName), Copy(pair->address));
        } catch (const std::bad_alloc&) {
        }
        EmlMsgFreeMailboxes(&pair, 1);
        if (FAILED(hr)) return EML_ERROR_ALLOC_MEMORY_FAILED;
        const bool added = into.Append(mailbox);
        // The collection holds its own reference, so this gives up the creator's; if Append
        // failed, it frees the mailbox.
        mailbox->Release();
        if (!added) return EML_ERROR_ALLOC_MEMORY_FAILED;
    }
    return EML_SUCCESS;
}

// One text of a header field read into a string of the size the engine asked for.
int32_t FieldText(EmlHandle* handle, int32_t index, int32_t occurrence, bool body,
                  std::optional<std::string>& out) {
    // A first call with null buffers asks for both sizes; the second fetches only the text wanted
    // and leaves the other buffer null.
    int32_t nameSize = 0, bodySize = 0;
    if (const int32_t rc =
            EmlMsgGetHeaderField(handle, index, nullptr, &nameSize, nullptr, &bodySize, occurrence);
        rc < 1)
        return rc;
    const int32_t size = body ? bodySize : nameSize;
    std::string text(static_cast<size_t>(size > 0 ? size : 1), '\0');
    int32_t length = size, other = 0;
    const int32_t rc = body ? EmlMsgGetHeaderField(handle, index, nullptr, &other, text.data(),
                                                   &length, occurrence)
                            : EmlMsgGetHeaderField(handle, index, text.data(), &length, nullptr,
                                                   &other, occurrence);
    if (rc < 1) return rc;
    // The size counts a terminator that the length leaves out: "Subject" needs size 8 and gives
    // length 7. A length that reaches the size is therefore a failure, and an empty text needs a
    // size of at least 1.
    if (length < 0 || length >= size) return EML_ERROR_FAILED;
    text.resize(static_cast<size_t>(length));
    out = std::move(text);
    return EML_SUCCESS;
}

// Every field, grouped by name in the order of first appearance, each name's fields in
// order. The number of occurrences comes from the engine, so a field with an empty body is
// listed in its place (with an empty body) and does not hide the later fields of its name.
int32_t FillFields(EmlHandle* handle, HeaderFieldCollection& into) {
    int32_t names = 0;
    if (const int32_t rc = EmlMsgGetHeaderFieldCount(handle, &names); rc < 1) return rc;
    // i counts distinct names and n the fields of one name. Received, Subject, Received gives two
    // names and is appended as Received, Received, Subject.
    for (int32_t i = 0; i < names; ++i) {
        int32_t occurrences = 0;
        if (const int32_t rc = EmlMsgGetHeaderFieldOccurrenceCount(handle, i, &occurrences); rc < 1)
            return rc;
        for (int32_t n = 0; n < occurrences; ++n) {
            std::optional<std::string> name, body;
            // FieldText does not catch its own allocation failure, so it is turned into a result
            // code here.
            try {
                if (const int32_t rc = FieldText(handle, i, n, false, name); rc < 1) return rc;
                if (const int32_t rc = FieldText(handle, i, n, true, body); rc < 1) return rc;
            } catch (const std::bad_alloc&) {
                return EML_ERROR_ALLOC_MEMORY_FAILED;
            }
            HeaderField* field = nullptr;
            if (FAILED(HeaderField::CreateObject(&field, std::move(name), std::move(body))))
                return EML_ERROR_ALLOC_MEMORY_FAILED;
            const bool added = into.Append(field);
            field->Release();
            if (!added) return EML_ERROR_ALLOC_MEMORY_FAILED;
        }
    }
    return EML_SUCCESS;
}

class Builder {
public:
    int32_t Run(Message& root) {
        if (const int32_t rc = Push({&root, nullptr}); rc < 1) return rc;
        // The last object pushed is filled first. This does not affect the order inside a
        // collection, because FillList appends all the siblings before any of them is filled.
        while (!pending_.empty()) {
            // Copied before the pop, since the fill below pushes more entries and may move the
            // vector's storage.
            const Pending next = pending_.back();
            pending_.pop_back();
            const int32_t rc = next.message ? FillMessage(*next.message) : FillEntity(*next.entity);
            if (rc < 1) return rc;
        }
        return EML_SUCCESS;
    }

private:
    // Turns a failed allocation into a result code, so that no exception leaves the builder from
    // here.
    int32_t Push(Pending p) {
        try {
            pending_.push_back(p);
            return EML_SUCCESS;
        } catch (const std::bad_alloc&) {
            return EML_ERROR_ALLOC_MEMORY_FAILED;
        }
    }

    // A new entity on handle (taken over), appended to into and left to be filled.
    int32_t AddEntity(EmlHandle* handle, MimeEntityCollection& into) {
        MimeEntity* entity = nullptr;
        // No object exists yet to own the handle, so it is destroyed here; after TakeHandle the
        // entity is responsible for it.
        if (FAILED(MimeEntity::CreateObject(&entity))) {
            EmlHandleDestroy(&handle);
            return EML_ERROR_ALLOC_MEMORY_FAILED;
        }
        entity->TakeHandle(handle);
        // FillEntity dereferences both collections untested, so an entity lacking one must not be
        // pushed.
        const bool complete = entity->Fields() && entity->Children();
        const bool added = complete && into.Append(entity);
        entity->Release();
        if (!added) return EML_ERROR_ALLOC_MEMORY_FAILED;
        // The raw pointer stays valid after the Release above because the parent's collection
        // holds the entity.
        return Push({nullptr, entity});
    }

    int32_t AddMessage(EmlHandle* handle, MessageCollection& into) {
        Message* message = nullptr;
        if (FAILED(Message::CreateObject(&message))) {
            EmlHandleDestroy(&handle);
            return EML_ERROR_ALLOC_MEMORY_FAILED;
        }
        // Reset only stores the handle. Calling Attach here would start a nested build for each
        // level and defeat the stack.
        message->Reset(handle);
        const bool added = message->Complete() && into.Append(message);
        // When the message was not added, this drops its last reference, and its destructor
        // destroys the handle.
        message->Release();
        if (!added) return EML_ERROR_ALLOC_MEMORY_FAILED;
        return Push({message, nullptr});
    }

    // Walks one engine list in index order. Each item fetched is a handle that add must take over
    // whatever its result, so nothing is destroyed here when add fails.
    template <class Get, class Add>
    int32_t FillList(EmlHandle* handle, int32_t (*count)(EmlHandle*, int32_t*), Get get, Add add) {
        int32_t n = 0;
        if (const int32_t rc = count(handle, &n); rc < 1) return rc;
        for (int32_t i = 0; i < n; ++i) {
            EmlHandle* item = nullptr;
            if (const int32_t rc = get(handle, &item, i); rc < 1) return rc;
            if (const int32_t rc = add(item); rc < 1) return rc;
        }
        return EML_SUCCESS;
    }

    int32_t FillMessage(Message& message) {
        // Needed for the root, which arrives without the check that AddMessage makes for
        // encapsulated messages.
        if (!message.Complete()) return EML_ERROR_ALLOC_MEMORY_FAILED;
        EmlHandle* handle = message.Handle();
        for (int i = 0; i < 5; ++i)
            if (const int32_t rc = FillMailboxes(handle, kMailboxKinds[i], *message.Mailboxes(i));
                rc < 1)
                return rc;
        if (const int32_t rc = FillFields(handle, *message.Fields()); rc < 1) return rc;
        int32_t rc = FillList(handle, EmlMsgGetAttachmentCount, EmlMsgGetAttachment,
                              [&](EmlHandle* h) { return AddEntity(h, *message.Attachments()); });
        if (rc < 1) return rc;
        rc = FillList(handle, EmlMsgGetEncapsulatedCount, EmlMsgGetEncapsulatedMessage,
                      [&](EmlHandle* h) { return AddMessage(h, *message.Encapsulated()); });
        if (rc < 1) return rc;
        return FillList(handle, EmlMsgGetEntityCount, EmlMsgGetEntity,
                        [&](EmlHandle* h) { return AddEntity(h, *message.Entities()); });
    }

    int32_t FillEntity(MimeEntity& entity) {
        // Both collections were checked by AddEntity before the entity was pushed. Its children go
        // through AddEntity again, so nested parts are reached at any depth.
        EmlHandle* handle = entity.Handle();
        if (const int32_t rc = FillFields(handle, *entity.Fields()); rc < 1) return rc;
        return FillList(handle, EmlMsgGetEntityCount, EmlMsgGetEntity,
                        [&](EmlHandle* h) { return AddEntity(h, *entity.Children()); });
    }

    // Objects still to be filled; after a failure the rest is simply dropped, as the entries own
    // nothing.
    std::vector<Pending> pending_;
};

} // namespace

// The root's collections must be empty on entry, because the build only appends.
int32_t BuildMessageTree(Message& root) {
    return Builder().Run(root);
}

} // namespace velm::automation
