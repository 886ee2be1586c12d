// velm through its public functions, as tools/velm/message_tree.cpp reads a message.
#include "peer.h"

#include <velm/velm.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace peers {
namespace {

// Deepest nesting read, as the velm command's reader.
constexpr int kMaxDepth = 64;

// Only a result of exactly 1 passes. Zero and any other code become an exception that carries the
// number.
void Check(int32_t result) {
    if (result != 1) throw std::runtime_error("velm call failed: " + std::to_string(result));
}

// A text in a buffer of its own, as the object model hands out strings (no filling first).
struct Text {
    // The characters stay uninitialised until a query has written them, so read them only after
    // the filling call.
    std::unique_ptr<char[]> bytes;
    // Length of the text, and also the in-out argument of the filling call.
    int32_t size = 0;
    // The view borrows the buffer and is valid only while this Text lives. In
    // tally.Text(Fetch(...)) the temporary lasts until the whole expression ends, which is long
    // enough for the call.
    operator std::string_view() const { return {bytes.get(), static_cast<size_t>(size)}; }
};

// make_unique_for_overwrite leaves the characters unset, so no time goes into zeroing a buffer
// that is about to be overwritten. A size of 0 still gives a non-null pointer.
Text NewText(int32_t size) {
    return {std::make_unique_for_overwrite<char[]>(size), size};
}

// A text query asked twice: for the size, then into a buffer of that size.
template <class Query> Text Fetch(Query&& query) {
    int32_t size = 0;
    Check(query(nullptr, &size));
    Text text = NewText(size);
    // The size goes in as the buffer's capacity, and the view then covers whatever length this
    // second call leaves there.
    Check(query(text.bytes.get(), &text.size));
    return text;
}

void ReadMailbox(const EmlMailboxPair& pair, Tally& tally) {
    tally.Text(pair.address);
    // The display name may be null, and then only the address is tallied. The mailbox counts once
    // either way.
    if (pair.displayName) tally.Text(pair.displayName);
    ++tally.mailboxes;
}

void ReadAddresses(EmlHandle* message, Tally& tally) {
    // Stepping an integer from one constant to the other relies on the address kinds having
    // consecutive values.
    for (int32_t kind = EML_ADDRESS_FROM; kind <= EML_ADDRESS_BCC; ++kind) {
        // The same flag must go to the count and to each indexed read, so that index i refers to
        // the list that was counted.
        const int32_t withGroups = kind >= EML_ADDRESS_REPLY_TO;
        int32_t count = 0;
        Check(EmlMsgGetMailboxCount(message, kind, withGroups, &count));
        for (int32_t i = 0; i < count; ++i) {
            EmlMailboxPair* pair = nullptr;
            Check(EmlMsgGetMailbox(message, kind, withGroups, i, &pair));
            ReadMailbox(*pair, tally);
            // The pair is released only after ReadMailbox has read its strings. The 1 is the
            // number of pairs handed back.
            EmlMsgFreeMailboxes(&pair, 1);
        }
        if (!withGroups) continue;
        int32_t groups = 0;
        Check(EmlMsgGetGroupCount(message, kind, &groups));
        for (int32_t g = 0; g < groups; ++g)
            tally.Text(Fetch([&](char* buffer, int32_t* size) {
                return EmlMsgGetGroupName(message, kind, g, buffer, size);
            }));
    }
}

// Fields are reached in two steps: i picks a distinct name and n one occurrence of it. A header
// with three fields of one name and one of another gives names = 2, occurrences of 3 and 1, and
// adds 4 to tally.fields.
void ReadHeaderFields(EmlHandle* node, Tally& tally) {
    int32_t names = 0;
    Check(EmlMsgGetHeaderFieldCount(node, &names));
    for (int32_t i = 0; i < names; ++i) {
        int32_t occurrences = 0;
        Check(EmlMsgGetHeaderFieldOccurrenceCount(node, i, &occurrences));
        for (int32_t n = 0; n < occurrences; ++n) {
            int32_t nameSize = 0;
            int32_t bodySize = 0;
            // With both buffers null, one call reports the two sizes together.
            Check(EmlMsgGetHeaderField(node, i, nullptr, &nameSize, nullptr, &bodySize, n));
            std::string name(static_cast<size_t>(nameSize), '\0');
            std::string body(static_cast<size_t>(bodySize), '\0');
            // Both sizes are passed again and may change, so the views below are cut to the
            // reported sizes, not to the strings' lengths.
            Check(EmlMsgGetHeaderField(node, i, name.data(), &nameSize, body.data(), &bodySize, n));
            tally.Text(std::string_view(name.data(), static_cast<size_t>(nameSize)));
            tally.Text(std::string_view(body.data(), static_cast<size_t>(bodySize)));
            ++tally.fields;
        }
    }
}

using EntityText = int32_t (*)(EmlHandle*, char*, int32_t*);

// Binds the node to a plain getter, giving Fetch the two-argument query it calls twice.
void ReadEntityText(EntityText get, EmlHandle* node, Tally& tally) {
    tally.Text(Fetch([&](char* buffer, int32_t* size) { return get(node, buffer, size); }));
}

// Texts, parameters and header fields are read for every entity, but a body only where there are
// no children. A multipart container therefore adds no body bytes itself, and its parts add theirs
// through the recursion.
void ReadEntity(EmlHandle* entity, bool decode, int depth, Tally& tally) {
    ++tally.entities;
    // These getters share one signature, so a list of function pointers can drive them. The two
    // parameter getters below also take a name and need their own lambdas.
    for (EntityText get :
         {EmlEntityGetContentType, EmlEntityGetContentSubtype, EmlEntityGetEncoding,
          EmlEntityGetDispositionType, EmlEntityGetContentId})
        ReadEntityText(get, entity, tally);
    tally.Text(Fetch([&](char* buffer, int32_t* size) {
        return EmlEntityGetContentParameter(entity, "charset", buffer, size);
    }));
    tally.Text(Fetch([&](char* buffer, int32_t* size) {
        return EmlEntityGetDispositionParameter(entity, "filename", buffer, size);
    }));
    ReadHeaderFields(entity, tally);
    int32_t children = 0;
    Check(EmlMsgGetEntityCount(entity, &children));
    if (children == 0) {
        ReadEntityText(EmlEntityGetRawBody, entity, tally);
        if (decode) {
            int32_t size = 0;
            // The decoded body follows the same ask-then-fill pattern as Fetch, but is written out
            // here because its length goes to decodedBytes and not to the text tally.
            Check(EmlEntityGetDecodedBody(entity, nullptr, &size));
            Text bytes = NewText(size);
            Check(EmlEntityGetDecodedBody(entity, bytes.bytes.get(), &bytes.size));
            tally.decodedBytes += bytes.size;
        }
    }
    // An entity at depth 64 is still read itself, but its children are not opened. Reaching the
    // limit ends the descent quietly, without an error.
    for (int32_t i = 0; i < children && depth < kMaxDepth; ++i) {
        EmlHandle* child = nullptr;
        Check(EmlMsgGetEntity(entity, &child, i));
        ReadEntity(child, decode, depth + 1, tally);
        EmlHandleDestroy(&child);
    }
}

// The depth is shared by entities and encapsulated messages, so nesting that alternates between
// the two is bounded by the same limit.
void ReadMessage(EmlHandle* message, bool decode, int depth, Tally& tally) {
    ++tally.messages;
    ReadAddresses(message, tally);
    int32_t size = 0;
    // The date is read once into a fixed buffer of 64 characters, without first asking for its
    // size, and is not added to the tally.
    std::string date(64, '\0');
    size = static_cast<int32_t>(date.size());
    EmlMsgGetDate(message, date.data(), &size, DATE_DEFAULT); // an unreadable date is no failure
    tally.Text(Fetch(
        [&](char* buffer, int32_t* size) { return EmlMsgGetSubject(message, buffer, size); }));
    ReadHeaderFields(message, tally);
    int32_t attachments = 0;
    Check(EmlMsgGetAttachmentCount(message, &attachments));
    // This pass adds only the attachments' file names; bodies are read in the entity walk below.
    for (int32_t i = 0; i < attachments; ++i) {
        EmlHandle* attachment = nullptr;
        Check(EmlMsgGetAttachment(message, &attachment, i));
        tally.Text(Fetch([&](char* buffer, int32_t* size) {
            return EmlEntityGetDispositionParameter(attachment, "filename", buffer, size);
        }));
        EmlHandleDestroy(&attachment);
    }
    int32_t entities = 0;
    Check(EmlMsgGetEntityCount(message, &entities));
    for (int32_t i = 0; i < entities; ++i) {
        EmlHandle* entity = nullptr;
        Check(EmlMsgGetEntity(message, &entity, i));
        ReadEntity(entity, decode, depth + 1, tally);
        EmlHandleDestroy(&entity);
    }
    int32_t encapsulated = 0;
    Check(EmlMsgGetEncapsulatedCount(message, &encapsulated));
    // Each inner message gets the full treatment, its own addresses, subject and entities
    // included. At depth 64 none is opened.
    for (int32_t i = 0; i < encapsulated && depth < kMaxDepth; ++i) {
        EmlHandle* inner = nullptr;
        Check(EmlMsgGetEncapsulatedMessage(message, &inner, i));
        ReadMessage(inner, decode, depth + 1, tally);
        EmlHandleDestroy(&inner);
    }
}

} // namespace

// The loaded message is the root at depth 0, so its direct entities are read at depth 1. The
// handle is destroyed after the walk, since everything below is reached through it.
void ReadMessageFile(const char* path, bool decode, Tally& tally) {
    EmlHandle* message = nullptr;
    Check(EmlMsgLoad(&message, path));
    ReadMessage(message, decode, 0, tally);
    EmlHandleDestroy(&message);
}

// Builds one plain-text message with one attachment. The handle must be created first, and the
// save comes after every setter so that the file holds all of them.
void ComposeAndSave(const char* attachmentPath, const char* outputPath) {
    EmlHandle* message = nullptr;
    Check(EmlMsgCreate(&message));
    const EmlMailboxItem author = {"joe@example.com", "Joe Public"};
    const EmlMailboxItem recipient = {"ann@example.org", "Ann Other"};
    Check(EmlMsgAddAuthor(message, &author));
    Check(EmlMsgAddRecipient(message, &recipient, RCPT_TO));
    Check(EmlMsgSetSubject(message, "The figures"));
    // The body encoding is left to the library here, while the attachment below is fixed to
    // base64.
    Check(EmlMsgSetTextualBody(message, "Here are the figures.\r\n", FORMAT_PLAIN, nullptr, nullptr,
                               BODY_ENC_AUTO));
    Check(EmlMsgAddAttachment(message, attachmentPath, ATTACH_ENC_BASE64, nullptr, nullptr));
    Check(EmlMsgSave(message, outputPath, 1));
    EmlHandleDestroy(&message);
}

} // namespace peers
