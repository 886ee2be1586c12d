// GMime 3: the parser over a file stream, the message and part objects, data wrappers to
// decode, and the message writer.
#include "peer.h"

#include <gmime/gmime.h>

#include <fcntl.h>

#include <stdexcept>

namespace peers {
namespace {

void Text(const char* text, Tally& tally) {
    // GMime returns null for an absent name, parameter or header value, and a string_view must not
    // be built from null.
    if (text) tally.Text(text);
}

// A group adds its name but is not itself a mailbox. "G: a@x, b@x;" adds 1 + 3 + 3 text bytes and
// 2 mailboxes. The recursion also copes with groups inside groups.
void ReadAddressList(InternetAddressList* list, Tally& tally) {
    if (!list) return;
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        Text(internet_address_get_name(address), tally);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            ReadAddressList(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)),
                            tally);
        } else {
            Text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)), tally);
            ++tally.mailboxes;
        }
    }
}

void ReadHeaders(GMimeObject* object, Tally& tally) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    const int count = g_mime_header_list_get_count(headers);
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        Text(g_mime_header_get_name(header), tally);
        Text(g_mime_header_get_value(header), tally);
        ++tally.fields;
    }
}

// Declared ahead because ReadObject and ReadMessage call each other for encapsulated messages.
void ReadMessage(GMimeMessage* message, bool decode, Tally& tally);

void ReadPart(GMimePart* part, bool decode, Tally& tally) {
    Text(g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset"), tally);
    Text(g_mime_part_get_filename(part), tally);
    Text(g_mime_object_get_disposition(GMIME_OBJECT(part)), tally);
    Text(g_mime_object_get_content_id(GMIME_OBJECT(part)), tally);
    Text(g_mime_content_encoding_to_string(g_mime_part_get_content_encoding(part)), tally);
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    // The content type parameter, filename and the rest are already counted by now; a part without
    // content just adds no body sizes.
    if (!content) return;
    // The wrapper's stream holds the body still transfer-encoded, so copying it to memory gives
    // the raw size. For "SGk=" this adds 4 to textBytes, and the decoding below adds 2 to
    // decodedBytes.
    GMimeStream* raw = g_mime_stream_mem_new();
    g_mime_stream_write_to_stream(g_mime_data_wrapper_get_stream(content), raw);
    // The copy leaves the content stream at its end; this rewinds it so that the next reader
    // starts at the first byte.
    g_mime_stream_reset(g_mime_data_wrapper_get_stream(content));
    tally.textBytes += g_mime_stream_length(raw);
    // Only the memory stream is released, as it was created here; content is borrowed from the
    // part.
    g_object_unref(raw);
    if (decode) {
        GMimeStream* decoded = g_mime_stream_mem_new();
        g_mime_data_wrapper_write_to_stream(content, decoded);
        tally.decodedBytes += g_mime_stream_length(decoded);
        g_object_unref(decoded);
    }
}

void ReadObject(GMimeObject* object, bool decode, Tally& tally) {
    // Containers count too: a multipart with two leaves makes 3 entities. An encapsulated message
    // counts once as an entity here, and then ReadMessage counts the message and its body.
    ++tally.entities;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    Text(g_mime_content_type_get_media_type(type), tally);
    Text(g_mime_content_type_get_media_subtype(type), tally);
    ReadHeaders(object, tally);
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            ReadObject(g_mime_multipart_get_part(multipart, i), decode, tally);
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (inner) ReadMessage(inner, decode, tally);
    } else if (GMIME_IS_PART(object)) {
        ReadPart(GMIME_PART(object), decode, tally);
    }
}

void ReadMessage(GMimeMessage* message, bool decode, Tally& tally) {
    ++tally.messages;
    // The addresses are counted twice over, here in parsed form and again as header text in
    // ReadHeaders, because both ways of reading are part of the task.
    ReadAddressList(g_mime_message_get_from(message), tally);
    ReadAddressList(g_mime_message_get_sender(message), tally);
    ReadAddressList(g_mime_message_get_reply_to(message), tally);
    ReadAddressList(g_mime_message_get_to(message), tally);
    ReadAddressList(g_mime_message_get_cc(message), tally);
    ReadAddressList(g_mime_message_get_bcc(message), tally);
    Text(g_mime_message_get_subject(message), tally);
    // The day is 1 to 31, so any date adds exactly 1: the date is really used, yet its value does
    // not sway the sum.
    if (GDateTime* date = g_mime_message_get_date(message))
        tally.textBytes += g_date_time_get_day_of_month(date) > 0;
    ReadHeaders(GMIME_OBJECT(message), tally);
    if (GMimeObject* body = g_mime_message_get_mime_part(message)) ReadObject(body, decode, tally);
}

// The object of this type is built during static initialisation, so GMime is ready before main
// starts and its setup stays out of the timed passes.
struct Init {
    Init() { g_mime_init(); }
} init;

} // namespace

void ReadMessageFile(const char* path, bool decode, Tally& tally) {
    GError* error = nullptr;
    GMimeStream* stream = g_mime_stream_fs_open(path, O_RDONLY, 0, &error);
    if (!stream) throw std::runtime_error("cannot open the message");
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    if (message) {
        ReadMessage(message, decode, tally);
        // The reading functions only borrow from the message's tree, so it is released once they
        // are all done.
        g_object_unref(message);
    }
    g_object_unref(parser);
    g_object_unref(stream);
}

void ComposeAndSave(const char* attachmentPath, const char* outputPath) {
    GMimeMessage* message = g_mime_message_new(TRUE);
    g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_FROM, "Joe Public", "joe@example.com");
    g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_TO, "Ann Other", "ann@example.org");
    g_mime_message_set_subject(message, "The figures", nullptr);
    GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
    GMimeTextPart* text = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_text(text, "Here are the figures.\r\n");
    g_mime_multipart_add(mixed, GMIME_OBJECT(text));
    GError* error = nullptr;
    GMimeStream* file = g_mime_stream_fs_open(attachmentPath, O_RDONLY, 0, &error);
    if (!file) throw std::runtime_error("cannot open the attachment");
    GMimePart* attachment = g_mime_part_new_with_type("application", "octet-stream");
    // DEFAULT says that the file's bytes carry no transfer encoding yet. The base64 set on the
    // part below is what the writer produces: every 3 bytes of the file become 4 characters.
    GMimeDataWrapper* content =
        g_mime_data_wrapper_new_with_stream(file, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(attachment, content);
    g_mime_part_set_filename(attachment, "attachment.bin");
    g_mime_part_set_content_encoding(attachment, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_multipart_add(mixed, GMIME_OBJECT(attachment));
    g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed));
    // The harness composes to the same path on every pass; O_TRUNC keeps the tail of a longer
    // earlier file from surviving.
    GMimeStream* out =
        g_mime_stream_fs_open(outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0600, &error);
    if (!out) throw std::runtime_error("cannot create the output");
    // The writer's line ends: CR LF, as in the other peers' output.
    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    g_mime_object_write_to_stream(GMIME_OBJECT(message), options, out);
    g_mime_stream_flush(out);
    // The multipart, the message and the data wrapper took references of their own when objects
    // were added to them, so the ones held here from creation must be dropped as well. Dropping
    // the last one on out also closes the file.
    for (gpointer object : {gpointer(out), gpointer(content), gpointer(file), gpointer(attachment),
                            gpointer(text), gpointer(mixed), gpointer(message)})
        g_object_unref(object);
    g_mime_format_options_free(options);
}

} // namespace peers
