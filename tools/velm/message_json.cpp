#include "message_json.h"

#include "byte_text.h"

namespace velm::cli {
namespace {

using Json = nlohmann::ordered_json;

Json Text(const std::string& bytes) {
    return BytesToJsonText(bytes);
}

Json MailboxJson(const Mailbox& mailbox) {
    return {{"display_name", Text(mailbox.displayName)}, {"address", Text(mailbox.address)}};
}

Json MailboxesJson(const std::vector<Mailbox>& mailboxes) {
    Json list = Json::array();
    for (const auto& mailbox : mailboxes)
        list.push_back(MailboxJson(mailbox));
    return list;
}

Json GroupsJson(const std::vector<Group>& groups) {
    Json list = Json::array();
    for (const auto& group : groups)
        list.push_back({{"name", Text(group.name)}, {"members", MailboxesJson(group.members)}});
    return list;
}

Json FieldsJson(const std::vector<Field>& fields) {
    Json list = Json::array();
    for (const auto& field : fields)
        list.push_back({{"name", Text(field.name)}, {"body", Text(field.body)}});
    return list;
}

Json EntityJson(const Entity& e) {
    Json children = Json::array();
    for (const auto& child : e.mimeEntities)
        children.push_back(EntityJson(child));
    return {{"content_type", Text(e.contentType)},
            {"content_subtype", Text(e.contentSubtype)},
            {"description", Text(e.description)},
            {"encoding", Text(e.encoding)},
            {"disposition_type", Text(e.dispositionType)},
            {"content_id", Text(e.contentId)},
            {"charset", Text(e.charset)},
            {"filename", Text(e.filename)},
            {"header_fields", FieldsJson(e.headerFields)},
            {"raw_body", Text(e.rawBody)},
            {"decoded_body", Text(e.decodedBody)},
            {"mime_entities", std::move(children)}};
}

Json EntitiesJson(const std::vector<Entity>& entities) {
    Json list = Json::array();
    for (const auto& entity : entities)
        list.push_back(EntityJson(entity));
    return list;
}

} // namespace

Json MessageToJson(const Message& m) {
    Json encapsulated = Json::array();
    for (const auto& inner : m.encapsulatedMessages)
        encapsulated.push_back(MessageToJson(inner));
    using G = GroupField;
    auto groups = [&](G field) { return GroupsJson(m.groups[static_cast<int>(field)]); };
    return {{"sender", MailboxJson(m.sender)},
            {"authors", MailboxesJson(m.authors)},
            {"reply_to", MailboxesJson(m.replyTo)},
            {"to", MailboxesJson(m.to)},
            {"cc", MailboxesJson(m.cc)},
            {"bcc", MailboxesJson(m.bcc)},
            {"groups",
             {{"reply_to", groups(G::ReplyTo)},
              {"to", groups(G::To)},
              {"cc", groups(G::Cc)},
              {"bcc", groups(G::Bcc)}}},
            {"date", m.date ? Text(*m.date) : Json(nullptr)},
            {"subject", Text(m.subject)},
            {"content_type", Text(m.contentType)},
            {"content_subtype", Text(m.contentSubtype)},
            {"encoding", Text(m.encoding)},
            {"textual_body",
             {{"format", Text(m.textualBody.format)},
              {"charset", Text(m.textualBody.charset)},
              {"text", Text(m.textualBody.text)}}},
            {"header_fields", FieldsJson(m.headerFields)},
            {"attachments", EntitiesJson(m.attachments)},
            {"encapsulated_messages", std::move(encapsulated)},
            {"mime_entities", EntitiesJson(m.mimeEntities)}};
}

} // namespace velm::cli
