// vmime: vmime::message parsed from the file's text, its header fields and body parts, the
// content handlers to extract (decode) bodies, and messageBuilder with a fileAttachment.
#include "peer.h"

#include <vmime/platforms/posix/posixHandler.hpp>
#include <vmime/vmime.hpp>

#include <fstream>
#include <iterator>
#include <sstream>

namespace peers {
namespace {

using vmime::dynamicCast;
using vmime::shared_ptr;

void ReadAddress(const shared_ptr<const vmime::address>& address, Tally& tally);

// The name is the raw buffer of all its words, with no charset conversion. It is tallied even when
// empty, so a mailbox always gives two texts.
void ReadMailbox(const vmime::mailbox& mailbox, Tally& tally) {
    tally.Text(mailbox.getName().getWholeBuffer());
    tally.Text(mailbox.getEmail().toString());
    ++tally.mailboxes;
}

// An address is either a group or a single mailbox, told apart by casting. A group of three
// mailboxes gives its own name, then six texts, and adds 3 to tally.mailboxes.
void ReadAddress(const shared_ptr<const vmime::address>& address, Tally& tally) {
    if (auto group = dynamicCast<const vmime::mailboxGroup>(address)) {
        tally.Text(group->getName().getWholeBuffer());
        for (size_t i = 0; i < group->getMailboxCount(); ++i)
            ReadMailbox(*group->getMailboxAt(i), tally);
    } else if (auto mailbox = dynamicCast<const vmime::mailbox>(address)) {
        ReadMailbox(*mailbox, tally);
    }
}

// The parsed value's class depends on the field, so the list types are tried first and a single
// address last. A value of any other type adds nothing.
void ReadAddressValue(const shared_ptr<const vmime::headerFieldValue>& value, Tally& tally) {
    if (auto list = dynamicCast<const vmime::addressList>(value)) {
        // Entries of an address list may be groups and go through ReadAddress. A mailbox list
        // holds mailboxes only and can skip that step.
        for (size_t i = 0; i < list->getAddressCount(); ++i)
            ReadAddress(list->getAddressAt(i), tally);
    } else if (auto mailboxes = dynamicCast<const vmime::mailboxList>(value)) {
        for (size_t i = 0; i < mailboxes->getMailboxCount(); ++i)
            ReadMailbox(*mailboxes->getMailboxAt(i), tally);
    } else if (auto address = dynamicCast<const vmime::address>(value)) {
        ReadAddress(address, tally);
    }
}

void ReadParameters(const shared_ptr<vmime::header>& header, const char* name, Tally& tally) {
    auto field = dynamicCast<vmime::parameterizedHeaderField>(header->findField(name));
    // Covers both a missing field and one whose class carries no parameters.
    if (!field) return;
    for (size_t i = 0; i < field->getParameterCount(); ++i) {
        auto parameter = field->getParameterAt(i);
        tally.Text(parameter->getName());
        tally.Text(parameter->getValue().getBuffer());
    }
}

// Declared ahead because the two readers call each other: a message reads its entities, and a
// message/rfc822 entity reads a message.
void ReadMessageText(const std::string& text, bool decode, Tally& tally);

// Also called for the message itself, with its own header and body, so a message without parts
// still counts as one entity.
void ReadEntity(const vmime::component& entity, const shared_ptr<vmime::header>& header,
                const shared_ptr<vmime::body>& body, bool decode, Tally& tally) {
    ++tally.entities;
    for (const auto& field : header->getFieldList()) {
        tally.Text(field->getName());
        // The value is generated back into text from its parsed form, so the tallied length is
        // that of vmime's output and may differ from the source.
        tally.Text(field->getValue()->generate());
        ++tally.fields;
    }
    // Stays at its default when there is no Content-Type field; the message/rfc822 test below
    // still needs a value to look at.
    vmime::mediaType type;
    // Checked first because vmime's named accessors, such as ContentType(), create a missing field
    // instead of returning null.
    if (header->hasField(vmime::fields::CONTENT_TYPE)) {
        type = *header->ContentType()->getValue<vmime::mediaType>();
        tally.Text(type.getType());
        tally.Text(type.getSubType());
        ReadParameters(header, vmime::fields::CONTENT_TYPE, tally);
    }
    if (header->hasField(vmime::fields::CONTENT_DISPOSITION)) {
        tally.Text(header->ContentDisposition()->getValue<vmime::contentDisposition>()->getName());
        ReadParameters(header, vmime::fields::CONTENT_DISPOSITION, tally);
    }
    tally.Text(body->getEncoding().getName());
    (void)entity;
    if (body->getPartCount() == 0) {
        std::string raw;
        vmime::utility::outputStreamStringAdapter rawOut(raw);
        // Raw extraction leaves the transfer encoding in place; extract() below undoes it.
        body->getContents()->extractRaw(rawOut);
        tally.Text(raw);
        // An embedded message is a leaf to vmime, so its text is parsed again as a message of its
        // own. Its bytes are tallied here as raw text and again as its fields and bodies are read.
        // The wrapper adds nothing to decodedBytes; the inner leaves do.
        if (type.getType() == "message" && type.getSubType() == "rfc822") {
            ReadMessageText(raw, decode, tally);
        } else if (decode) {
            std::string decoded;
            vmime::utility::outputStreamStringAdapter decodedOut(decoded);
            body->getContents()->extract(decodedOut);
            tally.decodedBytes += static_cast<int64_t>(decoded.size());
        }
    }
    // Runs zero times for a leaf, so an entity gives either its contents or its parts.
    for (size_t i = 0; i < body->getPartCount(); ++i) {
        auto part = body->getPartAt(i);
        ReadEntity(*part, part->getHeader(), part->getBody(), decode, tally);
    }
}

void ReadMessageText(const std::string& text, bool decode, Tally& tally) {
    vmime::message message;
    message.parse(text);
    ++tally.messages;
    const auto header = message.getHeader();
    // findField returns the first field of a name, so a repeated one is read once here. ReadEntity
    // still goes over every field of the header.
    for (const char* name : {vmime::fields::FROM, vmime::fields::SENDER, vmime::fields::REPLY_TO,
                             vmime::fields::TO, vmime::fields::CC, vmime::fields::BCC}) {
        if (auto field = header->findField(name)) ReadAddressValue(field->getValue(), tally);
    }
    if (auto subject = header->findField(vmime::fields::SUBJECT))
        tally.Text(subject->getValue<vmime::text>()->getWholeBuffer());
    // Adds 1 for a day above 0, not a length: a date on the 14th adds 1. Using the result keeps
    // the date's reading from being dropped as unused work.
    if (auto date = header->findField(vmime::fields::DATE))
        tally.textBytes += date->getValue<vmime::datetime>()->getDay() > 0;
    ReadEntity(message, header, message.getBody(), decode, tally);
}

// The constructor of this namespace-scope object installs the platform handler during static
// initialisation, ahead of the functions below that depend on it.
struct Init {
    Init() { vmime::platform::setHandler<vmime::platforms::posix::posixHandler>(); }
} init;

} // namespace

// The whole file is held in memory before parsing. Binary mode keeps its line ends as they are.
// The signature matches the velm peer's, so one program can link only one of the two.
void ReadMessageFile(const char* path, bool decode, Tally& tally) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ReadMessageText(text.str(), decode, tally);
}

void ComposeAndSave(const char* attachmentPath, const char* outputPath) {
    vmime::messageBuilder builder;
    builder.setExpeditor(vmime::mailbox(vmime::text("Joe Public"), "joe@example.com"));
    builder.getRecipients().appendAddress(
        vmime::make_shared<vmime::mailbox>(vmime::text("Ann Other"), "ann@example.org"));
    builder.setSubject(vmime::text("The figures"));
    builder.getTextPart()->setText(
        vmime::make_shared<vmime::stringContentHandler>("Here are the figures.\r\n"));
    auto attachment = vmime::make_shared<vmime::fileAttachment>(
        std::string(attachmentPath), vmime::mediaType("application/octet-stream"));
    // A fixed name, so the generated header does not depend on where the input file lies.
    attachment->getFileInfo().setFilename("attachment.bin");
    builder.appendAttachment(attachment);
    // The message is put together from what the builder holds at this moment, so every setter and
    // the attachment must come before it.
    const auto message = builder.construct();
    std::ofstream file(outputPath, std::ios::binary | std::ios::trunc);
    // The adapter only refers to the stream. Being declared later it is destroyed first, and the
    // stream then flushes and closes the file.
    vmime::utility::outputStreamAdapter out(file);
    message->generate(out);
}

} // namespace peers
