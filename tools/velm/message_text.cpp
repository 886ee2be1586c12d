#include "message_text.h"

#include <string_view>

namespace velm::cli {
namespace {

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void Line(int indent, std::string_view label, std::string_view value) {
        out_.append(static_cast<size_t>(indent) * 2, ' ');
        out_.append(label);
        if (!value.empty()) {
            out_.append(label.size() < 11 ? 11 - label.size() : 1, ' ');
            out_.append(value);
        }
        out_.push_back('\n');
    }

    // Text shown as a block under its label, each line indented.
    void Block(int indent, std::string_view text) {
        const std::string pad(static_cast<size_t>(indent) * 2, ' ');
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            out_.append(pad).append(line).push_back('\n');
            start = end + 1;
        }
    }

private:
    std::string& out_;
};

std::string MailboxText(const Mailbox& mailbox) {
    if (mailbox.displayName.empty()) return mailbox.address;
    return mailbox.displayName + " <" + mailbox.address + ">";
}

std::string ListText(const std::vector<Mailbox>& mailboxes) {
    std::string text;
    for (const auto& mailbox : mailboxes) {
        if (!text.empty()) text += ", ";
        text += MailboxText(mailbox);
    }
    return text;
}

std::string MediaText(const std::string& type, const std::string& subtype) {
    if (type.empty()) return "";
    return subtype.empty() ? type : type + "/" + subtype;
}

void WriteEntity(Writer& w, int indent, const std::string& number, const Entity& e) {
    std::string summary = MediaText(e.contentType, e.contentSubtype);
    if (!e.filename.empty()) summary += "  \"" + e.filename + "\"";
    if (!e.encoding.empty()) summary += "  " + e.encoding;
    summary += "  " + std::to_string(e.decodedBody.size()) + " bytes";
    w.Line(indent, number + ". " + summary, "");
    if (!e.description.empty()) w.Line(indent + 1, "Description:", e.description);
    if (!e.contentId.empty()) w.Line(indent + 1, "Content-ID:", e.contentId);
    for (size_t i = 0; i < e.mimeEntities.size(); ++i)
        WriteEntity(w, indent + 1, number + "." + std::to_string(i + 1), e.mimeEntities[i]);
}

void WriteMessage(Writer& w, int indent, const Message& m) {
    w.Line(indent, "From:", ListText(m.authors));
    if (!m.sender.address.empty()) w.Line(indent, "Sender:", MailboxText(m.sender));
    // Each list holds its plain mailboxes first, then its groups' members: show them apart.
    const std::vector<Mailbox>* lists[] = {&m.replyTo, &m.to, &m.cc, &m.bcc};
    const char* labels[] = {"Reply-To:", "To:", "Cc:", "Bcc:"};
    for (int g = 0; g < 4; ++g) {
        size_t members = 0;
        for (const auto& group : m.groups[g])
            members += group.members.size();
        const std::vector<Mailbox> plain(lists[g]->begin(), lists[g]->end() - members);
        std::string text = ListText(plain);
        for (const auto& group : m.groups[g])
            text += (text.empty() ? "" : ", ") + group.name + ": " + ListText(group.members) + ";";
        if (!text.empty()) w.Line(indent, labels[g], text);
    }
    w.Line(indent, "Date:", !m.date ? "(unreadable)" : m.date->empty() ? "(none)" : *m.date);
    w.Line(indent, "Subject:", m.subject);
    w.Line(indent, "Type:", MediaText(m.contentType, m.contentSubtype));
    if (!m.textualBody.text.empty() || !m.textualBody.format.empty()) {
        w.Line(indent,
               "Body:", "text/" + m.textualBody.format + "; charset " + m.textualBody.charset);
        w.Block(indent + 1, m.textualBody.text);
    }
    if (!m.attachments.empty()) w.Line(indent, "Attachments:", "");
    for (size_t i = 0; i < m.attachments.size(); ++i)
        WriteEntity(w, indent + 1, std::to_string(i + 1), m.attachments[i]);
    for (size_t i = 0; i < m.encapsulatedMessages.size(); ++i) {
        w.Line(indent, "Encapsulated message " + std::to_string(i + 1) + ":", "");
        WriteMessage(w, indent + 1, m.encapsulatedMessages[i]);
    }
    if (!m.mimeEntities.empty()) w.Line(indent, "MIME entities:", "");
    for (size_t i = 0; i < m.mimeEntities.size(); ++i)
        WriteEntity(w, indent + 1, std::to_string(i + 1), m.mimeEntities[i]);
}

} // namespace

std::string MessageToText(const Message& message) {
    std::string out;
    Writer w(out);
    WriteMessage(w, 0, message);
    w.Line(0, "Header fields:", "");
    for (const auto& field : message.headerFields)
        w.Line(1, field.name + ":", field.body);
    return out;
}

} // namespace velm::cli
