#include "message_text.h"

#include "message_walk.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

namespace velm::cli {
namespace {

// The length of the valid UTF-8 sequence of two to four bytes at text[i], or 0.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

void AppendHex(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
}

// Indentation, entity numbers and levels as the text view shows them.
class TextVisitor final : public TreeVisitor {
public:
    TextVisitor(OutputStream& out, const ReadOptions& options) : out_(out), options_(options) {}

    void BeginMessage(EmlHandle* handle, int32_t index, int depth) override {
        Message m = ReadMessage(handle, options_, !options_.decode);
        if (options_.decode) {
            DecodeMessage(handle, options_, m);
            OnOneLine(m.sender.displayName);
            for (auto* list : {&m.authors, &m.replyTo, &m.to, &m.cc, &m.bcc})
                for (auto& mailbox : *list)
                    OnOneLine(mailbox.displayName);
            for (auto& groups : m.groups) {
                for (auto& group : groups) {
                    OnOneLine(group.name);
                    for (auto& member : group.members)
                        OnOneLine(member.displayName);
                }
            }
            OnOneLine(m.subject);
        }
        if (depth > 0)
            Line(depth - 1,
                 Level(depth) + "Encapsulated message " + std::to_string(index + 1) + ":", "");
        WriteFields(m, depth);
        SetNumber(depth, "");
        if (depth == 0) headerFields_ = std::move(m.headerFields);
    }

    void EndMessage(EmlHandle*, int depth) override {
        if (depth != 0) return;
        // The header fields of the message shown close its view.
        Line(0, "Header fields:", "");
        for (const auto& field : headerFields_)
            Line(1, field.name + ":", field.body);
    }

    void BeginEntity(EmlHandle* handle, int32_t index, int32_t, int depth) override {
        Entity e = ReadEntity(handle);
        if (options_.decode) {
            e.filename = ReadFileName(handle);
            OnOneLine(e.filename);
        }
        // Beyond the indentation shown, numbers would grow with the depth: the level instead.
        std::string number = std::to_string(index + 1);
        if (depth <= kMaxTextIndent && !numbers_[static_cast<size_t>(depth - 1)].empty())
            number = numbers_[static_cast<size_t>(depth - 1)] + "." + number;
        SetNumber(depth, depth <= kMaxTextIndent ? number : "");

        std::string summary = MediaText(e.contentType, e.contentSubtype);
        if (!e.filename.empty()) summary += "  \"" + e.filename + "\"";
        if (!e.encoding.empty()) summary += "  " + e.encoding;
        summary +=
            "  " + std::to_string(ViewBody(EmlEntityViewDecodedBody, handle).size()) + " bytes";
        Line(depth, Level(depth) + number + ". " + summary, "");
        if (!e.description.empty()) Line(depth + 1, "Description:", e.description);
        if (!e.contentId.empty()) Line(depth + 1, "Content-ID:", e.contentId);
    }

    void EndEntity(int) override {}

    void BeginList(ListKind kind, int32_t count, int depth) override {
        if (count == 0) return;
        if (kind == ListKind::Attachments) Line(depth, "Attachments:", "");
        if (kind == ListKind::MimeEntities) Line(depth, "MIME entities:", "");
    }

    void EndList(ListKind, int32_t, int) override {}

private:
    // A decoded text can hold line ends that the header field could not ("=0A" in an encoded
    // word): shown as \xNN, so that it cannot start a line of its own.
    static void OnOneLine(std::string& text) {
        if (text.find_first_of("\r\n") == std::string::npos) return;
        std::string shown;
        for (const char c : text) {
            if (c == '\n' || c == '\r') {
                AppendHex(shown, static_cast<unsigned char>(c));
            } else {
                shown.push_back(c);
            }
        }
        text = std::move(shown);
    }

    static std::string Level(int depth) {
        return depth > kMaxTextIndent ? "[level " + std::to_string(depth) + "] " : "";
    }

    static std::string MailboxText(const Mailbox& mailbox) {
        if (mailbox.displayName.empty()) return mailbox.address;
        return mailbox.displayName + " <" + mailbox.address + ">";
    }

    static bool Shows(const Mailbox& mailbox) {
        return !mailbox.displayName.empty() || !mailbox.address.empty();
    }

    // The mailboxes as MailboxText each, ", " after any text before them.
    void WriteMailboxes(std::span<const Mailbox> mailboxes, bool& written) {
        for (const auto& mailbox : mailboxes) {
            if (written) out_.Write(", ");
            if (!mailbox.displayName.empty()) {
                WriteTerminalSafe(out_, mailbox.displayName);
                out_.Write(" <");
                WriteTerminalSafe(out_, mailbox.address);
                out_.Put('>');
            } else {
                WriteTerminalSafe(out_, mailbox.address);
            }
            written = written || Shows(mailbox);
        }
    }

    // A line of plain mailboxes and groups ("Ann <a@b>, Team: c@d, e@f;"), written piece by
    // piece: the list can be as long as the header field. Every piece meets its neighbours at
    // ASCII punctuation, so it is made terminal-safe as the whole line would be. Without any
    // text the line is left out, unless always.
    void MailboxLine(int indent, std::string_view label, std::span<const Mailbox> plain,
                     const std::vector<Group>& groups, bool always) {
        if (groups.empty() && std::none_of(plain.begin(), plain.end(), Shows)) {
            if (always) Line(indent, label, "");
            return;
        }
        Pad(indent);
        WriteTerminalSafe(out_, label);
        out_.Spaces(label.size() < 11 ? 11 - label.size() : 1);
        bool written = false;
        WriteMailboxes(plain, written);
        for (const auto& group : groups) {
            if (written) out_.Write(", ");
            WriteTerminalSafe(out_, group.name);
            out_.Write(": ");
            bool member = false;
            WriteMailboxes(group.members, member);
            out_.Put(';');
            written = true;
        }
        out_.Put('\n');
    }

    static std::string MediaText(const std::string& type, const std::string& subtype) {
        if (type.empty()) return "";
        return subtype.empty() ? type : type + "/" + subtype;
    }

    // The number of the entity at depth, kept for its parts ("" for a message).
    void SetNumber(int depth, std::string number) {
        const auto level = static_cast<size_t>(std::min(depth, kMaxTextIndent + 1));
        if (numbers_.size() <= level) numbers_.resize(level + 1);
        numbers_[level] = std::move(number);
    }

    void WriteFields(const Message& m, int indent) {
        MailboxLine(indent, "From:", m.authors, {}, true);
        if (!m.sender.address.empty()) Line(indent, "Sender:", MailboxText(m.sender));
        // Each list holds its plain mailboxes first, then its groups' members: show them apart.
        const std::vector<Mailbox>* lists[] = {&m.replyTo, &m.to, &m.cc, &m.bcc};
        const char* labels[] = {"Reply-To:", "To:", "Cc:", "Bcc:"};
        for (int g = 0; g < 4; ++g) {
            size_t members = 0;
            for (const auto& group : m.groups[g])
                members += group.members.size();
            const std::span<const Mailbox> plain(lists[g]->data(), lists[g]->size() - members);
            MailboxLine(indent, labels[g], plain, m.groups[g], false);
        }
        Line(indent, "Date:", !m.date ? "(unreadable)" : m.date->empty() ? "(none)" : *m.date);
        Line(indent, "Subject:", m.subject);
        Line(indent, "Type:", MediaText(m.contentType, m.contentSubtype));
        if (!m.textualBody.Text().empty() || !m.textualBody.format.empty()) {
            Line(indent,
                 "Body:", "text/" + m.textualBody.format + "; charset " + m.textualBody.charset);
            Block(indent + 1, m.textualBody.Text());
        }
    }

    void Pad(int indent) { out_.Spaces(static_cast<size_t>(std::min(indent, kMaxTextIndent)) * 2); }

    void Line(int indent, std::string_view label, std::string_view value) {
        Pad(indent);
        WriteTerminalSafe(out_, label);
        if (!value.empty()) {
            out_.Spaces(label.size() < 11 ? 11 - label.size() : 1);
            WriteTerminalSafe(out_, value);
        }
        out_.Put('\n');
    }

    // Text shown as a block under its label, each line indented.
    void Block(int indent, std::string_view text) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            Pad(indent);
            WriteTerminalSafe(out_, line);
            out_.Put('\n');
            start = end + 1;
        }
    }

    OutputStream& out_;
    const ReadOptions& options_;
    std::vector<std::string> numbers_; // by depth, up to the deepest one shown in full
    std::vector<Field> headerFields_;  // of the message shown
};

} // namespace

void WriteTerminalSafe(OutputStream& out, std::string_view text) {
    // Bytes that stand for themselves, copied as runs: printable ASCII, tab and LF. CR, the
    // other controls, DEL and the bytes from 0x80 on are looked at one by one.
    static constexpr auto kPlain = [] {
        std::array<bool, 256> plain{};
        for (int byte = 0x20; byte < 0x7F; ++byte)
            plain[static_cast<size_t>(byte)] = true;
        plain['\t'] = plain['\n'] = true;
        return plain;
    }();
    std::string escaped; // \xNN of the bytes shown visibly, at most eight
    size_t run = 0;      // start of the bytes not yet written
    size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (kPlain[byte]) {
            ++i;
            continue;
        }
        size_t length = 1; // bytes kept as they are
        escaped.clear();
        if (byte < 0x80) {
            const bool lineEnd = byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
            if (!lineEnd) AppendHex(escaped, byte);
        } else if ((length = Utf8Length(text, i)) == 0) {
            // A byte outside any UTF-8 sequence: a C1 control in an 8-bit terminal.
            length = 1;
            if (byte <= 0x9F) AppendHex(escaped, byte);
        } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            AppendHex(escaped, byte); // U+0080..U+009F
            AppendHex(escaped, static_cast<unsigned char>(text[i + 1]));
        }
        if (escaped.empty()) {
            i += length;
            continue;
        }
        out.Write(text.substr(run, i - run));
        out.Write(escaped);
        i += length;
        run = i;
    }
    out.Write(text.substr(run));
}

} // namespace velm::cli

namespace velm::cli {

void WriteMessageText(EmlHandle* message, const ReadOptions& options, OutputStream& out) {
    TextVisitor visitor(out, options);
    WalkMessage(message, visitor);
}

} // namespace velm::cli
