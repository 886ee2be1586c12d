// A message loaded through VELMMessage shows what velm dump --json shows of the same file: the
// same mailboxes, fields in the same order, bodies and entities, for every message file of the
// test data.
#include "frame.h"
#include "message.h"

#include <velm/com_ptr.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

using velm::com::Bstr;
using velm::com::ComPtr;
using Json = nlohmann::json;

namespace {

// The dump writes each byte as the code point of that value; this undoes it.
std::string DumpBytes(const Json& text) {
    const std::string utf8 = text.get<std::string>();
    std::string bytes;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // Values up to FF need at most two UTF-8 bytes, so longer sequences are not handled. For
        // C3 A9, the low five bits of C3 give 3, shifted to C0, and the low six bits of A9 give
        // 29, which together make E9. A high byte at the very end has no partner and is copied as
        // it stands, which keeps the read of i + 1 inside the string.
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80 || i + 1 >= utf8.size()) {
            bytes.push_back(static_cast<char>(lead));
        } else {
            bytes.push_back(static_cast<char>(((lead & 0x1F) << 6) | (utf8[i + 1] & 0x3F)));
            ++i;
        }
    }
    return bytes;
}

// The 8-bit text behind a string the object hands out.
std::string Bytes(BSTR text) {
    // When the conversion leaves no value, the result is "", so a comparison cannot tell that case
    // from empty text.
    std::optional<std::string> out;
    velm::automation::ToAnsi(text, out);
    return out.value_or("");
}

// Takes the getter as a member pointer, so the tables below can pair a JSON key with the property
// that must match it.
template <class T> std::string Get(T* object, HRESULT (T::*get)(BSTR*)) {
    Bstr text;
    EXPECT_EQ((object->*get)(text.put()), S_OK);
    return Bytes(text.get());
}

template <class C> LONG Count(C* collection) {
    // No JSON size is negative, so if get_Count leaves n untouched the size check fails instead of
    // passing by chance.
    LONG n = -1;
    collection->get_Count(&n);
    return n;
}

void ExpectMailboxes(IVMailboxes* mailboxes, const Json& expected) {
    // Must stop here on a mismatch: the loop indexes the JSON by the collection's count, and a
    // constant JSON array must not be read past its end. The assertion leaves only this helper, so
    // the caller goes on with its other checks.
    ASSERT_EQ(Count(mailboxes), static_cast<LONG>(expected.size()));
    for (LONG i = 0; i < Count(mailboxes); ++i) {
        ComPtr<IVMailbox> mailbox;
        ASSERT_EQ(mailboxes->Item(i, mailbox.put()), S_OK);
        EXPECT_EQ(Get(mailbox.get(), &IVMailbox::get_DisplayName),
                  DumpBytes(expected[i]["display_name"]));
        EXPECT_EQ(Get(mailbox.get(), &IVMailbox::get_EmailAddress),
                  DumpBytes(expected[i]["address"]));
    }
}

void ExpectFields(IVHeaderFields* fields, const Json& expected) {
    ASSERT_EQ(Count(fields), static_cast<LONG>(expected.size()));
    // Comparing by position also checks the order, which matters for repeated fields of the same
    // name.
    for (LONG i = 0; i < Count(fields); ++i) {
        ComPtr<IVHeaderField> field;
        ASSERT_EQ(fields->Item(i, field.put()), S_OK);
        EXPECT_EQ(Get(field.get(), &IVHeaderField::get_FieldName), DumpBytes(expected[i]["name"]));
        EXPECT_EQ(Get(field.get(), &IVHeaderField::get_FieldBody), DumpBytes(expected[i]["body"]));
    }
}

// Declared ahead because entities and their children check each other in turn.
void ExpectEntities(IVMimeEntities* entities, const Json& expected);

void ExpectEntity(IVMimeEntity* entity, const Json& expected) {
    const struct {
        const char* key;
        HRESULT (IVMimeEntity::*get)(BSTR*);
    } texts[] = {{"content_type", &IVMimeEntity::get_ContentType},
                 {"content_subtype", &IVMimeEntity::get_ContentSubtype},
                 {"description", &IVMimeEntity::get_Description},
                 {"encoding", &IVMimeEntity::get_Encoding},
                 {"disposition_type", &IVMimeEntity::get_DispositionType},
                 {"content_id", &IVMimeEntity::get_ContentID},
                 {"charset", &IVMimeEntity::get_CharSet},
                 {"filename", &IVMimeEntity::get_Filename},
                 {"raw_body", &IVMimeEntity::get_RawBody}};
    for (const auto& t : texts) {
        SCOPED_TRACE(t.key);
        EXPECT_EQ(Get(entity, t.get), DumpBytes(expected[t.key]));
    }
    // A plain VARIANT, so the array inside it has to be released by hand below.
    VARIANT body;
    VariantInit(&body);
    SHORT rc = 0;
    ASSERT_EQ(entity->GetDecodedBody(&body, &rc), S_OK);
    // Stops before parray is read, since that member means something only for an array type.
    ASSERT_EQ(body.vt, VT_ARRAY | VT_UI1);
    void* data = nullptr;
    SafeArrayAccessData(body.parray, &data);
    // Takes the length from the array's bound, because a decoded body can contain NUL bytes and
    // has no terminator to rely on.
    EXPECT_EQ(std::string(static_cast<const char*>(data), body.parray->rgsabound[0].cElements),
              DumpBytes(expected["decoded_body"]));
    // The lock has to go before the variant is cleared, because a locked array refuses to be
    // destroyed.
    SafeArrayUnaccessData(body.parray);
    VariantClear(&body);
    ComPtr<IVHeaderFields> fields;
    ASSERT_EQ(entity->get_HeaderFields(fields.put()), S_OK);
    ExpectFields(fields.get(), expected["header_fields"]);
    ComPtr<IVMimeEntities> children;
    ASSERT_EQ(entity->get_MimeEntities(children.put()), S_OK);
    // The recursion ends at an entity without children, where both sides have the count 0 and the
    // loop does not run.
    ExpectEntities(children.get(), expected["mime_entities"]);
}

void ExpectEntities(IVMimeEntities* entities, const Json& expected) {
    ASSERT_EQ(Count(entities), static_cast<LONG>(expected.size()));
    for (LONG i = 0; i < Count(entities); ++i) {
        // Traces pile up with each level, so a failure deep in the tree shows the path of indexes
        // that leads to it.
        SCOPED_TRACE("entity " + std::to_string(i));
        ComPtr<IVMimeEntity> entity;
        ASSERT_EQ(entities->Item(i, entity.put()), S_OK);
        ExpectEntity(entity.get(), expected[i]);
    }
}

void ExpectMessage(IVELMMessage* message, const Json& expected) {
    EXPECT_EQ(Get(message, &IVELMMessage::get_SenderName),
              DumpBytes(expected["sender"]["display_name"]));
    EXPECT_EQ(Get(message, &IVELMMessage::get_SenderAddress),
              DumpBytes(expected["sender"]["address"]));
    const struct {
        const char* key;
        HRESULT (IVELMMessage::*get)(IVMailboxes**);
    } lists[] = {{"authors", &IVELMMessage::get_Authors},
                 {"reply_to", &IVELMMessage::get_ReplyTo},
                 {"to", &IVELMMessage::get_To},
                 {"cc", &IVELMMessage::get_CC},
                 {"bcc", &IVELMMessage::get_BCC}};
    for (const auto& l : lists) {
        SCOPED_TRACE(l.key);
        ComPtr<IVMailboxes> mailboxes;
        ASSERT_EQ((message->*l.get)(mailboxes.put()), S_OK);
        ExpectMailboxes(mailboxes.get(), expected[l.key]);
    }
    Bstr date;
    // A message without a usable date is null in the dump but an error from the property, so the
    // two cannot be compared as text.
    if (expected["date"].is_null()) {
        EXPECT_EQ(message->get_Date(date.put()), E_FAIL);
    } else {
        EXPECT_EQ(Get(message, &IVELMMessage::get_Date), DumpBytes(expected["date"]));
    }
    EXPECT_EQ(Get(message, &IVELMMessage::get_Subject), DumpBytes(expected["subject"]));
    EXPECT_EQ(Get(message, &IVELMMessage::get_ContentType), DumpBytes(expected["content_type"]));
    EXPECT_EQ(Get(message, &IVELMMessage::get_ContentSubtype),
              DumpBytes(expected["content_subtype"]));
    EXPECT_EQ(Get(message, &IVELMMessage::get_Encoding), DumpBytes(expected["encoding"]));
    const Json& body = expected["textual_body"];
    EXPECT_EQ(Get(message, &IVELMMessage::get_TextualBodyFormat), DumpBytes(body["format"]));
    EXPECT_EQ(Get(message, &IVELMMessage::get_TextualBodyCharSet), DumpBytes(body["charset"]));
    EXPECT_EQ(Get(message, &IVELMMessage::get_TextualBody), DumpBytes(body["text"]));
    ComPtr<IVHeaderFields> fields;
    ASSERT_EQ(message->get_HeaderFields(fields.put()), S_OK);
    ExpectFields(fields.get(), expected["header_fields"]);
    ComPtr<IVMimeEntities> attachments;
    ASSERT_EQ(message->get_Attachments(attachments.put()), S_OK);
    {
        // The inner block ends this trace before the encapsulated messages are checked; otherwise
        // their failures would be labelled as attachments.
        SCOPED_TRACE("attachments");
        ExpectEntities(attachments.get(), expected["attachments"]);
    }
    ComPtr<IVMessages> inner;
    ASSERT_EQ(message->get_EncapsulatedMessages(inner.put()), S_OK);
    ASSERT_EQ(Count(inner.get()), static_cast<LONG>(expected["encapsulated_messages"].size()));
    for (LONG i = 0; i < Count(inner.get()); ++i) {
        SCOPED_TRACE("encapsulated message " + std::to_string(i));
        ComPtr<IVELMMessage> next;
        ASSERT_EQ(inner->Item(i, next.put()), S_OK);
        // An encapsulated message gets the full set of checks, including its own attachments and
        // any messages inside it.
        ExpectMessage(next.get(), expected["encapsulated_messages"][i]);
    }
    ComPtr<IVMimeEntities> entities;
    ASSERT_EQ(message->get_MimeEntities(entities.put()), S_OK);
    SCOPED_TRACE("mime entities");
    ExpectEntities(entities.get(), expected["mime_entities"]);
}

// Returns what the command writes to standard output, or "" when the pipe cannot be opened. The
// exit status is not passed on, so callers have to judge by the output.
std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    // Appends by the count read and not up to a NUL, and ends when fread returns 0.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST(MessageDumpParity, EveryTestMessageReadsAsVelmDumpShowsIt) {
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VELM_TEST_DATA)) {
        if (entry.path().extension() != ".eml") continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        // The quotes carry blanks in a path through the shell, but a single quote in the path
        // would end them, so test file names must not contain one.
        const std::string dump =
            Output("'" VELM_COMMAND "' dump --json --container-bodies '" + path + "'");
        // The last argument turns off exceptions: output that is not JSON, empty output included,
        // gives a discarded value that the next line tests for.
        const Json expected = Json::parse(dump, nullptr, false);
        if (expected.is_discarded()) continue; // the dump refuses the file: nothing to compare
        velm::automation::Message* raw = nullptr;
        ASSERT_EQ(velm::automation::Message::CreateObject(&raw), S_OK);
        ComPtr<IVELMMessage> message(raw);
        // Widens one char at a time, which is right for ASCII paths only; test data must keep to
        // such names.
        const std::u16string wide(path.begin(), path.end());
        Bstr name(SysAllocString(wide.c_str()));
        SHORT rc = 0;
        ASSERT_EQ(message->LoadMessage(name.get(), &rc), S_OK);
        // The load reports its outcome in rc as well as in the HRESULT, so both are checked before
        // the contents are compared.
        ASSERT_EQ(rc, 1);
        ExpectMessage(message.get(), expected);
        ++files;
    }
    // Skipped files raise no error of their own. This lower limit makes the test fail if the data
    // directory is nearly empty or the dump command gives no JSON at all.
    EXPECT_GT(files, 20);
}

} // namespace
