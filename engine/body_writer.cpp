// The body section of a composed message: nothing, a single text part, or a multipart body
// (mixed for body, attachments and encapsulated messages; mixed or alternative for entities).
#include "message_parts.h"
#include "validation.h"

#include <algorithm>

namespace velm {
namespace {

constexpr std::string_view kPreamble =
    "Note: This message is in MIME format. If you are reading this note,\r\n"
    "then your mail reader doesn't understand messages in this format, and\r\n"
    "so, some or all of this message may not be readable.\r\n";

constexpr std::string_view kContentType = "Content-Type";
constexpr std::string_view kTransferEncoding = "Content-Transfer-Encoding";
constexpr std::string_view kDisposition = "Content-Disposition";
constexpr std::string_view kDescription = "Content-Description";

// The text, or fallback when it is absent (a view, not a copy).
std::string_view ViewOr(const std::optional<std::string>& text, std::string_view fallback) {
    // A text that is present but empty is returned as empty; fallback stands in only for an absent
    // one.
    return text ? std::string_view(*text) : fallback;
}

// Sends each piece to the sink in call order and keeps nothing back, so the calls must follow the
// layout: MultipartHeader, the parts, then Close. It holds a reference and a view, so the sink and
// the boundary text must outlive it.
class BodyWriter {
public:
    BodyWriter(TextSink& sink, std::string_view boundary) : sink_(sink), boundary_(boundary) {}

    void Put(std::string_view text) { sink_.Put(text); }

    // The boundary is quoted because the form made by BoundaryOfNumber contains "=", which a bare
    // parameter value may not hold. The empty line ends the header; the preamble after it lies
    // before the first delimiter, where MIME readers ignore it.
    void MultipartHeader(std::string_view subtype) {
        Put("Content-Type: multipart/");
        Put(subtype);
        Put("; boundary=\"");
        Put(boundary_);
        Put("\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n");
        Put(kPreamble);
    }
    // The leading CR LF belongs to the delimiter, not to the part before it. A body "Hi" without a
    // line end is thus still followed by a delimiter at the start of a line, and reads back as
    // "Hi".
    void Delimiter() {
        Put("\r\n--");
        Put(boundary_);
        Put("\r\n");
    }
    // The two hyphens after the boundary mark the end of the multipart; no part may be written
    // after this.
    void Close() {
        Put("\r\n--");
        Put(boundary_);
        Put("--\r\n");
    }

    // Content-Type and Content-Transfer-Encoding of the textual body, the empty line, and
    // the body in its encoding.
    void TextualBody(const ComposedMessage& m) {
        // Serves both as the whole body and as the first part of a multipart, so it writes neither
        // a delimiter nor MIME-Version; the caller does.
        Put("Content-Type: text/");
        Put(ViewOr(m.bodyFormat, "plain"));
        Put("; charset=");
        Put(ViewOr(m.bodyCharset, "US-ASCII"));
        Put("\r\nContent-Transfer-Encoding: ");
        const std::string_view body = ViewOr(m.textualBody, "");
        switch (m.bodyEncoding) {
        case kEncodingBase64:
            Put("base64\r\n\r\n");
            sink_.PutBase64(body);
            break;
        case kEncodingQuotedPrintable:
            Put("quoted-printable\r\n\r\n");
            sink_.PutQuotedPrintable(body, QpMode::Text);
            break;
        // Any other encoding value writes the text unchanged, which is why the boundary search
        // scans such text for delimiter-like lines.
        default:
            Put("7bit\r\n\r\n");
            Put(body);
        }
    }

    void Attachment(const ComposedAttachment& a) {
        // Every encoding other than quoted-printable becomes base64, so file content is never
        // written raw. ChooseBoundary relies on this when it leaves attachments out of its scan.
        const bool qp = a.encoding == kEncodingQuotedPrintable;
        Delimiter();
        Put("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: ");
        Put(qp ? "quoted-printable" : "base64");
        Put("\r\nContent-Disposition: attachment; filename=");
        Put(a.displayName);
        Put("\r\n");
        if (a.description) Field(kDescription, *a.description);
        Put("\r\n");
        if (qp)
            sink_.PutQuotedPrintable(a.file.content, QpMode::Data);
        else
            sink_.PutBase64(a.file.content);
        Put("\r\n");
    }

    // The message goes in unencoded, so its lines could look like a delimiter; ChooseBoundary
    // scans its serialized pieces for that reason.
    void Encapsulated(const ParsedMessage& message) {
        Delimiter();
        Put("Content-Type: message/rfc822\r\nContent-Transfer-Encoding: 7bit\r\n\r\n");
        sink_.PutMessage(message);
    }

    void Entity(ComposedEntity& e);

private:
    void Field(std::string_view name, std::string_view body) {
        Put(name);
        Put(": ");
        Put(body);
        Put("\r\n");
    }

    TextSink& sink_;
    std::string_view boundary_;
};

bool HasField(const std::vector<HeaderFieldItem>& fields, std::string_view name) {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const HeaderFieldItem& f) { return EqualsIgnoringCase(f.name, name); });
}

// Removes every field of that name, whatever its case, so repeated fields go too.
void RemoveFields(std::vector<HeaderFieldItem>& fields, std::string_view name) {
    std::erase_if(fields,
                  [&](const HeaderFieldItem& f) { return EqualsIgnoringCase(f.name, name); });
}

// Settings of the entity take precedence over its own header fields: each one set first removes
// the fields of the same name, then writes its line. The removals must come before the loop that
// writes the remaining fields, or a field would appear twice. They change e.headerFields for good,
// hence the non-const parameter.
void BodyWriter::Entity(ComposedEntity& e) {
    Delimiter();
    // With a format the part is text. Without one, the entity's own Content-Type is kept, and
    // application/octet-stream is written only if it has none.
    if (e.format) {
        RemoveFields(e.headerFields, kContentType);
        Put("Content-Type: text/");
        Put(*e.format);
        Put("; charset=");
        Put(ViewOr(e.charset, "US-ASCII"));
        Put("\r\n");
    } else if (!HasField(e.headerFields, kContentType)) {
        Put("Content-Type: application/octet-stream\r\n");
    }

    // Here the entity's own Content-Transfer-Encoding field stands, and the body below is written
    // exactly as given; "7bit" fills in only when there is no such field.
    if (e.encoding == kEncodingOther) {
        if (!HasField(e.headerFields, kTransferEncoding)) Field(kTransferEncoding, "7bit");
    } else {
        RemoveFields(e.headerFields, kTransferEncoding);
        Field(kTransferEncoding, e.encoding == kEncodingBase64            ? "base64"
                                 : e.encoding == kEncodingQuotedPrintable ? "quoted-printable"
                                                                          : "7bit");
    }
    if (e.displayName) {
        RemoveFields(e.headerFields, kDisposition);
        Put("Content-Disposition: attachment; filename=");
        Put(*e.displayName);
        Put("\r\n");
    }
    if (e.description) {
        RemoveFields(e.headerFields, kDescription);
        Field(kDescription, *e.description);
    }
    // A field without a body is still written, as its name, a colon and a space.
    for (const HeaderFieldItem& field : e.headerFields)
        Field(field.name, ViewOr(field.body, ""));
    Put("\r\n");

    const std::string_view body = ViewOr(e.body, "");
    if (e.encoding == kEncodingBase64)
        sink_.PutBase64(body);
    else if (e.encoding == kEncodingQuotedPrintable)
        sink_.PutQuotedPrintable(body, e.format ? QpMode::Text : QpMode::Data);
    else
        Put(body);
}

} // namespace

// Entities take precedence: if there are any, the textual body, attachments and encapsulated
// messages are not written. The section begins with header fields, so the header before it must
// not yet be closed by an empty line. m is not const because Entity edits header fields.
void WriteBodySection(TextSink& sink, ComposedMessage& m, std::string_view boundary) {
    BodyWriter w(sink, boundary);
    if (!m.mimeEntities.empty()) {
        // One entity marked alternative makes the whole multipart alternative.
        const bool alternative = std::any_of(m.mimeEntities.begin(), m.mimeEntities.end(),
                                             [](const ComposedEntity& e) { return e.alternative; });
        w.Put("MIME-Version: 1.0\r\n");
        w.MultipartHeader(alternative ? "alternative" : "mixed");
        for (ComposedEntity& entity : m.mimeEntities)
            w.Entity(entity);
        w.Close();
        return;
    }
    const bool hasParts = !m.attachments.empty() || !m.encapsulatedMessages.empty();
    // Tests for presence, not length: a textual body that is present but empty still gets its MIME
    // header fields.
    if (!m.textualBody && !hasParts) {
        // The empty line that ends the message header; nothing follows it.
        w.Put("\r\n");
        return;
    }
    w.Put("MIME-Version: 1.0\r\n");
    if (!hasParts) {
        w.TextualBody(m);
        return;
    }
    w.MultipartHeader("mixed");
    if (m.textualBody) {
        // Needed here because TextualBody writes no delimiter, whereas Attachment and Encapsulated
        // begin with their own.
        w.Delimiter();
        w.TextualBody(m);
    }
    for (const ComposedAttachment& attachment : m.attachments)
        w.Attachment(attachment);
    for (const ParsedMessage& message : m.encapsulatedMessages)
        w.Encapsulated(message);
    w.Close();
}

} // namespace velm
