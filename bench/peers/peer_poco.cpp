// POCO: Poco::Net::MailMessage read with a PartHandler (POCO hands each part over already
// transfer-decoded, and a nested multipart as one part: it splits the top level only; a
// MultipartReader over a nested one did not come back on some messages), and written with a
// FilePartSource attachment. POCO parses no address lists: the address fields are read as
// the header texts they are; it refuses header fields longer than 8192 bytes.
#include "peer.h"

#include <Poco/Net/FilePartSource.h>
#include <Poco/Net/MailMessage.h>
#include <Poco/Net/MailRecipient.h>
#include <Poco/Net/MediaType.h>
#include <Poco/Net/PartHandler.h>
#include <Poco/Net/StringPartSource.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace peers {
namespace {

using Poco::Net::MessageHeader;

void ReadHeader(const MessageHeader& header, Tally& tally) {
    for (const auto& [name, value] : header) {
        tally.Text(name);
        tally.Text(value);
        ++tally.fields;
    }
}

void ReadContentFields(const MessageHeader& header, Tally& tally) {
    Poco::Net::MediaType type(header.get("Content-Type", "text/plain"));
    tally.Text(type.getType());
    tally.Text(type.getSubType());
    if (type.hasParameter("charset")) tally.Text(type.getParameter("charset"));
    if (header.has("Content-Disposition")) {
        std::string disposition;
        Poco::Net::NameValueCollection parameters;
        MessageHeader::splitParameters(header.get("Content-Disposition"), disposition, parameters);
        tally.Text(disposition);
        tally.Text(parameters.get("filename", ""));
    }
    tally.Text(header.get("Content-Transfer-Encoding", ""));
}

class Handler : public Poco::Net::PartHandler {
public:
    Handler(bool decode, Tally& tally) : decode_(decode), tally_(tally) {}

    void handlePart(const MessageHeader& header, std::istream& stream) override {
        ++tally_.entities;
        ReadHeader(header, tally_);
        ReadContentFields(header, tally_);
        const std::string body{std::istreambuf_iterator<char>(stream),
                               std::istreambuf_iterator<char>()};
        tally_.Text(body);
        if (decode_) tally_.decodedBytes += static_cast<int64_t>(body.size());
    }

private:
    bool decode_;
    Tally& tally_;
};

// POCO's MultipartReader reads on without end when a multipart lacks its closing delimiter
// (a truncated message), so such messages are refused before POCO sees them: every boundary
// parameter in the text must have its closing delimiter somewhere.
void RefuseUnterminatedMultiparts(const std::string& text) {
    for (size_t at = text.find("boundary="); at != std::string::npos;
         at = text.find("boundary=", at + 1)) {
        size_t begin = at + 9;
        const bool quoted = begin < text.size() && text[begin] == '"';
        begin += quoted;
        const size_t end = text.find_first_of(quoted ? "\"" : "; \t\r\n", begin);
        if (end == std::string::npos) continue;
        const std::string close = "--" + text.substr(begin, end - begin) + "--";
        if (text.find(close, end) == std::string::npos)
            throw std::runtime_error("a multipart without its closing delimiter");
    }
}

} // namespace

void ReadMessageFile(const char* path, bool decode, Tally& tally) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open the message");
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    RefuseUnterminatedMultiparts(text);
    std::istringstream in(text);
    Poco::Net::MailMessage message;
    message.setFieldLimit(0); // no bound on the number of header fields
    Handler handler(decode, tally);
    message.read(in, handler);
    ++tally.messages;
    ReadHeader(message, tally);
    for (const char* name : {"From", "Sender", "Reply-To", "To", "Cc", "Bcc"})
        tally.Text(message.get(name, ""));
    tally.Text(message.getSubject());
    tally.textBytes += message.getDate().epochTime() > 0;
    tally.Text(message.getContent());
}

void ComposeAndSave(const char* attachmentPath, const char* outputPath) {
    Poco::Net::MailMessage message;
    message.setSender("Joe Public <joe@example.com>");
    message.addRecipient(Poco::Net::MailRecipient(Poco::Net::MailRecipient::PRIMARY_RECIPIENT,
                                                  "ann@example.org", "Ann Other"));
    message.setSubject("The figures");
    message.addContent(new Poco::Net::StringPartSource("Here are the figures.\r\n"));
    message.addAttachment("attachment.bin", new Poco::Net::FilePartSource(
                                                attachmentPath, "application/octet-stream"));
    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    message.write(out);
}

} // namespace peers
