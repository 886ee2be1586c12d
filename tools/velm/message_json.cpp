/*
 * Prints a message tree as one JSON document while the tree is being walked. The walk calls a
 * visitor, which reads the message or entity at hand, writes its members and leaves its object
 * open, so that lists reported before the matching end call become further members of it. With the
 * decode option, an object also gets a "decoded" member holding the readable view beside the exact
 * bytes. Begin and end calls must pair up, since the nesting of the output rests on them.
 */
#include "message_json.h"

#include "json_writer.h"
#include "message_walk.h"

#include <strings.h>

#include <optional>
#include <string>

namespace velm::cli {
namespace {

class JsonVisitor final : public TreeVisitor {
public:
    // The options are kept by reference and must outlive the visitor.
    JsonVisitor(OutputStream& out, const ReadOptions& options, bool containerBodies)
        : json_(out), options_(options), containerBodies_(containerBodies) {}

    void BeginMessage(EmlHandle* handle, int32_t, int depth) override {
        // Not const, because the decoded view is later read into the same object.
        Message m = ReadMessage(handle, options_);
        json_.BeginObject();
        json_.Key("sender");
        WriteMailbox(m.sender);
        WriteAddressing(m, &JsonVisitor::WriteMailboxes);
        Member("subject", m.subject);
        Member("content_type", m.contentType);
        Member("content_subtype", m.contentSubtype);
        Member("encoding", m.encoding);
        json_.Key("textual_body");
        json_.BeginObject();
        Member("format", m.textualBody.format);
        Member("charset", m.textualBody.charset);
        Member("text", m.textualBody.Text());
        json_.EndObject();
        WriteFields(m.headerFields);
        // Must stay the last use of m: it empties the exact body and header fields and overwrites
        // the rest with decoded values.
        if (options_.decode) WriteDecodedMessage(handle, depth, m);
    }

    void EndMessage(EmlHandle*, int) override { json_.EndObject(); }

    void BeginEntity(EmlHandle* handle, int32_t, int32_t parts, int) override {
        const Entity e = ReadEntity(handle);
        json_.BeginObject();
        Member("content_type", e.contentType);
        Member("content_subtype", e.contentSubtype);
        Member("description", e.description);
        Member("encoding", e.encoding);
        Member("disposition_type", e.dispositionType);
        Member("content_id", e.contentId);
        Member("charset", e.charset);
        Member("filename", e.filename);
        WriteFields(e.headerFields);
        // With 3 parts and containerBodies false, both bodies are null and the engine is not asked
        // for them. A leaf passes whatever the flag says.
        const bool bodies = parts == 0 || containerBodies_;
        json_.Key("raw_body");
        if (bodies) {
            json_.Bytes(ViewBody(EmlEntityViewRawBody, handle));
        } else {
            // Null means the body was left out; an empty body is written as "".
            json_.Null();
        }
        json_.Key("decoded_body");
        if (bodies) {
            json_.Bytes(ViewBody(EmlEntityViewDecodedBody, handle));
        } else {
            json_.Null();
        }
        if (options_.decode) WriteDecodedEntity(handle, parts, e);
    }

    void EndEntity(int) override { json_.EndObject(); }

    void BeginList(ListKind kind, int32_t, int) override {
        switch (kind) {
        case ListKind::Attachments:
            json_.Key("attachments");
            break;
        case ListKind::EncapsulatedMessages:
            json_.Key("encapsulated_messages");
            break;
        // Both kinds share one key, so a reader can descend through the tree with a single name.
        case ListKind::MimeEntities:
        case ListKind::Parts:
            json_.Key("mime_entities");
            break;
        }
        // What the walk reports next lands in this array, which is why messages and entities open
        // their objects without a key.
        json_.BeginArray();
    }

    void EndList(ListKind, int32_t, int) override { json_.EndArray(); }

private:
    // The mailbox lists, the groups and the date, each mailbox written by write: in full, or
    // by name for the decoded view.
    void WriteAddressing(const Message& m,
                         void (JsonVisitor::*write)(const std::vector<Mailbox>&)) {
        // The order of this table is the order of the keys in the output. It points at the lists
        // in m, so none is copied.
        const std::pair<const char*, const std::vector<Mailbox>*> lists[] = {
            {"authors", &m.authors},
            {"reply_to", &m.replyTo},
            {"to", &m.to},
            {"cc", &m.cc},
            {"bcc", &m.bcc}};
        for (const auto& [key, list] : lists) {
            json_.Key(key);
            (this->*write)(*list);
        }
        json_.Key("groups");
        json_.BeginObject();
        // The order must match the indexes of m.groups: 0 is reply_to, 1 to, 2 cc and 3 bcc. A
        // kind without groups still gets its key, with an empty array.
        const char* groupKeys[] = {"reply_to", "to", "cc", "bcc"};
        for (int g = 0; g < 4; ++g) {
            json_.Key(groupKeys[g]);
            json_.BeginArray();
            for (const auto& group : m.groups[g]) {
                json_.BeginObject();
                Member("name", group.name);
                json_.Key("members");
                (this->*write)(group.members);
                json_.EndObject();
            }
            json_.EndArray();
        }
        json_.EndObject();
        json_.Key("date");
        if (m.date) {
            json_.Bytes(*m.date);
        } else {
            json_.Null();
        }
    }

    // The message as the text view reads it. The exact textual body is already written and is
    // freed before the decoded one is read.
    void WriteDecodedMessage(EmlHandle* handle, int depth, Message& m) {
        m.textualBody = {};
        m.headerFields = {};
        // Decodes in place, so this may run only after the exact values have been written.
        const bool hasBody = DecodeMessage(handle, options_, m);
        json_.Key("decoded");
        json_.BeginObject();
        // A plain string here, where the exact view has an object with name and address.
        Member("sender", m.sender.displayName);
        WriteAddressing(m, &JsonVisitor::WriteNames);
        Member("subject", m.subject);
        json_.Key("body");
        if (hasBody) {
            json_.BeginObject();
            Member("format", m.textualBody.format);
            Member("charset", m.textualBody.charset);
            Member("text", m.textualBody.Text());
            json_.EndObject();
        } else {
            json_.Null();
        }
        // Only the message walked was loaded; encapsulated ones are parsed as they stand.
        const int32_t applied = depth == 0 ? options_.loadApplied : 0;
        json_.Key("line_ends_converted");
        // Each flag is one bit of applied, so both can be true at once; below depth 0 applied is 0
        // and both are false.
        json_.Bool((applied & EML_LOAD_LF_TO_CRLF) != 0);
        json_.Key("mbox_line_skipped");
        json_.Bool((applied & EML_LOAD_SKIP_MBOX_FROM) != 0);
        json_.EndObject();
    }

    void WriteDecodedEntity(EmlHandle* handle, int32_t parts, const Entity& e) {
        json_.Key("decoded");
        json_.BeginObject();
        Member("filename", ReadFileName(handle));
        json_.Key("text");
        std::optional<std::string_view> text;
        // MIME type names ignore case, so "TEXT" qualifies as well. An entity with parts, or of
        // another type, keeps text unset and gets null.
        if (parts == 0 && strcasecmp(e.contentType.c_str(), "text") == 0)
            text = ViewUtf8Text(handle);
        if (text) {
            json_.Bytes(*text);
        } else {
            json_.Null();
        }
        json_.EndObject();
    }

    // Has the same signature as WriteMailboxes, so that WriteAddressing can be handed either one.
    // Addresses are dropped.
    void WriteNames(const std::vector<Mailbox>& mailboxes) {
        json_.BeginArray();
        for (const auto& mailbox : mailboxes)
            json_.Bytes(mailbox.displayName);
        json_.EndArray();
    }

    void Member(const char* key, std::string_view bytes) {
        json_.Key(key);
        json_.Bytes(bytes);
    }

    void WriteMailbox(const Mailbox& mailbox) {
        json_.BeginObject();
        Member("display_name", mailbox.displayName);
        Member("address", mailbox.address);
        json_.EndObject();
    }

    void WriteMailboxes(const std::vector<Mailbox>& mailboxes) {
        json_.BeginArray();
        for (const auto& mailbox : mailboxes)
            WriteMailbox(mailbox);
        json_.EndArray();
    }

    // An array of pairs rather than an object keyed by name, because a header may repeat a field
    // and the order matters.
    void WriteFields(const std::vector<Field>& fields) {
        json_.Key("header_fields");
        json_.BeginArray();
        for (const auto& field : fields) {
            json_.BeginObject();
            Member("name", field.name);
            Member("body", field.body);
            json_.EndObject();
        }
        json_.EndArray();
    }

    JsonWriter json_;
    const ReadOptions& options_;
    bool containerBodies_;
};

} // namespace

void WriteMessageJson(EmlHandle* message, const ReadOptions& options, bool containerBodies,
                      OutputStream& out) {
    JsonVisitor visitor(out, options, containerBodies);
    // Output goes out during the walk, so an exception from here leaves an unfinished document and
    // no final newline.
    WalkMessage(message, visitor);
    out.Put('\n');
}

} // namespace velm::cli
