/*
 * Turns the message options of the command line into a message. The simple options are first
 * rewritten as the same JSON description that a --spec file holds, so that ApplySpec is the one
 * place that talks to the engine about content. CLI11 fills a MessageOptions during parsing, and
 * BuildMessage then creates the message, applies the file if one was given, and applies the
 * options on top.
 */
#include "message_options.h"

#include "byte_text.h"
#include "engine_failure.h"
#include "mailbox_argument.h"
#include "message_spec.h"

#include <fstream>
#include <iterator>

namespace velm::cli {
namespace {

using Json = nlohmann::json;

// Command-line bytes carried the way a --spec file carries them.
Json Text(const std::string& bytes) {
    return BytesToJsonText(bytes);
}

Json MailboxJson(const std::string& argument) {
    const MailboxArgument mailbox = ParseMailboxArgument(argument);
    Json json = {{"address", Text(mailbox.address)}};
    // Without a name the key is left out, which ApplySpec reads as an absent name rather than an
    // empty one.
    if (mailbox.displayName) json["display_name"] = Text(*mailbox.displayName);
    return json;
}

Json MailboxList(const std::vector<std::string>& arguments) {
    Json list = Json::array();
    for (const auto& argument : arguments)
        list.push_back(MailboxJson(argument));
    return list;
}

std::string ReadFile(const std::string& path) {
    // Binary mode keeps line ends as they are in the file.
    std::ifstream file(path, std::ios::binary);
    if (!file) throw UsageError("cannot read " + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

Json HeaderJson(const std::string& argument) {
    // Splits at the first colon and drops a single space after it: "X-Note:  a: b" gives the name
    // "X-Note" and the body " a: b".
    const size_t colon = argument.find(':');
    if (colon == std::string::npos) throw UsageError("--header needs 'Name: body'");
    std::string body = argument.substr(colon + 1);
    if (!body.empty() && body.front() == ' ') body.erase(0, 1);
    return {{"name", Text(argument.substr(0, colon))}, {"body", Text(body)}};
}

Json SimpleOptionsSpec(const MessageOptions& o) {
    // Starts as an object because ApplySpec refuses anything else, even when no option was given.
    // An option that was not used adds no key, so it leaves what the file set alone.
    Json spec = Json::object();
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {
        {"authors", &o.from},
        {"reply_to", &o.replyTo},
        {"to", &o.to},
        {"cc", &o.cc},
        {"bcc", &o.bcc}};
    for (const auto& [key, list] : lists)
        if (!list->empty()) spec[key] = MailboxList(*list);
    if (o.sender) spec["sender"] = MailboxJson(*o.sender);
    if (o.subject) spec["subject"] = Text(*o.subject);
    // The first push_back turns the new null value into an array; without any --header the key
    // does not come into being.
    for (const auto& header : o.headers)
        spec["headers"].push_back(HeaderJson(header));
    if (o.body || o.bodyFile) {
        // The file is read only when --body is absent.
        Json body = {{"text", Text(o.body ? *o.body : ReadFile(*o.bodyFile))}};
        if (o.format) body["format"] = Text(*o.format);
        if (o.charset) body["charset"] = Text(*o.charset);
        if (o.encoding) body["encoding"] = Text(*o.encoding);
        spec["body"] = std::move(body);
    }
    for (const auto& path : o.attach)
        spec["attachments"].push_back({{"path", Text(path)}});
    return spec;
}

} // namespace

// CLI11 keeps references to the fields of o, so o must stay in place until parsing is over.
void AddMessageOptions(CLI::App& command, MessageOptions& o) {
    command.add_option("--from", o.from, "An author: ADDRESS or 'NAME <ADDRESS>' (repeatable)");
    command.add_option("--sender", o.sender, "The Sender mailbox");
    command.add_option("--reply-to", o.replyTo, "A Reply-To mailbox (repeatable)");
    command.add_option("--to", o.to, "A To recipient (repeatable)");
    command.add_option("--cc", o.cc, "A Cc recipient (repeatable)");
    command.add_option("--bcc", o.bcc, "A Bcc recipient (repeatable)");
    command.add_option("--subject", o.subject, "The subject");
    auto* body = command.add_option("--body", o.body, "The textual body");
    command.add_option("--body-file", o.bodyFile, "Read the textual body from a file")
        ->excludes(body);
    command.add_option("--format", o.format, "Body subtype: plain, html, enriched or another");
    command.add_option("--charset", o.charset, "The body's charset parameter");
    command.add_option("--encoding", o.encoding, "Body encoding: auto, 7bit, base64 or qp");
    command.add_option("--attach", o.attach, "Attach a file (repeatable)");
    command.add_option("--header", o.headers, "An extra header field 'Name: body' (repeatable)");
    command.add_option("--spec", o.specFile,
                       "A JSON description of the message (keys in the README); an entity "
                       "without a \"format\" has none and is written as "
                       "application/octet-stream unless it has its own Content-Type; a text "
                       "holding \\u0000 is refused");
}

OwnedHandle BuildMessage(const MessageOptions& options) {
    EmlHandle* created = nullptr;
    Check(EmlMsgCreate(&created));
    // Ownership is taken before the first step that can throw a UsageError.
    OwnedHandle message(created);
    if (options.specFile) {
        Json spec;
        // Only syntax errors are given the file's name here. Valid JSON with a wrong type fails
        // later, in ApplySpec, outside this try.
        try {
            spec = Json::parse(ReadFile(*options.specFile));
        } catch (const Json::parse_error& error) {
            throw UsageError(*options.specFile + ": " + error.what());
        }
        ApplySpec(message.get(), spec);
    }
    // Lists from the options are added to those from the file, while sender, subject and body are
    // set again.
    ApplySpec(message.get(), SimpleOptionsSpec(options));
    return message;
}

} // namespace velm::cli
