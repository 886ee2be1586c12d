// GMime 3 printing what `velm dump --json --container-bodies` prints: the message's fields,
// its attachments, encapsulated messages and MIME tree, every entity's raw and decoded body.
//   dump_gmime FILE
#include "dump_json.h"

#include <gmime/gmime.h>

#include <fcntl.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// One writer serves every function below, so the order of calls is the order of the output. Each
// function must close what it opens, or everything written after it lands at the wrong level.
peers::DumpJson json;

// The byte array belongs to the memory stream. Returning a copy lets the caller unref the stream
// straight away.
std::string Contents(GMimeStream* stream) {
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// Either pointer may be null, as for an address without a display name; the writer then puts an
// empty string.
void Mailbox(const char* name, const char* address) {
    json.BeginObject();
    json.Member("display_name", name);
    json.Member("address", address);
    json.EndObject();
}

// The mailboxes of a list, group members after the plain ones.
void Mailboxes(InternetAddressList* list) {
    json.BeginArray();
    // A null list counts as empty, so the key written before this call still gets a value, "[]".
    const int count = list ? internet_address_list_length(list) : 0;
    std::vector<InternetAddressGroup*> groups;
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            // Groups are set aside and written after the loop. A list of a, a group holding b and
            // c, then d comes out as a, d, b, c.
            groups.push_back(INTERNET_ADDRESS_GROUP(address));
        } else {
            Mailbox(internet_address_get_name(address),
                    internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
        }
    }
    for (InternetAddressGroup* group : groups) {
        InternetAddressList* members = internet_address_group_get_members(group);
        for (int i = 0; i < internet_address_list_length(members); ++i) {
            InternetAddress* m = internet_address_list_get_address(members, i);
            // A group nested inside a group is skipped, not expanded.
            if (INTERNET_ADDRESS_IS_MAILBOX(m))
                Mailbox(internet_address_get_name(m),
                        internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(m)));
        }
    }
    json.EndArray();
}

// Lists only the groups, passing over plain mailboxes. Mailboxes writes the members, so they have
// the same shape as in the address lists.
void Groups(InternetAddressList* list) {
    json.BeginArray();
    const int count = list ? internet_address_list_length(list) : 0;
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (!INTERNET_ADDRESS_IS_GROUP(address)) continue;
        json.BeginObject();
        json.Member("name", internet_address_get_name(address));
        json.Key("members");
        Mailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)));
        json.EndObject();
    }
    json.EndArray();
}

// Fields grouped by name in order of first appearance, as the command lists them.
// A message's own list lacks the fields of its top MIME part, which the command shows with it.
void HeaderFields(GMimeObject* object, GMimeObject* more = nullptr) {
    // Maps a lowercased field name to its index in groups. The fields Received, To, received come
    // out as Received, received, To, each with the spelling it had in the message.
    std::unordered_map<std::string, size_t> groupOf;
    std::vector<std::vector<GMimeHeader*>> groups;
    // Both objects feed the same map, so a name found in both ends up in one group, with the
    // fields of the first object ahead. A null second object is skipped.
    for (GMimeObject* o : {object, more}) {
        if (!o) continue;
        GMimeHeaderList* headers = g_mime_object_get_header_list(o);
        const int count = g_mime_header_list_get_count(headers);
        for (int i = 0; i < count; ++i) {
            GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
            std::string key = g_mime_header_get_name(header);
            for (char& c : key)
                c = g_ascii_tolower(c);
            // groups.size() is the index a new group will take. For a name already seen, emplace
            // changes nothing and returns the existing entry, so the field joins the earlier
            // group.
            const auto [it, added] = groupOf.emplace(std::move(key), groups.size());
            if (added) groups.emplace_back();
            groups[it->second].push_back(header);
        }
    }
    json.Key("header_fields");
    json.BeginArray();
    for (const auto& group : groups) {
        for (GMimeHeader* header : group) {
            json.BeginObject();
            json.Member("name", g_mime_header_get_name(header));
            // The raw value still has its folds and its final line end. Only the outer edges are
            // trimmed: " a\r\n b\r\n" becomes "a\r\n b", with the inner fold kept.
            const char* raw = g_mime_header_get_raw_value(header);
            std::string_view body = raw ? raw : "";
            while (!body.empty() && (body.front() == ' ' || body.front() == '\t'))
                body.remove_prefix(1);
            while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
                body.remove_suffix(1);
            json.Member("body", body);
            json.EndObject();
        }
    }
    json.EndArray();
}

// Writes one entity and, for a multipart, its children by recursion. A non-null message means the
// object is that message's own body, so the message's fields are listed together with the
// object's. An encapsulated message is not entered here; Message writes those.
void Entity(GMimeObject* object, GMimeObject* message = nullptr) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    json.BeginObject();
    json.Member("content_type", g_mime_content_type_get_media_type(type));
    json.Member("content_subtype", g_mime_content_type_get_media_subtype(type));
    // Description, encoding, file name and content exist only on a GMimePart. Multiparts and
    // message parts get empty strings, so every entity has the same set of keys.
    const bool part = GMIME_IS_PART(object);
    json.Member("description", part ? g_mime_part_get_content_description(GMIME_PART(object)) : "");
    json.Member("encoding", part ? g_mime_content_encoding_to_string(
                                       g_mime_part_get_content_encoding(GMIME_PART(object)))
                                 : "");
    json.Member("disposition_type", g_mime_object_get_disposition(object));
    json.Member("content_id", g_mime_object_get_content_id(object));
    json.Member("charset", g_mime_object_get_content_type_parameter(object, "charset"));
    json.Member("filename", part ? g_mime_part_get_filename(GMIME_PART(object)) : "");
    if (message) {
        HeaderFields(message, object);
    } else {
        HeaderFields(object);
    }
    GMimeDataWrapper* content = part ? g_mime_part_get_content(GMIME_PART(object)) : nullptr;
    if (content) {
        GMimeStream* raw = g_mime_stream_mem_new();
        // The wrapper's own stream holds the content still in its transfer encoding, which is what
        // raw_body shows. Writing through the wrapper, as done further down, decodes it.
        g_mime_stream_write_to_stream(g_mime_data_wrapper_get_stream(content), raw);
        // The copy leaves the content stream at its end. Rewinding it lets later readers start
        // from the first byte.
        g_mime_stream_reset(g_mime_data_wrapper_get_stream(content));
        json.Member("raw_body", Contents(raw));
        g_object_unref(raw);
        GMimeStream* decoded = g_mime_stream_mem_new();
        g_mime_data_wrapper_write_to_stream(content, decoded);
        json.Member("decoded_body", Contents(decoded));
        g_object_unref(decoded);
    } else {
        // A container's body: its content as written back.
        GMimeStream* raw = g_mime_stream_mem_new();
        g_mime_object_write_content_to_stream(object, nullptr, raw);
        const std::string text = Contents(raw);
        g_object_unref(raw);
        // Nothing is decoded on this path, so both members get the same text. A part that has no
        // content also comes through here.
        json.Member("raw_body", text);
        json.Member("decoded_body", text);
    }
    json.Key("mime_entities");
    json.BeginArray();
    // For anything but a multipart the array stays empty, though the key is still written.
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            Entity(g_mime_multipart_get_part(multipart, i));
    }
    json.EndArray();
    json.EndObject();
}

// The message's MIME entities: the parts of its multipart body, or the message itself.
std::vector<GMimeObject*> TopParts(GMimeObject* body) {
    // Holds borrowed pointers that stay valid only while the message lives. Just the direct
    // children are taken, so a nested multipart counts as one entry; a null body gives an empty
    // list.
    std::vector<GMimeObject*> parts;
    if (body && GMIME_IS_MULTIPART(body)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(body);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            parts.push_back(g_mime_multipart_get_part(multipart, i));
    } else if (body) {
        parts.push_back(body);
    }
    return parts;
}

// Collects encapsulated messages depth first, in message order, passing through nested multiparts.
// It stops at each message part: messages inside that one are found when Message is called for it.
void Inner(GMimeObject* object, std::vector<GMimeMessage*>& inner) {
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            Inner(g_mime_multipart_get_part(multipart, i), inner);
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        if (GMimeMessage* m = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
            inner.push_back(m);
    }
}

void Message(GMimeMessage* message) {
    json.BeginObject();
    json.Key("sender");
    InternetAddressList* sender = g_mime_message_get_sender(message);
    // The first sender is used only if it is a mailbox. With no sender, or a group in first place,
    // an object with two empty strings is written instead.
    if (sender && internet_address_list_length(sender) > 0 &&
        INTERNET_ADDRESS_IS_MAILBOX(internet_address_list_get_address(sender, 0))) {
        InternetAddress* a = internet_address_list_get_address(sender, 0);
        Mailbox(internet_address_get_name(a),
                internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
    } else {
        Mailbox("", "");
    }
    // lists and keys are parallel arrays, so an entry added or moved in one must be added or moved
    // in the other, and the loop bounds of 5 kept in step.
    InternetAddressList* lists[] = {g_mime_message_get_from(message),
                                    g_mime_message_get_reply_to(message),
                                    g_mime_message_get_to(message), g_mime_message_get_cc(message),
                                    g_mime_message_get_bcc(message)};
    const char* keys[] = {"authors", "reply_to", "to", "cc", "bcc"};
    for (int i = 0; i < 5; ++i) {
        json.Key(keys[i]);
        Mailboxes(lists[i]);
    }
    json.Key("groups");
    json.BeginObject();
    // Starts at 1 to leave out authors, so groups has entries for reply_to, to, cc and bcc only.
    for (int i = 1; i < 5; ++i) {
        json.Key(keys[i]);
        Groups(lists[i]);
    }
    json.EndObject();
    json.Key("date");
    if (GDateTime* date = g_mime_message_get_date(message)) {
        // %-d drops the leading zero of the day, giving for example "Mon, 5 Jan 2026 09:07",
        // without seconds or zone. The string is allocated by GLib and must be freed.
        gchar* text = g_date_time_format(date, "%a, %-d %b %Y %H:%M");
        json.Text(text);
        g_free(text);
    } else {
        json.Text("");
    }
    json.Member("subject", g_mime_message_get_subject(message));
    GMimeObject* body = g_mime_message_get_mime_part(message);
    // A message without a MIME part is reported as text/plain with an empty encoding.
    GMimeContentType* type = body ? g_mime_object_get_content_type(body) : nullptr;
    json.Member("content_type", type ? g_mime_content_type_get_media_type(type) : "text");
    json.Member("content_subtype", type ? g_mime_content_type_get_media_subtype(type) : "plain");
    json.Member("encoding", body && GMIME_IS_PART(body)
                                ? g_mime_content_encoding_to_string(
                                      g_mime_part_get_content_encoding(GMIME_PART(body)))
                                : "");
    json.Key("textual_body");
    json.BeginObject();
    gboolean html = FALSE;
    gchar* text = nullptr;
    // The textual body: the first plain text among the message's MIME entities.
    const std::vector<GMimeObject*> top = TopParts(body);
    // Only the entries of top are searched. If the plain text sits inside a multipart/alternative
    // within a multipart/mixed, this stays null and the three members of textual_body are written
    // empty.
    GMimeObject* textPart = nullptr;
    for (GMimeObject* o : top)
        if (GMIME_IS_TEXT_PART(o) &&
            g_mime_content_type_is_type(g_mime_object_get_content_type(o), "text", "plain")) {
            textPart = o;
            break;
        }
    std::string textBody;
    std::string charset;
    if (textPart && GMIME_IS_TEXT_PART(textPart)) {
        // Returns newly allocated text converted to UTF-8, while the charset member reports what
        // the part declares. The text is copied to textBody before being freed; g_free accepts
        // null.
        text = g_mime_text_part_get_text(GMIME_TEXT_PART(textPart));
        html =
            g_mime_content_type_is_type(g_mime_object_get_content_type(textPart), "text", "html");
        const char* c = g_mime_text_part_get_charset(GMIME_TEXT_PART(textPart));
        charset = c ? c : "";
        if (text) textBody = text;
        g_free(text);
    }
    json.Member("format", textPart ? (html ? "html" : "plain") : "");
    json.Member("charset", charset);
    json.Member("text", textBody);
    json.EndObject();
    HeaderFields(GMIME_OBJECT(message), body);
    std::vector<GMimeMessage*> inner;
    if (body) Inner(body, inner);
    // Every MIME entity of a multipart message but the textual body is an attachment.
    json.Key("attachments");
    json.BeginArray();
    // A message that is not multipart gets an empty array, even when its single body is not text.
    if (body && GMIME_IS_MULTIPART(body))
        for (GMimeObject* o : top)
            if (o != textPart) Entity(o);
    json.EndArray();
    json.Key("encapsulated_messages");
    json.BeginArray();
    for (GMimeMessage* m : inner)
        Message(m);
    json.EndArray();
    json.Key("mime_entities");
    json.BeginArray();
    // o equals body only when the body is not a multipart, since TopParts then returns the body
    // itself. That entity shows the message's fields along with its own; the parts of a multipart
    // show just theirs.
    for (GMimeObject* o : top)
        Entity(o, o == body ? GMIME_OBJECT(message) : nullptr);
    json.EndArray();
    json.EndObject();
}

} // namespace

// Exits with 2 for wrong usage, 1 when the file cannot be opened or parsed, and 0 once the JSON is
// written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dump_gmime FILE\n");
        return 2;
    }
    // GMime must be initialized before any other of its calls.
    g_mime_init();
    GError* error = nullptr;
    GMimeStream* stream = g_mime_stream_fs_open(argv[1], O_RDONLY, 0, &error);
    if (!stream) {
        std::fprintf(stderr, "dump_gmime: cannot open %s\n", argv[1]);
        return 1;
    }
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    if (!message) {
        std::fprintf(stderr, "dump_gmime: cannot parse %s\n", argv[1]);
        return 1;
    }
    Message(message);
    json.Put('\n');
    json.Flush();
    // Released only after the output is done, because the address lists, parts and inner messages
    // used by Message are borrowed from it.
    g_object_unref(message);
    g_object_unref(parser);
    g_object_unref(stream);
    return 0;
}
