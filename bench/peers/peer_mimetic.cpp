// mimetic: a MimeEntity loaded from a memory-mapped file, its header and body parts, and the
// library's base64 and quoted-printable decoders.
#include "peer.h"

#include <mimetic/mimetic.h>
#include <mimetic/os/mmfile.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace peers {
namespace {

using namespace mimetic;

void ReadMailbox(const Mailbox& mailbox, Tally& tally) {
    tally.Text(mailbox.label());
    tally.Text(mailbox.mailbox());
    tally.Text(mailbox.domain());
    ++tally.mailboxes;
}

void ReadAddresses(const AddressList& list, Tally& tally) {
    for (const Address& address : list) {
        if (address.isGroup()) {
            // The group's name is text only; just its members raise the mailbox count.
            tally.Text(address.group().name());
            for (const Mailbox& mailbox : address.group())
                ReadMailbox(mailbox, tally);
        } else {
            ReadMailbox(address.mailbox(), tally);
        }
    }
}

// Decodes the whole body into a string and keeps only its length, so the decoder does its full
// work. "SGk=" through the base64 decoder gives 2.
template <class Decoder> int64_t DecodedSize(const std::string& body) {
    Decoder decoder;
    std::string out;
    out.reserve(body.size());
    decode(body.begin(), body.end(), decoder, std::back_inserter(out));
    return static_cast<int64_t>(out.size());
}

// Declared ahead because ReadEntity and ReadMessageText call each other for encapsulated messages.
void ReadMessageText(const char* begin, const char* end, bool decode, Tally& tally);

void ReadEntity(const MimeEntity& entity, bool decode, Tally& tally) {
    ++tally.entities;
    const Header& header = entity.header();
    for (const Field& field : header) {
        tally.Text(field.name());
        tally.Text(field.value());
        ++tally.fields;
    }
    const ContentType& type = header.contentType();
    tally.Text(type.type());
    tally.Text(type.subtype());
    tally.Text(type.param("charset"));
    tally.Text(header.contentDisposition().type());
    tally.Text(header.contentDisposition().param("filename"));
    // An istring compares without regard to case, so "BASE64" also matches the lower-case names
    // tested below.
    const istring& encoding = header.contentTransferEncoding().mechanism();
    tally.Text(encoding);
    const Body& body = entity.body();
    if (body.parts().empty()) {
        tally.Text(body);
        // The body text is parsed afresh as a message, which counts its own entities and fields.
        // Its decoded bytes are added by its leaves, not here, or they would be counted twice.
        if (type.type() == "message" && type.subtype() == "rfc822") {
            ReadMessageText(body.data(), body.data() + body.size(), decode, tally);
        } else if (decode) {
            if (encoding == "base64")
                tally.decodedBytes += DecodedSize<Base64::Decoder>(body);
            else if (encoding == "quoted-printable")
                tally.decodedBytes += DecodedSize<QP::Decoder>(body);
            else
                tally.decodedBytes += static_cast<int64_t>(body.size());
        }
    }
    // For a leaf the list is empty and the recursion ends.
    for (const MimeEntity* part : body.parts())
        ReadEntity(*part, decode, tally);
}

void ReadMessageText(const char* begin, const char* end, bool decode, Tally& tally) {
    MimeEntity message(begin, end);
    ++tally.messages;
    const Header& header = message.header();
    for (const Mailbox& mailbox : header.from())
        ReadMailbox(mailbox, tally);
    // sender() gives a single mailbox, not a list that could be empty, so without the check an
    // absent field would still be counted as a mailbox.
    if (header.hasField("Sender")) ReadMailbox(header.sender(), tally);
    ReadAddresses(header.replyto(), tally);
    ReadAddresses(header.to(), tally);
    ReadAddresses(header.cc(), tally);
    ReadAddresses(header.bcc(), tally);
    tally.Text(header.subject());
    // The message is also its own first entity: its header fields and content type are counted
    // there.
    ReadEntity(message, decode, tally);
}

} // namespace

void ReadMessageFile(const char* path, bool decode, Tally& tally) {
    // The mapping lasts until the function returns, so the pointers handed to the parser stay
    // valid for the whole read.
    MMFile file(path);
    if (!file) throw std::runtime_error("cannot open the message");
    ReadMessageText(file.begin(), file.end(), decode, tally);
}

void ComposeAndSave(const char* attachmentPath, const char* outputPath) {
    MultipartMixed message;
    message.header().from("Joe Public <joe@example.com>");
    message.header().to("Ann Other <ann@example.org>");
    message.header().subject("The figures");
    // The body owns the parts in its list and deletes them, so they are allocated with new and not
    // freed here.
    message.body().parts().push_back(new TextPlain("Here are the figures.\r\n"));
    auto* attachment = new Attachment(attachmentPath, ContentType("application", "octet-stream"));
    if (!attachment->isValid()) throw std::runtime_error("cannot read the attachment");
    message.body().parts().push_back(attachment);
    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    out << message;
}

} // namespace peers
