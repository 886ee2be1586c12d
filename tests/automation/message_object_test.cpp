/*
 * Drives the automation message object and what hangs off it: messages, MIME entities, header
 * fields, mailboxes and their collections. A test writes raw message text to a scratch file, loads
 * it into the fixture's message_ and compares what the properties and collections answer with the
 * text. Loading comes before setting preferences, because a load resets them, and string
 * properties fail until something is loaded. Methods report through a code in their last
 * parameter, with 1 for success, unless EnableMethodErrors turns failures into HRESULTs. The last
 * group repeats the same calls by name through IDispatch, as a script would.
 */
#include "entity.h"
#include "message.h"
#include "module_lock.h"
#include "registry_scratch.h"

#include "../dialogs/no_display.h"

#include <velm/com_ptr.h>
#include <velm/message.h>
#include <velm/message_file.h>
#include <velm/query.h>

#include <gtest/gtest.h>

#include <filesystem>

using velm::com::Bstr;
using velm::com::ComPtr;

namespace {

// Ownership of the parsed handle passes to the new object, which is why the test has no call that
// frees it.
TEST(CreateMessageObject, WrapsAParsedMessageAndTakesItsHandle) {
    const auto folder = velm::testing::MakeScratchFolder();
    velm::testing::WriteFile(folder / "m.eml", "Subject: Wrapped\r\n\r\nBody\r\n");
    EmlHandle* parsed = nullptr;
    ASSERT_EQ(EmlMsgLoad(&parsed, (folder / "m.eml").c_str()), 1);
    ComPtr<IVELMMessage> message;
    ASSERT_EQ(velm::automation::CreateMessageObject(parsed, message.put()), 1);
    Bstr subject;
    ASSERT_EQ(message->get_Subject(subject.put()), S_OK);
    EXPECT_EQ(subject.view(), u"Wrapped");
    std::filesystem::remove_all(folder);
}

// Two refusals carry different codes: -100 for a handle that is null or came from EmlMsgCreate
// instead of a load, and -14 for a good handle with nowhere to put the object. The first refusal
// must also leave the output pointer null.
TEST(CreateMessageObject, RefusesWhatIsNoParsedMessageAndDestroysIt) {
    EmlHandle* composed = nullptr;
    ASSERT_EQ(EmlMsgCreate(&composed), 1);
    ComPtr<IVELMMessage> message;
    EXPECT_EQ(velm::automation::CreateMessageObject(composed, message.put()), -100);
    EXPECT_EQ(message.get(), nullptr);
    EXPECT_EQ(velm::automation::CreateMessageObject(nullptr, message.put()), -100);
    EmlHandle* parsed = nullptr;
    const auto folder = velm::testing::MakeScratchFolder();
    velm::testing::WriteFile(folder / "m.eml", "Subject: x\r\n\r\n");
    ASSERT_EQ(EmlMsgLoad(&parsed, (folder / "m.eml").c_str()), 1);
    EXPECT_EQ(velm::automation::CreateMessageObject(parsed, nullptr), -14);
    std::filesystem::remove_all(folder);
}

} // namespace

namespace {

using velm::automation::Message;

// Turns each byte into one UTF-16 unit without decoding UTF-8, so it is right for ASCII input
// only.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// A fresh VELMMessage and a folder for the files it loads and saves.
class MessageObject : public ::testing::Test {
protected:
    // Googletest builds a new fixture for each test, so no test sees a message or preferences left
    // by another. A failed ASSERT here keeps the test body from running with a null message_.
    void SetUp() override {
        Message* raw = nullptr;
        ASSERT_EQ(Message::CreateObject(&raw), S_OK);
        // The ComPtr takes over the reference that CreateObject handed out. Pointers that already
        // have an owner go through ComPtr::share instead, as the by-name tests do.
        message_ = ComPtr<IVELMMessage>(raw);
    }
    // Runs before the members are destroyed, so the folder disappears while message_ may still
    // hold the message loaded from it.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Write(const std::string& name, const std::string& text) {
        velm::testing::WriteFile(folder_ / name, text);
        return (folder_ / name).string();
    }
    // Gives back the code written to the last parameter, not the HRESULT: 1 when the file was
    // loaded, 20005 when it is missing. Starting from 0 means a call that writes nothing matches
    // neither.
    SHORT Load(IVELMMessage* message, const std::string& path) {
        Bstr name(SysAllocString(Wide(path).c_str()));
        SHORT value = 0;
        message->LoadMessage(name.get(), &value);
        return value;
    }
    // Reuses one file name and one object, so a second call in a test overwrites m.eml and also
    // checks that nothing of the earlier message stays behind.
    SHORT LoadText(const std::string& text) { return Load(message_.get(), Write("m.eml", text)); }

    static std::u16string Str(HRESULT (*get)(IVELMMessage*, BSTR*), IVELMMessage* m) {
        Bstr text;
        EXPECT_EQ(get(m, text.put()), S_OK);
        return std::u16string(text.view());
    }
    // Takes a pointer to the getter so that one helper serves messages, entities, fields and
    // mailboxes. It uses EXPECT because ASSERT can only return from a void function; a failing
    // getter is recorded and the test goes on.
    template <class T, class Get> static std::u16string Read(T* object, Get get) {
        Bstr text;
        EXPECT_EQ((object->*get)(text.put()), S_OK);
        return std::u16string(text.view());
    }
    template <class C> static LONG Count(C* collection) {
        // Starts at -1 so that a getter which fails without writing is not mistaken for an empty
        // collection. Loops bounded by this count then run zero times.
        LONG n = -1;
        EXPECT_EQ(collection->get_Count(&n), S_OK);
        return n;
    }
    // The "name: body" of every item of a header field collection.
    static std::vector<std::u16string> Fields(IVHeaderFields* fields) {
        std::vector<std::u16string> out;
        for (LONG i = 0; i < Count(fields); ++i) {
            ComPtr<IVHeaderField> field;
            EXPECT_EQ(fields->Item(i, field.put()), S_OK);
            // The separator is added even when the body is empty, so such a field reads "X-Empty:
            // " with a trailing space.
            out.push_back(Read(field.get(), &IVHeaderField::get_FieldName) + u": " +
                          Read(field.get(), &IVHeaderField::get_FieldBody));
        }
        return out;
    }
    // Lists mailboxes as "name <address>". Without a display name the text starts with the space,
    // so b@x becomes " <b@x>".
    static std::vector<std::u16string> Mailboxes(IVMailboxes* mailboxes) {
        std::vector<std::u16string> out;
        for (LONG i = 0; i < Count(mailboxes); ++i) {
            ComPtr<IVMailbox> mailbox;
            EXPECT_EQ(mailboxes->Item(i, mailbox.put()), S_OK);
            out.push_back(Read(mailbox.get(), &IVMailbox::get_DisplayName) + u" <" +
                          Read(mailbox.get(), &IVMailbox::get_EmailAddress) + u">");
        }
        return out;
    }
    // The index counts attachments only, not all parts: in kMixed, 0 is data.bin although a text
    // part stands before it. The entity returned stays usable after the local collection is
    // released.
    ComPtr<IVMimeEntity> Attachment(IVELMMessage* message, LONG i) {
        ComPtr<IVMimeEntities> attachments;
        EXPECT_EQ(message->get_Attachments(attachments.put()), S_OK);
        ComPtr<IVMimeEntity> entity;
        EXPECT_EQ(attachments->Item(i, entity.put()), S_OK);
        return entity;
    }
    // Fetches the decoded body as a byte array and copies it into a string, releasing the array
    // before returning.
    static std::string Bytes(IVMimeEntity* entity) {
        VARIANT body;
        VariantInit(&body);
        SHORT value = 0;
        EXPECT_EQ(entity->GetDecodedBody(&body, &value), S_OK);
        EXPECT_EQ(value, 1);
        EXPECT_EQ(body.vt, VT_ARRAY | VT_UI1);
        // Stops here for another type, since parray would then be read from a union that holds
        // something else. The marker text cannot be confused with an empty body.
        if (body.vt != (VT_ARRAY | VT_UI1)) return "(none)";
        void* data = nullptr;
        SafeArrayAccessData(body.parray, &data);
        // The length comes from the array bound and not from a terminator, so zero bytes inside
        // the body survive.
        std::string bytes(static_cast<const char*>(data), body.parray->rgsabound[0].cElements);
        // The access lock has to be given back first: an array that is still locked is not
        // destroyed by VariantClear.
        SafeArrayUnaccessData(body.parray);
        VariantClear(&body);
        return bytes;
    }

    // Created along with the fixture object, so it exists before SetUp and every test gets its
    // own.
    std::filesystem::path folder_ = velm::testing::MakeScratchFolder();
    ComPtr<IVELMMessage> message_;
};

// Three parts: a text part without a disposition, a base64 attachment and an attachment with no
// body at all. That makes three entities but only two attachments. The base64 text AQAC stands for
// the bytes 1, 0, 2, whose zero in the middle would expose code that treats a body as a C string.
const char kMixed[] = "From: Ann <ann@example.com>\r\n"
                      "Subject: Files\r\n"
                      "MIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
                      "\r\n"
                      "--b1\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\n"
                      "\r\n"
                      "Hello\r\n"
                      "--b1\r\n"
                      "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n"
                      "Content-Disposition: attachment; filename=\"../data.bin\"; size=3\r\n"
                      "Content-ID: <part2@x> (the data)\r\n"
                      "Content-Description: three bytes\r\n"
                      "\r\n"
                      "AQAC\r\n"
                      "--b1\r\n"
                      "Content-Type: text/plain\r\n"
                      "Content-Disposition: attachment; filename=empty.txt\r\n"
                      "\r\n"
                      "--b1--\r\n";

// With nothing loaded, string properties answer E_FAIL, while methods return S_OK and put 20005 in
// the result, since method errors are off by default. Collections can still be fetched and are
// simply empty, so callers can loop over them without a check.
TEST_F(MessageObject, AnEmptyObjectFailsItsMethodsAndPropertiesButHasItsCollections) {
    Bstr text;
    EXPECT_EQ(message_->get_Subject(text.put()), E_FAIL);
    EXPECT_EQ(message_->get_SenderName(text.put()), E_FAIL);
    EXPECT_EQ(message_->get_TextualBody(text.put()), E_FAIL);
    EXPECT_EQ(message_->get_Date(text.put()), E_FAIL);
    // A null output pointer is reported as E_POINTER even though the object is empty too, so that
    // check takes precedence over E_FAIL.
    EXPECT_EQ(message_->get_Subject(nullptr), E_POINTER);
    SHORT value = 0;
    EXPECT_EQ(message_->SaveMessage(nullptr, 0, &value), S_OK);
    EXPECT_EQ(value, 20005);
    EXPECT_EQ(message_->ShowViewDialog(0, nullptr, 0, &value), S_OK);
    EXPECT_EQ(value, 20005);
    ComPtr<IVMailboxes> to;
    ASSERT_EQ(message_->get_To(to.put()), S_OK);
    EXPECT_EQ(Count(to.get()), 0);
    ComPtr<IVMessages> inner;
    ASSERT_EQ(message_->get_EncapsulatedMessages(inner.put()), S_OK);
    EXPECT_EQ(Count(inner.get()), 0);
}

// A failed load does not leave the old message in place: its properties, collections and date
// options are all gone afterwards.
TEST_F(MessageObject, LoadingAMissingFileEmptiesTheObjectLoadedBefore) {
    ASSERT_EQ(LoadText(kMixed), 1);
    ComPtr<IVMimeEntities> attachments;
    ASSERT_EQ(message_->get_Attachments(attachments.put()), S_OK);
    ASSERT_EQ(Count(attachments.get()), 2);
    // Set to something other than the default, so that the 0 read at the end proves the failed
    // load reset it.
    message_->put_DATEOPTIONS(DATE_NO_TIME);
    EXPECT_EQ(Load(message_.get(), (folder_ / "missing.eml").string()), 20005);
    Bstr subject;
    EXPECT_EQ(message_->get_Subject(subject.put()), E_FAIL);
    EXPECT_EQ(Count(attachments.get()), 0); // the same collection, emptied
    // Begins at -1 so that the expected 0 must have been written by the getter.
    DATEOPTIONS options = -1;
    message_->get_DATEOPTIONS(&options);
    EXPECT_EQ(options, 0);
}

// Preferences set before a load are lost, even on an object that has loaded nothing yet. Callers
// have to set them after LoadMessage.
TEST_F(MessageObject, LoadingResetsThePreferencesSetBefore) {
    message_->put_PreferredTextualBodyFormat(FORMAT_HTML);
    Bstr other(SysAllocString(u"enriched"));
    message_->put_OtherPreferredTextualBodyFormat(other.get());
    message_->put_DATEOPTIONS(DATE_INCLUDE_SECONDS);
    ASSERT_EQ(LoadText("Subject: x\r\n\r\nbody\r\n"), 1);
    BODYFORMAT format = 0;
    message_->get_PreferredTextualBodyFormat(&format);
    EXPECT_EQ(format, FORMAT_PLAIN);
    Bstr text;
    ASSERT_EQ(message_->get_OtherPreferredTextualBodyFormat(text.put()), S_OK);
    // The reset leaves a null BSTR, not an allocated string of length zero.
    EXPECT_EQ(text.get(), nullptr);
    DATEOPTIONS options = -1;
    message_->get_DATEOPTIONS(&options);
    EXPECT_EQ(options, 0);
}

// Without a Sender field both properties succeed with an empty string; they do not fall back to
// From. When the field lists two mailboxes, the first one is taken.
TEST_F(MessageObject, TheSenderIsTheSenderFieldAloneNotFrom) {
    ASSERT_EQ(LoadText("From: Ann <ann@example.com>\r\n\r\n"), 1);
    EXPECT_EQ(Read(message_.get(), &IVELMMessage::get_SenderName), u"");
    EXPECT_EQ(Read(message_.get(), &IVELMMessage::get_SenderAddress), u"");
    ASSERT_EQ(LoadText("From: Ann <ann@example.com>\r\nSender: Bob <bob@example.com>, "
                       "c@example.com\r\n\r\n"),
              1);
    EXPECT_EQ(Read(message_.get(), &IVELMMessage::get_SenderName), u"Bob");
    EXPECT_EQ(Read(message_.get(), &IVELMMessage::get_SenderAddress), u"bob@example.com");
    // An address without a display name gives an empty name, which also shows that Bob from the
    // previous load is gone.
    ASSERT_EQ(LoadText("Sender: bob@example.com\r\n\r\n"), 1);
    EXPECT_EQ(Read(message_.get(), &IVELMMessage::get_SenderName), u"");
}

// Mailboxes outside groups come first, whatever the order in the header. To is written as a group
// of t1@x and t2@x followed by a@x, yet the list is a@x, t1@x, t2@x. A group without members, as
// in Bcc, adds nothing.
TEST_F(MessageObject, AddressCollectionsListPlainMailboxesThenGroupMembers) {
    ASSERT_EQ(LoadText("From: Ann <ann@x>, b@x\r\n"
                       "Reply-To: List: r@x;\r\n"
                       "To: Team: t1@x, Tom <t2@x>;, a@x\r\n"
                       "Cc: c@x\r\n"
                       "Bcc: Hidden: ;\r\n\r\n"),
              1);
    struct Case {
        const char* name;
        // A pointer to the getter lets one loop run the same check over the five address
        // collections.
        HRESULT (IVELMMessage::*get)(IVMailboxes**);
        std::vector<std::u16string> expected;
    };
    const Case cases[] = {
        {"Authors", &IVELMMessage::get_Authors, {u"Ann <ann@x>", u" <b@x>"}},
        {"ReplyTo", &IVELMMessage::get_ReplyTo, {u" <r@x>"}},
        {"To", &IVELMMessage::get_To, {u" <a@x>", u" <t1@x>", u"Tom <t2@x>"}},
        {"CC", &IVELMMessage::get_CC, {u" <c@x>"}},
        {"BCC", &IVELMMessage::get_BCC, {}},
    };
    for (const auto& c : cases) {
        // Adds the property's name to a failure message, which would otherwise not tell which row
        // of the table failed.
        SCOPED_TRACE(c.name);
        ComPtr<IVMailboxes> mailboxes;
        ASSERT_EQ((message_.get()->*c.get)(mailboxes.put()), S_OK);
        EXPECT_EQ(Mailboxes(mailboxes.get()), c.expected);
    }
}

// Fields are ordered by where their name first appears, and those sharing a name follow in header
// order: the second Received moves up ahead of Subject. Names match without regard to case and
// take the first spelling, so "x-empty: after" is listed as X-Empty. The empty Keywords keeps its
// place between k1 and k3.
TEST_F(MessageObject, HeaderFieldsGroupByNameAndKeepEmptyBodiesInPlace) {
    ASSERT_EQ(LoadText("Received: one\r\n"
                       "Subject: s\r\n"
                       "Received: two\r\n"
                       "X-Empty:\r\n"
                       "Keywords: k1\r\n"
                       "x-empty: after\r\n"
                       "Keywords:\r\n"
                       "Keywords: k3\r\n\r\n"),
              1);
    ComPtr<IVHeaderFields> fields;
    ASSERT_EQ(message_->get_HeaderFields(fields.put()), S_OK);
    const std::vector<std::u16string> expected = {
        u"Received: one",  u"Received: two", u"Subject: s", u"X-Empty: ",
        u"X-Empty: after", u"Keywords: k1",  u"Keywords: ", u"Keywords: k3"};
    EXPECT_EQ(Fields(fields.get()), expected);
}

// The part is chosen when a property is read, not when the message is loaded, so changing the
// preference switches format, text and character set together without another load.
TEST_F(MessageObject, TextualBodyFollowsThePreferenceSetAfterLoading) {
    ASSERT_EQ(LoadText("Content-Type: multipart/alternative; boundary=a\r\n\r\n"
                       "--a\r\nContent-Type: text/plain\r\n\r\nplain text\r\n"
                       "--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>html</p>\r\n"
                       "--a--\r\n"),
              1);
    EXPECT_EQ(Read(message_.get(), &IVELMMessage::get_TextualBodyFormat), u"plain");
    EXPECT_EQ(Read(message_.get(), &IVELMMessage::get_TextualBody), u"plain text");
    // The plain part names no charset, and the property answers with the MIME default.
    EXPECT_EQ(Read(message_.get(), &IVELMMessage::get_TextualBodyCharSet), u"us-ascii");
    message_->put_PreferredTextualBodyFormat(FORMAT_HTML);
    EXPECT_EQ(Read(message_.get(), &IVELMMessage::get_TextualBodyFormat), u"html");
    EXPECT_EQ(Read(message_.get(), &IVELMMessage::get_TextualBody), u"<p>html</p>");
    EXPECT_EQ(Read(message_.get(), &IVELMMessage::get_TextualBodyCharSet), u"utf-8");
    // FORMAT_OTHER takes the wanted subtype from the separate string property, so both have to be
    // set before the read.
    message_->put_PreferredTextualBodyFormat(FORMAT_OTHER);
    Bstr other(SysAllocString(u"plain"));
    message_->put_OtherPreferredTextualBodyFormat(other.get());
    EXPECT_EQ(Read(message_.get(), &IVELMMessage::get_TextualBodyFormat), u"plain");
    EXPECT_EQ(Read(message_.get(), &IVELMMessage::get_ContentType), u"multipart");
    EXPECT_EQ(Read(message_.get(), &IVELMMessage::get_ContentSubtype), u"alternative");
    // A missing Content-Transfer-Encoding is an empty string with S_OK, not a failure and not a
    // default value.
    EXPECT_EQ(Read(message_.get(), &IVELMMessage::get_Encoding), u"");
}

// With options 0 the date is given without seconds or zone, so 09:07:03 +0200 becomes 09:07. A
// Date field that is present but cannot be parsed makes the property fail instead of returning the
// raw text.
TEST_F(MessageObject, DateUsesTheStoredOptionsAndAnUnreadableDateFails) {
    ASSERT_EQ(LoadText("Date: Mon, 5 Jan 2004 09:07:03 +0200\r\n\r\n"), 1);
    EXPECT_EQ(Read(message_.get(), &IVELMMessage::get_Date), u"Mon, 5 Jan 2004 09:07");
    message_->put_DATEOPTIONS(DATE_INCLUDE_SECONDS);
    EXPECT_EQ(Read(message_.get(), &IVELMMessage::get_Date), u"Mon, 5 Jan 2004 09:07:03");
    ASSERT_EQ(LoadText("Date: sometime\r\n\r\n"), 1);
    Bstr date;
    EXPECT_EQ(message_->get_Date(date.put()), E_FAIL);
}

// Walks the parts of kMixed and compares them with the header text there. The attachment
// collection is used for data.bin and the empty file, the full entity collection for the text
// part.
TEST_F(MessageObject, EntitiesAnswerTheirFieldsBodiesAndParameters) {
    ASSERT_EQ(LoadText(kMixed), 1);
    ComPtr<IVMimeEntity> data = Attachment(message_.get(), 0);
    EXPECT_EQ(Read(data.get(), &IVMimeEntity::get_ContentType), u"application");
    EXPECT_EQ(Read(data.get(), &IVMimeEntity::get_ContentSubtype), u"octet-stream");
    EXPECT_EQ(Read(data.get(), &IVMimeEntity::get_Encoding), u"base64");
    EXPECT_EQ(Read(data.get(), &IVMimeEntity::get_DispositionType), u"attachment");
    EXPECT_EQ(Read(data.get(), &IVMimeEntity::get_Filename), u"../data.bin"); // as written
    // The comment in parentheses is removed but the space before it is kept.
    EXPECT_EQ(Read(data.get(), &IVMimeEntity::get_ContentID), u"<part2@x> ");
    EXPECT_EQ(Read(data.get(), &IVMimeEntity::get_Description), u"three bytes");
    EXPECT_EQ(Read(data.get(), &IVMimeEntity::get_CharSet), u"");
    // The raw body is still encoded, and the line break before the next boundary belongs to the
    // boundary, not to the body.
    EXPECT_EQ(Read(data.get(), &IVMimeEntity::get_RawBody), u"AQAC");
    // The explicit length is needed because the literal contains a zero byte, where a plain string
    // conversion would stop after one character.
    EXPECT_EQ(Bytes(data.get()), std::string("\x01\x00\x02", 3));
    // Asked for in capitals although the header has "size", so parameter names are matched without
    // regard to case.
    Bstr name(SysAllocString(u"SIZE")), value;
    SHORT rc = 0;
    ASSERT_EQ(data->GetDispositionParameter(name.get(), value.put(), &rc), S_OK);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(value.view(), u"3");
    Bstr param(SysAllocString(u"name"));
    // Reads from Content-Type, whose name is "data.bin". The filename in Content-Disposition is a
    // different value, "../data.bin".
    ASSERT_EQ(data->GetContentParameter(param.get(), value.put(), &rc), S_OK);
    EXPECT_EQ(value.view(), u"data.bin");
    EXPECT_EQ(data->GetContentParameter(param.get(), nullptr, &rc), S_OK);
    EXPECT_EQ(rc, 1); // nothing asked, nothing wrong
    ComPtr<IVHeaderFields> fields;
    ASSERT_EQ(data->get_HeaderFields(fields.put()), S_OK);
    // The five are the type, encoding, disposition, ID and description of this part; the message's
    // own header is not mixed in.
    EXPECT_EQ(Count(fields.get()), 5);
    ComPtr<IVMimeEntities> children;
    ASSERT_EQ(data->get_MimeEntities(children.put()), S_OK);
    EXPECT_EQ(Count(children.get()), 0);

    ComPtr<IVMimeEntity> empty = Attachment(message_.get(), 1);
    // A part without a body decodes to an empty byte array with result 1, so Bytes returns an
    // empty string and not its "(none)" marker.
    EXPECT_EQ(Bytes(empty.get()), "");

    ComPtr<IVMimeEntities> entities;
    ASSERT_EQ(message_->get_MimeEntities(entities.put()), S_OK);
    ASSERT_EQ(Count(entities.get()), 3);
    ComPtr<IVMimeEntity> text;
    ASSERT_EQ(entities->Item(0, text.put()), S_OK);
    EXPECT_EQ(Read(text.get(), &IVMimeEntity::get_CharSet), u"utf-8");
}

// The output VARIANT is treated as uninitialized memory: the old type and value are overwritten,
// not released. A caller who owns something in it has to clear it before the call.
TEST_F(MessageObject, DecodedBodyOverwritesTheVariantWithoutClearingIt) {
    ASSERT_EQ(LoadText(kMixed), 1);
    ComPtr<IVMimeEntity> data = Attachment(message_.get(), 0);
    VARIANT body;
    body.vt = VT_BSTR; // stale content the caller still owns
    // Null, so that nothing leaks when the value is overwritten.
    body.bstrVal = nullptr;
    SHORT rc = 0;
    ASSERT_EQ(data->GetDecodedBody(&body, &rc), S_OK);
    ASSERT_EQ(body.vt, VT_ARRAY | VT_UI1);
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(body.parray, 1, &lower);
    SafeArrayGetUBound(body.parray, 1, &upper);
    // The array counts from zero, so the three bytes have the bounds 0 and 2.
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 2);
    VariantClear(&body);
    // A null body pointer asks for nothing and still counts as success.
    EXPECT_EQ(data->GetDecodedBody(nullptr, &rc), S_OK);
    EXPECT_EQ(rc, 1);
}

// The second argument says whether an existing file may be replaced. With 0 the save is refused
// with 20005, with VARIANT_TRUE it goes through.
TEST_F(MessageObject, SaveToFileWritesTheDecodedBytesAndKeepsAnExistingFile) {
    ASSERT_EQ(LoadText(kMixed), 1);
    ComPtr<IVMimeEntity> data = Attachment(message_.get(), 0);
    const std::string target = (folder_ / "out.bin").string();
    Bstr path(SysAllocString(Wide(target).c_str()));
    SHORT rc = 0;
    ASSERT_EQ(data->SaveToFile(path.get(), 0, &rc), S_OK);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(velm::testing::ReadFile(target), std::string("\x01\x00\x02", 3));
    // A marker unlike the decoded bytes, so that a refused save can be told from one that wrote
    // the same content again.
    velm::testing::WriteFile(target, "kept");
    EXPECT_EQ(data->SaveToFile(path.get(), 0, &rc), S_OK);
    EXPECT_EQ(rc, 20005);
    EXPECT_EQ(velm::testing::ReadFile(target), "kept");
    EXPECT_EQ(data->SaveToFile(path.get(), VARIANT_TRUE, &rc), S_OK);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(velm::testing::ReadFile(target), std::string("\x01\x00\x02", 3));
}

// The file comes back byte for byte. The second save passes 0 for overwriting, so it fails on the
// file the first one just made.
TEST_F(MessageObject, SaveMessageWritesTheLoadedMessageBack) {
    ASSERT_EQ(LoadText("Subject: spaced\r\n\r\nbody\r\n"), 1);
    const std::string target = (folder_ / "saved.eml").string();
    Bstr path(SysAllocString(Wide(target).c_str()));
    SHORT rc = 0;
    ASSERT_EQ(message_->SaveMessage(path.get(), 0, &rc), S_OK);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(velm::testing::ReadFile(target), "Subject: spaced\r\n\r\nbody\r\n");
    EXPECT_EQ(message_->SaveMessage(path.get(), 0, &rc), S_OK);
    EXPECT_EQ(rc, 20005);
}

TEST_F(MessageObject, ShowViewDialogWithoutADisplayCannotCreateTheDialog) {
    // Has to stay in scope while the dialogs are requested, hence a named local and not a
    // temporary.
    velm::dialogs::NoDisplay noDisplay;
    ASSERT_EQ(LoadText(kMixed), 1);
    SHORT rc = 0;
    EXPECT_EQ(message_->ShowViewDialog(0, nullptr, 0, &rc), S_OK);
    EXPECT_EQ(rc, 20103);
    ComPtr<IVMimeEntity> data = Attachment(message_.get(), 0);
    EXPECT_EQ(data->ShowViewDialog(0, nullptr, 0, &rc), S_OK);
    EXPECT_EQ(rc, 20103);
    message_->put_EnableMethodErrors(VARIANT_TRUE);
    // The HRESULT carries the same code in its low word: 0x4E87 is 20103, the value the call wrote
    // to rc while method errors were off.
    EXPECT_EQ(message_->ShowViewDialog(0, nullptr, 0, &rc), VELM_HR(0x800A4E87u));
    data->put_EnableMethodErrors(VARIANT_TRUE);
    EXPECT_EQ(data->ShowViewDialog(0, nullptr, 0, &rc), VELM_HR(0x800A4E87u));
    // Failing with method errors on may leave an error object on the thread; clearing it keeps it
    // out of later tests.
    SetErrorInfo(0, nullptr);
}

// An entity made directly, not by walking a message, has no part behind it. Its methods report
// 20005 and its properties fail until the end of its life here, as nothing in the test attaches
// one.
TEST_F(MessageObject, AnEntityWithoutAHandleFailsLikeAnEmptyMessage) {
    velm::automation::MimeEntity* raw = nullptr;
    ASSERT_EQ(velm::automation::MimeEntity::CreateObject(&raw), S_OK);
    ComPtr<IVMimeEntity> entity(raw);
    SHORT rc = 0;
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(entity->GetDecodedBody(&v, &rc), S_OK);
    EXPECT_EQ(rc, 20005);
    EXPECT_EQ(entity->SaveToFile(nullptr, 0, &rc), S_OK);
    EXPECT_EQ(rc, 20005);
    ComPtr<IVMimeEntities> children;
    // Differs from an empty message, which still hands out its collections: here even the child
    // collection is refused.
    EXPECT_EQ(entity->get_MimeEntities(children.put()), E_FAIL);
    Bstr text;
    EXPECT_EQ(entity->get_RawBody(text.put()), E_FAIL);
    entity->put_EnableMethodErrors(VARIANT_TRUE);
    // 0x4E25 is 20005, the code the same call gave in rc before the switch.
    EXPECT_EQ(entity->GetDecodedBody(&v, &rc), VELM_HR(0x800A4E25u));
    SetErrorInfo(0, nullptr);
}

// The outer message holds a text part and a message/rfc822 part. The inner message is multipart
// again with its own boundary, so the PDF attachment belongs to it and is reached through the
// encapsulated message.
const char kWithMessage[] = "Subject: outer\r\n"
                            "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
                            "--o\r\nContent-Type: text/plain\r\n\r\nouter text\r\n"
                            "--o\r\nContent-Type: message/rfc822\r\n\r\n"
                            "Subject: inner\r\nFrom: in@x\r\n"
                            "Content-Type: multipart/mixed; boundary=i\r\n\r\n"
                            "--i\r\nContent-Type: text/plain\r\n\r\ninner text\r\n"
                            "--i\r\nContent-Type: application/pdf\r\n"
                            "Content-Disposition: attachment; filename=a.pdf\r\n\r\nPDF\r\n"
                            "--i--\r\n"
                            "--o--\r\n";

// The inner message answers for itself, with its own subject and attachments. The collection
// cannot be changed: both removal calls fail and the count stays 1.
TEST_F(MessageObject, EncapsulatedMessagesAreMessagesOfTheirOwnAndReadOnly) {
    ASSERT_EQ(LoadText(kWithMessage), 1);
    ComPtr<IVMessages> inner;
    ASSERT_EQ(message_->get_EncapsulatedMessages(inner.put()), S_OK);
    ASSERT_EQ(Count(inner.get()), 1);
    ComPtr<IVELMMessage> first;
    ASSERT_EQ(inner->Item(0, first.put()), S_OK);
    EXPECT_EQ(Read(first.get(), &IVELMMessage::get_Subject), u"inner");
    ComPtr<IVMimeEntity> pdf = Attachment(first.get(), 0);
    EXPECT_EQ(Read(pdf.get(), &IVMimeEntity::get_Filename), u"a.pdf");
    EXPECT_EQ(inner->Remove(0), E_FAIL);
    EXPECT_EQ(inner->RemoveAll(), E_FAIL);
    EXPECT_EQ(Count(inner.get()), 1);
}

// Pointers are dropped from the outside in, and after each of the first three steps something
// deeper is read. That only works if an item keeps alive whatever its data depends on.
TEST_F(MessageObject, ItemsOutliveTheMessageTheyCameFromInAnyOrder) {
    // Taken while the fixture's message already exists, so that object and what it holds are part
    // of the number.
    const int32_t before = velm::automation::ModuleLockCount();
    ASSERT_EQ(LoadText(kWithMessage), 1);
    ComPtr<IVMessages> inner;
    ASSERT_EQ(message_->get_EncapsulatedMessages(inner.put()), S_OK);
    ComPtr<IVELMMessage> first;
    ASSERT_EQ(inner->Item(0, first.put()), S_OK);
    ComPtr<IVMimeEntity> pdf = Attachment(first.get(), 0);
    ComPtr<IVHeaderFields> fields;
    ASSERT_EQ(pdf->get_HeaderFields(fields.put()), S_OK);
    // Releases the outer message first, although everything fetched above came from it.
    message_ = ComPtr<IVELMMessage>();
    inner = ComPtr<IVMessages>();
    EXPECT_EQ(Read(first.get(), &IVELMMessage::get_Subject), u"inner");
    first = ComPtr<IVELMMessage>();
    EXPECT_EQ(Bytes(pdf.get()), "PDF");
    pdf = ComPtr<IVMimeEntity>();
    EXPECT_EQ(Fields(fields.get()).front(), u"Content-Type: application/pdf");
    fields = ComPtr<IVHeaderFields>();
    // Lower than at the start, not equal to it, because message_ was counted in before and is gone
    // now. A leaked object would leave the difference smaller than ten.
    EXPECT_EQ(velm::automation::ModuleLockCount(), before - 10); // the fixture's message too
}

// At this depth, building or releasing with one nested call per level could exhaust the stack.
// Each level's body is the next message, so the chain has 100000 encapsulated messages with
// "bottom" at the end.
TEST_F(MessageObject, AMessageNestedAHundredThousandDeepIsBuiltWholeAndReleasedFlat) {
    constexpr int kDepth = 100000;
    std::string text;
    for (int i = 0; i < kDepth; ++i)
        text += "Subject: " + std::to_string(i) + "\r\nContent-Type: message/rfc822\r\n\r\n";
    text += "Subject: bottom\r\n\r\nend\r\n";
    ASSERT_EQ(LoadText(text), 1);
    ComPtr<IVELMMessage> level = message_;
    for (int i = 0; i < kDepth; ++i) {
        ComPtr<IVMessages> inner;
        ASSERT_EQ(level->get_EncapsulatedMessages(inner.put()), S_OK);
        ComPtr<IVELMMessage> next;
        ASSERT_EQ(inner->Item(0, next.put()), S_OK) << "level " << i;
        // Moves down one level and lets go of the one above, so the walk holds no growing list of
        // references.
        level = next;
    }
    EXPECT_EQ(Read(level.get(), &IVELMMessage::get_Subject), u"bottom");
    // Drops the last pointers the test holds, message_ at the end, so that the whole chain comes
    // down here.
    level = ComPtr<IVELMMessage>();
    message_ = ComPtr<IVELMMessage>();
}

// The same depth check for multiparts inside multiparts. Pass i opens a part with boundary b<i>
// and declares b<i+1> for its children: the first pass writes --b0 and announces b1. A distinct
// boundary per level keeps a line from matching an outer one. No closing boundary is ever written.
TEST_F(MessageObject, EntitiesNestedDeepAreBuiltWholeAndReleasedFlat) {
    constexpr int kDepth = 3000;
    std::string text = "Content-Type: multipart/mixed; boundary=b0\r\n\r\n";
    for (int i = 0; i < kDepth; ++i)
        text += "--b" + std::to_string(i) + "\r\nContent-Type: multipart/mixed; boundary=b" +
                std::to_string(i + 1) + "\r\n\r\n";
    text += "--b" + std::to_string(kDepth) + "\r\nContent-Type: text/plain\r\n\r\ndeep\r\n";
    ASSERT_EQ(LoadText(text), 1);
    ComPtr<IVMimeEntities> entities;
    ASSERT_EQ(message_->get_MimeEntities(entities.put()), S_OK);
    ComPtr<IVMimeEntity> entity;
    ASSERT_EQ(entities->Item(0, entity.put()), S_OK);
    for (int i = 0; i < kDepth; ++i) {
        ComPtr<IVMimeEntities> children;
        ASSERT_EQ(entity->get_MimeEntities(children.put()), S_OK);
        ComPtr<IVMimeEntity> next;
        ASSERT_EQ(children->Item(0, next.put()), S_OK) << "level " << i;
        entity = next;
    }
    // The line break is part of the body here, since the text ends without a boundary that would
    // claim it.
    EXPECT_EQ(Read(entity.get(), &IVMimeEntity::get_RawBody), u"deep\r\n");
}

} // namespace

namespace {

// Late-bound calls, as scripts make them: by name, arguments in the caller's order.
struct Late {
    // Looks the name up, then invokes the id it got. Arguments passed by value are cleared after
    // the call, so callers can build them inline with Text and Long and must not free them again.
    static HRESULT Call(IDispatch* object, const char16_t* name, WORD flags,
                        std::vector<VARIANT> args, VARIANT* result, EXCEPINFO* excep = nullptr) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = 0;
        const HRESULT found = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        if (FAILED(found)) return found;
        // DISPPARAMS holds arguments last to first, so the caller's order has to be turned around.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        // A property put must pass its new value as a named argument with this id; the other calls
        // have no named arguments.
        DISPID named = DISPID_PROPERTYPUT;
        const bool put = flags == DISPATCH_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), put ? &named : nullptr,
                          static_cast<UINT>(reversed.size()), put ? 1u : 0u};
        UINT argErr = 0;
        const HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, result, excep, &argErr);
        for (auto& v : reversed)
            if (!(v.vt & VT_BYREF)) VariantClear(&v);
        return hr;
    }
    static VARIANT Text(const std::u16string& s) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(s.c_str());
        return v;
    }
    static VARIANT Long(LONG n) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = n;
        return v;
    }
    // The object a get returns.
    static ComPtr<IDispatch> Object(IDispatch* from, const char16_t* name,
                                    std::vector<VARIANT> args = {}) {
        velm::com::Variant result;
        EXPECT_EQ(
            Call(from, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args), &result),
            S_OK);
        EXPECT_EQ(result.vt, VT_DISPATCH);
        if (result.vt != VT_DISPATCH) return {};
        // Adds a reference of its own, as the Variant releases the one it holds when it goes out
        // of scope.
        return ComPtr<IDispatch>::share(result.pdispVal);
    }
    static std::u16string Text(IDispatch* from, const char16_t* name) {
        velm::com::Variant result;
        EXPECT_EQ(Call(from, name, DISPATCH_PROPERTYGET, {}, &result), S_OK);
        // A null BSTR is a valid empty string, and building a u16string from a null pointer is not
        // allowed.
        return result.vt == VT_BSTR && result.bstrVal ? std::u16string(result.bstrVal) : u"";
    }
};

// Repeats the nested message walk through IDispatch. Names are given in other spellings on purpose
// in two places, "loadmessage" and "filename", since lookup ignores case.
TEST_F(MessageObject, ByNameTheTreeReadsAsThroughTheVtable) {
    ComPtr<IDispatch> message = ComPtr<IDispatch>::share(message_.get());
    const std::string file = Write("m.eml", kWithMessage);
    velm::com::Variant rc;
    ASSERT_EQ(
        Late::Call(message.get(), u"loadmessage", DISPATCH_METHOD, {Late::Text(Wide(file))}, &rc),
        S_OK);
    EXPECT_EQ(rc.iVal, 1);
    // Passing an index to a collection property gives the item itself, without a separate call to
    // Item.
    ComPtr<IDispatch> inner = Late::Object(message.get(), u"EncapsulatedMessages", {Late::Long(0)});
    ASSERT_TRUE(inner);
    EXPECT_EQ(Late::Text(inner.get(), u"Subject"), u"inner");
    ComPtr<IDispatch> pdf = Late::Object(inner.get(), u"Attachments", {Late::Long(0)});
    ASSERT_TRUE(pdf);
    EXPECT_EQ(Late::Text(pdf.get(), u"filename"), u"a.pdf");

    velm::com::Variant body;
    VARIANT byRef;
    VariantInit(&byRef);
    // The output parameter travels as a reference to a VARIANT, so the byte array lands in body,
    // which frees it.
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &body;
    ASSERT_EQ(Late::Call(pdf.get(), u"GetDecodedBody", DISPATCH_METHOD, {byRef}, &rc), S_OK);
    EXPECT_EQ(rc.iVal, 1);
    ASSERT_EQ(body.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(body.parray->rgsabound[0].cElements, 3u);

    ComPtr<IDispatch> fields = Late::Object(message.get(), u"HeaderFields");
    velm::com::Variant count;
    ASSERT_EQ(Late::Call(fields.get(), u"Count", DISPATCH_PROPERTYGET, {}, &count), S_OK);
    // Subject and Content-Type of the outer message; the inner header is not counted.
    EXPECT_EQ(count.lVal, 2);
}

TEST_F(MessageObject, ByNameFailuresAreValuesOrExceptionsAsEnableMethodErrorsSays) {
    velm::dialogs::NoDisplay noDisplay;
    ComPtr<IDispatch> message = ComPtr<IDispatch>::share(message_.get());
    ASSERT_EQ(LoadText(kWithMessage), 1);
    ComPtr<IDispatch> entity = Late::Object(message.get(), u"MimeEntities", {Late::Long(0)});
    ASSERT_TRUE(entity);
    // Message and entity must behave alike: first a short with 20103 while errors are off, then an
    // exception once they are on.
    for (IDispatch* object : {message.get(), entity.get()}) {
        velm::com::Variant rc;
        ASSERT_EQ(Late::Call(object, u"ShowViewDialog", DISPATCH_METHOD,
                             {Late::Long(0), Late::Text(u"View"), Late::Long(0)}, &rc),
                  S_OK);
        EXPECT_EQ(rc.vt, VT_I2);
        EXPECT_EQ(rc.iVal, 20103);
        VARIANT on;
        VariantInit(&on);
        on.vt = VT_BOOL;
        on.boolVal = VARIANT_TRUE;
        ASSERT_EQ(Late::Call(object, u"EnableMethodErrors", DISPATCH_PROPERTYPUT, {on}, nullptr),
                  S_OK);
        EXCEPINFO excep{};
        EXPECT_EQ(Late::Call(object, u"ShowViewDialog", DISPATCH_METHOD,
                             {Late::Long(0), Late::Text(u"View"), Late::Long(0)}, &rc, &excep),
                  DISP_E_EXCEPTION);
        EXPECT_EQ(excep.scode, VELM_HR(0x800A4E87u));
        EXPECT_EQ(std::u16string_view(excep.bstrDescription),
                  u"VELM Error: Failed to create the dialog box.");
        // The strings of an EXCEPINFO belong to whoever passed it in, so they are freed after
        // every failing call.
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrHelpFile);
    }
    ComPtr<IDispatch> inner = Late::Object(message.get(), u"EncapsulatedMessages");
    // Zeroed, so freeing a string that was not filled in does nothing.
    EXCEPINFO excep{};
    EXPECT_EQ(Late::Call(inner.get(), u"Remove", DISPATCH_METHOD, {Late::Long(0)}, nullptr, &excep),
              DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, E_FAIL);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);
    velm::com::Variant none;
    EXPECT_EQ(Late::Call(message.get(), u"Attachments", DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                         {Late::Long(5)}, &none, &excep),
              DISP_E_EXCEPTION);
    // Index 5 is past the end of the collection, and the item lookup's own error comes through as
    // the exception's code.
    EXPECT_EQ(excep.scode, E_INVALIDARG);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);
}

} // namespace
