// vmime printing what `velm dump --json --container-bodies` prints: the message's fields, its
// attachments, encapsulated messages and MIME tree, every entity's raw and decoded body.
//   dump_vmime FILE
#include "dump_json.h"

#include <vmime/platforms/posix/posixHandler.hpp>
#include <vmime/vmime.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace {

using vmime::dynamicCast;
using vmime::shared_ptr;

// The functions below all append to this one writer and hand nothing back, so the order of their
// calls is the order of the output; main flushes it once at the end.
peers::DumpJson json;

void Mailbox(const std::string& name, const std::string& address) {
    json.BeginObject();
    json.Member("display_name", name);
    json.Member("address", address);
    json.EndObject();
}

// The name is its words' buffers joined, with no charset conversion, so bytes in different
// charsets may stand side by side.
void Mailbox(const vmime::mailbox& m) {
    Mailbox(m.getName().getWholeBuffer(), m.getEmail().toString());
}

// The mailboxes of an address field, group members after the plain ones; its groups.
void AddressField(const shared_ptr<vmime::header>& header, const char* name, bool groups) {
    // The array is opened before the lookup, so a missing field or a value of an unexpected type
    // still prints as an empty array.
    json.BeginArray();
    auto field = header->findField(name);
    // One list serves two kinds of call. For "a@x, G: b@x, c@x;, d@x" a call with groups false
    // writes a, d, b, c; a call with groups true writes a single object named G with b and c as
    // members.
    auto list = field ? dynamicCast<const vmime::addressList>(field->getValue()) : nullptr;
    if (list) {
        for (size_t i = 0; i < list->getAddressCount(); ++i) {
            auto address = list->getAddressAt(i);
            auto group = dynamicCast<const vmime::mailboxGroup>(address);
            if (!groups && !group) {
                if (auto m = dynamicCast<const vmime::mailbox>(address)) Mailbox(*m);
            } else if (groups && group) {
                json.BeginObject();
                json.Member("name", group->getName().getWholeBuffer());
                json.Key("members");
                json.BeginArray();
                for (size_t j = 0; j < group->getMailboxCount(); ++j)
                    Mailbox(*group->getMailboxAt(j));
                json.EndArray();
                json.EndObject();
            }
        }
        // A second walk over the same list, because group members must follow all the plain
        // mailboxes rather than stand where their group does.
        if (!groups)
            for (size_t i = 0; i < list->getAddressCount(); ++i)
                if (auto g = dynamicCast<const vmime::mailboxGroup>(list->getAddressAt(i)))
                    for (size_t j = 0; j < g->getMailboxCount(); ++j)
                        Mailbox(*g->getMailboxAt(j));
    } else if (field && !groups) {
        // vmime may give a field a mailbox list or a single mailbox as its value, neither of which
        // is an address list. They hold no groups, so a groups call leaves the array empty.
        if (auto mailboxes = dynamicCast<const vmime::mailboxList>(field->getValue())) {
            for (size_t i = 0; i < mailboxes->getMailboxCount(); ++i)
                Mailbox(*mailboxes->getMailboxAt(i));
        } else if (auto m = dynamicCast<const vmime::mailbox>(field->getValue())) {
            Mailbox(*m);
        }
    }
    json.EndArray();
}

std::string Parameter(const shared_ptr<vmime::header>& header, const char* field,
                      const char* name) {
    // The cast gives null both for a missing field and for one that takes no parameters, so these
    // cases and an absent parameter all end as the empty string.
    auto f = dynamicCast<vmime::parameterizedHeaderField>(header->findField(field));
    if (!f || !f->hasParameter(name)) return "";
    return f->getParameter(name)->getValue().getBuffer();
}

std::string FieldText(const shared_ptr<vmime::header>& header, const char* name) {
    auto field = header->findField(name);
    // The text is generated back from the parsed value, so its folding and spacing may differ from
    // the source.
    return field ? field->getValue()->generate() : "";
}

// Fields grouped by name in order of first appearance, as the command lists them.
void HeaderFields(const shared_ptr<vmime::header>& header) {
    // Maps a lower-cased field name to its index in groups, which keeps the order of first
    // appearance that the map itself lacks. Received, To, received gives Received, received, To.
    std::unordered_map<std::string, size_t> groupOf;
    std::vector<std::vector<shared_ptr<vmime::headerField>>> groups;
    for (const auto& field : header->getFieldList()) {
        std::string key = field->getName();
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The value offered is the index a new group would get. If the name is already known,
        // emplace changes nothing and it points at the earlier index, so a group is added only
        // along with a new key.
        const auto [it, added] = groupOf.emplace(std::move(key), groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(field);
    }
    json.Key("header_fields");
    json.BeginArray();
    for (const auto& group : groups) {
        for (const auto& field : group) {
            json.BeginObject();
            json.Member("name", field->getName());
            json.Member("body", field->getValue()->generate());
            json.EndObject();
        }
    }
    json.EndArray();
}

vmime::mediaType Type(const shared_ptr<vmime::header>& header) {
    // The presence check must come first: vmime's accessors such as ContentType() insert the field
    // when it is absent, and HeaderFields would then print a field the message never had. The
    // default is the one MIME gives an untyped entity.
    if (!header->hasField(vmime::fields::CONTENT_TYPE)) return vmime::mediaType("text", "plain");
    return *header->ContentType()->getValue<vmime::mediaType>();
}

// Writes one entity and, through its parts, the whole tree below it. An encapsulated message
// without parts of its own is printed as a leaf here; Inner and Message take care of its contents.
void Entity(const shared_ptr<vmime::header>& header, const shared_ptr<vmime::body>& body) {
    const vmime::mediaType type = Type(header);
    json.BeginObject();
    json.Member("content_type", type.getType());
    json.Member("content_subtype", type.getSubType());
    json.Member("description", FieldText(header, vmime::fields::CONTENT_DESCRIPTION));
    json.Member("encoding", body->getEncoding().getName());
    std::string disposition;
    if (header->hasField(vmime::fields::CONTENT_DISPOSITION))
        disposition =
            header->ContentDisposition()->getValue<vmime::contentDisposition>()->getName();
    json.Member("disposition_type", disposition);
    json.Member("content_id", FieldText(header, vmime::fields::CONTENT_ID));
    json.Member("charset", Parameter(header, vmime::fields::CONTENT_TYPE, "charset"));
    json.Member("filename", Parameter(header, vmime::fields::CONTENT_DISPOSITION, "filename"));
    HeaderFields(header);
    // A leaf gives its body twice: extractRaw keeps the transfer encoding and extract undoes it. A
    // base64 body "SGk=" has that as its raw body and "Hi" as its decoded one.
    if (body->getPartCount() == 0) {
        {
            std::string raw;
            vmime::utility::outputStreamStringAdapter out(raw);
            body->getContents()->extractRaw(out);
            json.Member("raw_body", raw);
        }
        std::string decoded;
        vmime::utility::outputStreamStringAdapter out(decoded);
        body->getContents()->extract(out);
        json.Member("decoded_body", decoded);
    } else {
        // A container's body: its content as generated back.
        const std::string text = body->generate();
        // Both members get the same text, since transfer decoding is done on the leaves, which the
        // recursion below reaches.
        json.Member("raw_body", text);
        json.Member("decoded_body", text);
    }
    json.Key("mime_entities");
    json.BeginArray();
    for (size_t i = 0; i < body->getPartCount(); ++i) {
        auto part = body->getPartAt(i);
        Entity(part->getHeader(), part->getBody());
    }
    json.EndArray();
    json.EndObject();
}

void Message(const std::string& text);

// Collects the decoded text of the message/rfc822 leaves below body, depth first and so in message
// order. It does not look inside a collected text: Message parses that and calls Inner again for
// the next level.
void Inner(const shared_ptr<vmime::body>& body, std::vector<std::string>& inner) {
    for (size_t i = 0; i < body->getPartCount(); ++i) {
        auto part = body->getPartAt(i);
        const vmime::mediaType type = Type(part->getHeader());
        if (part->getBody()->getPartCount()) {
            Inner(part->getBody(), inner);
        } else if (type.getType() == "message" && type.getSubType() == "rfc822") {
            std::string raw;
            vmime::utility::outputStreamStringAdapter out(raw);
            part->getBody()->getContents()->extract(out);
            inner.push_back(std::move(raw));
        }
    }
}

void Message(const std::string& text) {
    const auto message = vmime::make_shared<vmime::message>();
    message->parse(text);
    const auto header = message->getHeader();
    json.BeginObject();
    json.Key("sender");
    // The sender object is written in every case; an absent field or a value that is not a single
    // mailbox gives one with empty members.
    if (auto field = header->findField(vmime::fields::SENDER)) {
        if (auto m = dynamicCast<const vmime::mailbox>(field->getValue())) {
            Mailbox(*m);
        } else {
            Mailbox("", "");
        }
    } else {
        Mailbox("", "");
    }
    // The order matters: the groups loop below skips the first entry by its index, so authors must
    // stay at 0.
    const std::pair<const char*, const char*> lists[] = {{"authors", vmime::fields::FROM},
                                                         {"reply_to", vmime::fields::REPLY_TO},
                                                         {"to", vmime::fields::TO},
                                                         {"cc", vmime::fields::CC},
                                                         {"bcc", vmime::fields::BCC}};
    for (const auto& [key, name] : lists) {
        json.Key(key);
        AddressField(header, name, false);
    }
    json.Key("groups");
    json.BeginObject();
    for (int i = 1; i < 5; ++i) {
        json.Key(lists[i].first);
        AddressField(header, lists[i].second, true);
    }
    json.EndObject();
    json.Key("date");
    if (auto date = header->findField(vmime::fields::DATE)) {
        // Generated from the parsed date, so this is vmime's form of it and not the source text.
        json.Bytes(date->getValue<vmime::datetime>()->generate());
    } else {
        json.Bytes("");
    }
    json.Member("subject", header->hasField(vmime::fields::SUBJECT)
                               ? header->Subject()->getValue<vmime::text>()->getWholeBuffer()
                               : "");
    const auto body = message->getBody();
    const vmime::mediaType type = Type(header);
    json.Member("content_type", type.getType());
    json.Member("content_subtype", type.getSubType());
    json.Member("encoding", body->getEncoding().getName());
    json.Key("textual_body");
    json.BeginObject();
    std::string format, charset, textBody;
    // The textual body: the first plain text among the message's MIME entities (the parts of
    // its multipart body, or the message itself).
    std::vector<std::pair<shared_ptr<vmime::header>, shared_ptr<vmime::body>>> top;
    for (size_t i = 0; i < body->getPartCount(); ++i)
        top.emplace_back(body->getPartAt(i)->getHeader(), body->getPartAt(i)->getBody());
    // A message without parts stands in as its own sole entity, so the loops below need no
    // separate case for it.
    if (top.empty()) top.emplace_back(header, body);
    // Starts one past the end, meaning no textual body. With html, plain, pdf it becomes 1 and the
    // attachments are 0 and 2; with html, pdf it stays 2, matches no index, and both are
    // attachments.
    size_t textIndex = top.size();
    for (size_t i = 0; i < top.size(); ++i) {
        // Only the top level is searched. A plain text inside a nested multipart/alternative is
        // not found, so the three strings stay empty and the alternative is listed as an
        // attachment.
        const vmime::mediaType t = Type(top[i].first);
        if (t.getType() != "text" || t.getSubType() != "plain" || top[i].second->getPartCount())
            continue;
        format = "plain";
        charset = Parameter(top[i].first, vmime::fields::CONTENT_TYPE, "charset");
        vmime::utility::outputStreamStringAdapter out(textBody);
        top[i].second->getContents()->extract(out);
        textIndex = i;
        break;
    }
    json.Member("format", format);
    json.Member("charset", charset);
    json.Member("text", textBody);
    json.EndObject();
    HeaderFields(header);
    std::vector<std::string> inner;
    Inner(body, inner);
    // Every MIME entity of a multipart message but the textual body is an attachment.
    json.Key("attachments");
    json.BeginArray();
    // Without this check a message that is just one PDF would be listed as its own attachment.
    if (body->getPartCount())
        for (size_t i = 0; i < top.size(); ++i)
            if (i != textIndex) Entity(top[i].first, top[i].second);
    json.EndArray();
    json.Key("encapsulated_messages");
    json.BeginArray();
    for (const auto& m : inner)
        Message(m);
    json.EndArray();
    json.Key("mime_entities");
    json.BeginArray();
    for (const auto& [h, b] : top)
        Entity(h, b);
    json.EndArray();
    json.EndObject();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dump_vmime FILE\n");
        return 2;
    }
    // vmime gets its system services from the platform handler, so it is installed before anything
    // is parsed.
    vmime::platform::setHandler<vmime::platforms::posix::posixHandler>();
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "dump_vmime: cannot open %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    // An empty file only sets the fail bit on text; Message then parses an empty string.
    text << in.rdbuf();
    Message(text.str());
    json.Put('\n');
    json.Flush();
    return 0;
}
