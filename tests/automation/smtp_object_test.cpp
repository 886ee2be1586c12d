// VELMSmtp through its interface and by name, against aiosmtpd on 127.0.0.1, with its
// SendingStatus event.
#include "../dialogs/no_display.h"
#include "event_sink.h"
#include "smtp.h"

#include "../servers/smtp_server.h"

#include <velm/com_ptr.h>
#include <velm/connection.h>
#include <velm/message.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

using velm::automation::Smtp;
using velm::com::Bstr;
using velm::com::ComPtr;
using velm::test::SmtpServer;
using velm::testing::EventSink;

namespace {

// Each char becomes one UTF-16 unit with no decoding, so only ASCII text comes out unchanged.
// Where the tests compare an accented letter they pass a u"" literal to the object instead.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Every test runs on its own new object. The helpers separate the two results a method gives: the
// HRESULT, which they check themselves, and the SHORT code, which they return for the test to
// judge.
class SmtpObject : public ::testing::Test {
protected:
    // The ComPtr takes over the reference that CreateObject hands out. Tests that expect
    // smtp_.reset() to destroy the object depend on no second reference being left here.
    void SetUp() override {
        Smtp* raw = nullptr;
        ASSERT_EQ(Smtp::CreateObject(&raw), S_OK);
        smtp_ = ComPtr<IVELMSmtp>(raw);
    }

    // Takes a pointer to any BSTR property setter. A failed ASSERT leaves only this helper, so the
    // calling test goes on to its next statement.
    void Put(HRESULT (IVELMSmtp::*put)(BSTR), const std::string& value) {
        const Bstr text(Wide(value).c_str());
        ASSERT_EQ((smtp_.get()->*put)(text.get()), S_OK);
    }
    // The result is copied into a std::u16string because the Bstr frees its text when it goes out
    // of scope at the return.
    std::u16string Get(HRESULT (IVELMSmtp::*get)(BSTR*)) {
        Bstr text;
        EXPECT_EQ((smtp_.get()->*get)(text.put()), S_OK);
        return std::u16string(text.view());
    }
    // Expects S_OK even when the method reports a failure, which holds only while
    // EnableMethodErrors is off. With it on, a failing method must be called directly, as the
    // tests for that mode do.
    SHORT Call(HRESULT (IVELMSmtp::*method)(SHORT*)) {
        SHORT rc = 0;
        EXPECT_EQ((smtp_.get()->*method)(&rc), S_OK);
        return rc;
    }
    SHORT AddAuthor(const std::string& name, const std::string& address) {
        SHORT rc = 0;
        const Bstr n(Wide(name).c_str()), a(Wide(address).c_str());
        EXPECT_EQ(smtp_->AddAuthor(n.get(), a.get(), &rc), S_OK);
        return rc;
    }
    // The name is passed as null, so these recipients consist of an address alone.
    SHORT AddRecipient(const std::string& address) {
        SHORT rc = 0;
        const Bstr a(Wide(address).c_str());
        EXPECT_EQ(smtp_->AddRecipient(nullptr, a.get(), RCPT_TO, &rc), S_OK);
        return rc;
    }

    // Server settings and a message that can be sent.
    void Prepare(const SmtpServer& server, const std::string& body = "Hello.\r\n") {
        // The server listens on this machine, and the port comes from the running instance, so the
        // SmtpServer must exist before Prepare is called.
        Put(&IVELMSmtp::put_ServerAddress, "127.0.0.1");
        ASSERT_EQ(smtp_->put_ServerPort(server.Port()), S_OK);
        Put(&IVELMSmtp::put_UserName, SmtpServer::kUser);
        Put(&IVELMSmtp::put_Password, SmtpServer::kPassword);
        Put(&IVELMSmtp::put_Subject, "Greetings");
        Put(&IVELMSmtp::put_TextualBody, body);
        ASSERT_EQ(AddAuthor("Joe", "joe@example.org"), 1);
        ASSERT_EQ(AddRecipient("ann@example.org"), 1);
    }

    // Asks the object for its container and the container for the event interface. Only the point
    // is handed back; the container reference is dropped on return. Repeated calls may be used for
    // Advise and Unadvise, since a cookie is known to the object's list and not to one pointer.
    ComPtr<IConnectionPoint> Point() {
        ComPtr<IConnectionPointContainer> container;
        EXPECT_EQ(smtp_->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(container->FindConnectionPoint(DIID__IVELMSmtpEvents, point.put()), S_OK);
        return point;
    }

    ComPtr<IVELMSmtp> smtp_;
};

TEST_F(SmtpObject, StartsWithTheDocumentedValues) {
    // The starting values differ from the expected ones, so a getter that returned S_OK without
    // writing anything would be noticed.
    LONG port = 0, timeout = 0;
    BODYFORMAT format = 0;
    BODYENCODING encoding = -1;
    VARIANT_BOOL errors = -1;
    EXPECT_EQ(smtp_->get_ServerPort(&port), S_OK);
    EXPECT_EQ(smtp_->get_Timeout(&timeout), S_OK);
    EXPECT_EQ(smtp_->get_TextualBodyFormat(&format), S_OK);
    EXPECT_EQ(smtp_->get_TextualBodyEncoding(&encoding), S_OK);
    EXPECT_EQ(smtp_->get_EnableMethodErrors(&errors), S_OK);
    EXPECT_EQ(port, 25);
    EXPECT_EQ(timeout, 30);
    EXPECT_EQ(format, 1);
    EXPECT_EQ(encoding, 0);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(Get(&IVELMSmtp::get_TextualBodyCharSet), u"US-ASCII");
    EXPECT_EQ(Get(&IVELMSmtp::get_ServerAddress), u"");
    EXPECT_EQ(Get(&IVELMSmtp::get_Password), u"");
    // A missing out pointer is reported through the HRESULT; there is no SHORT code for property
    // calls.
    EXPECT_EQ(smtp_->get_ServerPort(nullptr), E_POINTER);
    EXPECT_EQ(smtp_->get_Subject(nullptr), E_POINTER);
}

// Both properties drop the sign, but the port then keeps only its low 16 bits. 65561 gives port 25
// and time-out 65561. For INT_MIN the magnitude 2147483648 has zero in its low 16 bits, so the
// port is 0, while the time-out stops at INT_MAX.
TEST_F(SmtpObject, PortAndTimeOutKeepTheirAbsoluteValues) {
    const struct {
        LONG written, port, timeout;
    } rows[] = {
        {-25, 25, 25}, {65536 + 25, 25, 65536 + 25}, {-10, 10, 10},
        {0, 0, 0},     {INT_MIN, 0, INT_MAX}, // no absolute value: port 0, the longest time-out
    };
    // Each row writes the same number to both properties, which shows that they treat it
    // differently.
    for (const auto& row : rows) {
        LONG port = -1, timeout = -1;
        ASSERT_EQ(smtp_->put_ServerPort(row.written), S_OK);
        ASSERT_EQ(smtp_->put_Timeout(row.written), S_OK);
        EXPECT_EQ(smtp_->get_ServerPort(&port), S_OK);
        EXPECT_EQ(smtp_->get_Timeout(&timeout), S_OK);
        EXPECT_EQ(port, row.port) << row.written;
        EXPECT_EQ(timeout, row.timeout) << row.written;
    }
}

TEST_F(SmtpObject, AnEmptyStringReadsBackEmptyAndTextRoundTrips) {
    Put(&IVELMSmtp::put_Subject, "Caf\xc3\xa9");
    // The character set starts as US-ASCII, so reading back an empty string proves that the empty
    // value was stored and did not bring back the default.
    Put(&IVELMSmtp::put_TextualBodyCharSet, "");
    EXPECT_EQ(Get(&IVELMSmtp::get_TextualBodyCharSet), u"");
    const Bstr wide(u"Caf\u00e9");
    ASSERT_EQ(smtp_->put_SenderName(wide.get()), S_OK);
    EXPECT_EQ(Get(&IVELMSmtp::get_SenderName), u"Caf\u00e9");
}

// Two failures are told apart: 20005 when there is no client to work with, and 20014 when Connect
// has no server address to create one from.
TEST_F(SmtpObject, MethodsWithoutAClientOrAddressFail) {
    EXPECT_EQ(Call(&IVELMSmtp::SendMessage), 20005);
    EXPECT_EQ(Call(&IVELMSmtp::Disconnect), 20005);
    EXPECT_EQ(Call(&IVELMSmtp::Login), 20005);
    EXPECT_EQ(Call(&IVELMSmtp::Connect), 20014);
    SHORT rc = 0;
    // The missing client is reported before the null command matters, and the call itself still
    // succeeds.
    EXPECT_EQ(smtp_->SendCommand(nullptr, &rc), S_OK);
    EXPECT_EQ(rc, 20005);
    Bstr response;
    EXPECT_EQ(smtp_->GetLastServerResponse(response.put(), 0, &rc), S_OK);
    EXPECT_EQ(rc, 20005);
    // With method errors on, the same failure fails the call.
    ASSERT_EQ(smtp_->put_EnableMethodErrors(5), S_OK);
    VARIANT_BOOL errors = 0;
    EXPECT_EQ(smtp_->get_EnableMethodErrors(&errors), S_OK);
    EXPECT_EQ(errors, VARIANT_TRUE);
    // The HRESULT carries the method's code in its low word: 0x4E25 is 20005. The SHORT is filled
    // in as well, so a caller can read either one.
    EXPECT_EQ(smtp_->SendMessage(&rc), VELM_HR(0x800A4E25u));
    EXPECT_EQ(rc, 20005);
}

TEST_F(SmtpObject, ShowSendDialogWithoutADisplayFailsAsADialogThatCannotBeCreated) {
    // Stays in force until the end of the test, so it covers the ShowSendDialog call below.
    const velm::dialogs::NoDisplay none;
    // ShowSendDialog creates a client from this address. Without it the call would end with 20014
    // and never get as far as the dialog.
    Put(&IVELMSmtp::put_ServerAddress, "127.0.0.1");
    SHORT rc = 0;
    EXPECT_EQ(smtp_->GetLastServerResponse(nullptr, 0, &rc), S_OK);
    EXPECT_EQ(rc, 20005); // no client yet
    EXPECT_EQ(smtp_->ShowSendDialog(0, nullptr, 0, &rc), S_OK);
    EXPECT_EQ(rc, 20103);
    // The dialog's client stays with the object, not connected.
    EXPECT_EQ(smtp_->GetLastServerResponse(nullptr, 0, &rc), S_OK);
    // The same call gave 20005 before the dialog was tried. A result of 1 now shows that a client
    // exists, even though the dialog failed.
    EXPECT_EQ(rc, 1);
}

TEST_F(SmtpObject, ShowSendDialogNeedsAServerAddressForItsClient) {
    SHORT rc = 0;
    // The address is checked before any dialog is created, so this test gives the same result with
    // or without a display.
    EXPECT_EQ(smtp_->ShowSendDialog(0, nullptr, 0, &rc), S_OK);
    EXPECT_EQ(rc, 20014);
}

TEST_F(SmtpObject, GroupsAreValidatedWhenTheyAreAdded) {
    SHORT rc = 0;
    const Bstr name(u"Team"), bad(u"not an address");
    EXPECT_EQ(smtp_->SetGroupName(name.get(), &rc), S_OK);
    EXPECT_EQ(rc, 1);
    // Adding a member does not look at its address. The bad one is accepted here and is reported
    // as 20013 only when the group is added to the message.
    EXPECT_EQ(smtp_->AddToGroup(nullptr, bad.get(), &rc), S_OK);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(smtp_->AddRecipientsGroup(RCPT_TO, VARIANT_TRUE, &rc), S_OK);
    EXPECT_EQ(rc, 20013);
    EXPECT_EQ(smtp_->AddReplyToGroup(VARIANT_TRUE, &rc), S_OK);
    EXPECT_EQ(rc, 20013);
    // Clears both the name and the members, so the next use of the group fails as empty with 20014
    // and no longer as invalid with 20013.
    EXPECT_EQ(Call(&IVELMSmtp::ResetGroup), 1);
    EXPECT_EQ(smtp_->AddReplyToGroup(VARIANT_TRUE, &rc), S_OK);
    EXPECT_EQ(rc, 20014); // no name, no members
}

TEST_F(SmtpObject, AddMimeEntityEmptiesTheTextualBody) {
    // Gives the property a value first; otherwise the empty result at the end would prove nothing.
    Put(&IVELMSmtp::put_TextualBody, "plain text");
    SHORT rc = 0;
    const Bstr body(u"<p>entity</p>");
    EXPECT_EQ(smtp_->AddMimeEntity(body.get(), 2, nullptr, nullptr, 0, nullptr, nullptr, 0, &rc),
              S_OK);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(Get(&IVELMSmtp::get_TextualBody), u"");
}

TEST_F(SmtpObject, SavingAppliesTheObjectsPropertiesAndKeepsEntitiesUntilTheBodyIsWritten) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("velm-smtp-save-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Saves the message under the given name and returns the file's text. It uses EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    const auto save = [&](const char* name) {
        const std::string path = (folder / name).string();
        const Bstr file(Wide(path).c_str());
        SHORT rc = 0;
        EXPECT_EQ(smtp_->SaveMessage(file.get(), VARIANT_TRUE, &rc), S_OK);
        EXPECT_EQ(rc, 1);
        return velm::test::ReadFile(path);
    };
    ASSERT_EQ(AddAuthor("Joe", "joe@example.org"), 1);
    Put(&IVELMSmtp::put_Subject, "First subject");
    Put(&IVELMSmtp::put_TextualBody, "Body one");
    SHORT rc = 0;
    const Bstr entity(u"Entity text");
    // Adding the entity empties TextualBody, so the first save has no body to write and leaves the
    // entity in place.
    ASSERT_EQ(smtp_->AddMimeEntity(entity.get(), 1, nullptr, nullptr, 0, nullptr, nullptr, 0, &rc),
              S_OK);
    std::string text = save("a.eml");
    EXPECT_NE(text.find("Subject: First subject"), std::string::npos);
    EXPECT_NE(text.find("Entity text"), std::string::npos);
    // Writing a body again makes the next save put it in place of the entity added earlier.
    Put(&IVELMSmtp::put_TextualBody, "Body two");
    // An empty subject removes the header on the next save; the value from the first save must not
    // linger in the message.
    Put(&IVELMSmtp::put_Subject, "");
    text = save("b.eml");
    EXPECT_EQ(text.find("Subject:"), std::string::npos);
    EXPECT_NE(text.find("Body two"), std::string::npos);
    EXPECT_EQ(text.find("Entity text"), std::string::npos);
    // Clearing the contents never touches the properties: they come back on the next save.
    EXPECT_EQ(smtp_->ClearMessageContents(127, &rc), S_OK);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(Get(&IVELMSmtp::get_TextualBody), u"Body two");
    std::filesystem::remove_all(folder);
}

TEST_F(SmtpObject, ClearingBeforeAnyMessageSucceedsWithoutOne) {
    SHORT rc = 0;
    // Unlike the methods that need a client, clearing with nothing to clear counts as success and
    // returns 1.
    EXPECT_EQ(smtp_->ClearMessageContents(127, &rc), S_OK);
    EXPECT_EQ(rc, 1);
}

TEST_F(SmtpObject, SendsThroughARealServerAndCutsTheLastResponse) {
    const SmtpServer server(SmtpServer::Login::kRequired);
    // Stops here if the server reports an error, so that later failures are not blamed on the
    // object.
    ASSERT_EQ(server.Error(), "");
    Prepare(server);
    // A port beyond 16 bits connects to its low 16 bits.
    ASSERT_EQ(smtp_->put_ServerPort(65536 + server.Port()), S_OK);
    ASSERT_EQ(Call(&IVELMSmtp::Connect), 1);
    ASSERT_EQ(Call(&IVELMSmtp::Login), 1);
    ASSERT_EQ(Call(&IVELMSmtp::SendMessage), 1);
    SHORT rc = 0;
    Bstr response;
    // A limit of 3 keeps just the reply code of the last response; a limit of 0 returns it whole,
    // including its closing line break.
    ASSERT_EQ(smtp_->GetLastServerResponse(response.put(), 3, &rc), S_OK);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(response.view(), u"250");
    ASSERT_EQ(smtp_->GetLastServerResponse(response.put(), 0, &rc), S_OK);
    EXPECT_EQ(response.view().substr(0, 4), u"250 ");
    EXPECT_EQ(response.view().substr(response.view().size() - 2), u"\r\n");
    // The text pointer is optional: with null the method only reports whether there is a client.
    EXPECT_EQ(smtp_->GetLastServerResponse(nullptr, 0, &rc), S_OK);
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(Call(&IVELMSmtp::Disconnect), 1);
    // After Disconnect the object answers just as it does before the first Connect.
    EXPECT_EQ(Call(&IVELMSmtp::SendMessage), 20005);

    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // No sender was set for the envelope, so the address of the author added in Prepare is used.
    EXPECT_EQ(messages[0].mailFrom, "joe@example.org");
    EXPECT_NE(messages[0].data.find("Subject: Greetings"), std::string::npos);
    EXPECT_NE(messages[0].data.find("Hello."), std::string::npos);
    EXPECT_NE(server.AuthLog().find("velm ok"), std::string::npos) << server.AuthLog();
}

// A 7-bit body of exactly size bytes in lines of at most 72 (size at least 3).
std::string BodyOfSize(size_t size) {
    std::string body;
    // Each pass adds 70 characters and a line break, 72 bytes. Stopping at 75 bytes or fewer
    // leaves at least 3 for the end; a limit of 72 could leave 1, and left - 2 would wrap around.
    // For 60000 bytes the loop adds 833 lines, 59976 bytes, and leaves 24.
    while (size - body.size() > 72 + 3)
        body += std::string(70, 'x') + "\r\n";
    const size_t left = size - body.size();
    // 73 to 75 bytes are too long for one line and too short for a full line plus a usable rest,
    // so they are halved: 73 becomes lines of 36 and 37 bytes, line breaks included.
    if (left > 72) {
        body += std::string(left / 2 - 2, 'y') + "\r\n";
        body += std::string(left - left / 2 - 2, 'z') + "\r\n";
    } else {
        body += std::string(left - 2, 'z') + "\r\n";
    }
    return body;
}

TEST_F(SmtpObject, ADataTextOf70000BytesReportsFourSteps) {
    const SmtpServer server;
    ASSERT_EQ(server.Error(), "");
    // The rendered header's length is learnt from one send; the body makes up the rest.
    std::string body = BodyOfSize(60000);
    Prepare(server, body);
    EventSink sink(DIID__IVELMSmtpEvents);
    DWORD cookie = 0;
    ASSERT_EQ(Point()->Advise(&sink, &cookie), S_OK);
    ASSERT_EQ(Call(&IVELMSmtp::Connect), 1);
    bool exact = false;
    // The total covers header and body. If the first send reported 60400, the next body would get
    // 60000 + 9600 = 69600 bytes. The loop ends as soon as the total is exactly 70000 and gives up
    // after three sends.
    for (int attempt = 0; attempt < 3 && !exact; ++attempt) {
        // Drops the reports of the previous attempt, so the count of four below belongs to the
        // last send alone.
        sink.calls.clear();
        ASSERT_EQ(Call(&IVELMSmtp::SendMessage), 1);
        ASSERT_FALSE(sink.calls.empty());
        // The numbers of a report are the bytes sent and then the total, so index 1 of the last
        // report is the size of the whole data text.
        const LONG total = sink.calls.back().numbers.at(1);
        exact = total == 70000;
        if (!exact) {
            body = BodyOfSize(body.size() + static_cast<size_t>(70000 - total));
            Put(&IVELMSmtp::put_TextualBody, body);
        }
    }
    ASSERT_TRUE(exact);
    ASSERT_EQ(sink.calls.size(), 4u);
    // One report comes before the first byte, one after every full 32768 bytes and one at the end,
    // where the last step is only 4464 bytes.
    const LONG expected[][2] = {{0, 70000}, {32768, 70000}, {65536, 70000}, {70000, 70000}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sink.calls[i].numbers, (std::vector<LONG>{expected[i][0], expected[i][1]}));
        EXPECT_EQ(sink.calls[i].id, 1);
        EXPECT_EQ(sink.calls[i].lcid, 0x0400u);
        EXPECT_EQ(sink.calls[i].flags, DISPATCH_METHOD);
        EXPECT_FALSE(sink.calls[i].namedArgs);
        // Reverse order: the abort flag by reference, then nTotalSize, then nBytesSent.
        EXPECT_EQ(sink.calls[i].types, (std::vector<VARTYPE>{VT_BOOL | VT_BYREF, VT_I4, VT_I4}));
        EXPECT_EQ(sink.calls[i].abortSeen, 0);
    }
    // The sink is a local object and dies before the fixture's smtp_, so it must be taken off the
    // list first; the object releases its remaining sinks when it goes.
    EXPECT_EQ(Point()->Unadvise(cookie), S_OK);
}

TEST_F(SmtpObject, OnlyVariantTrueAborts) {
    const SmtpServer server;
    ASSERT_EQ(server.Error(), "");
    std::string body;
    // 1000 lines of 72 bytes make 72000, more than two blocks of 32768, so each full send reports
    // four times: at 0, 32768, 65536 and the end.
    for (int i = 0; i < 1000; ++i)
        body += std::string(70, 'a') + "\r\n";
    Prepare(server, body);
    ASSERT_EQ(Call(&IVELMSmtp::Connect), 1);
    const auto point = Point();

    // A flag of 1 is not VARIANT_TRUE.
    EventSink one(DIID__IVELMSmtpEvents, [](const auto&, VARIANT_BOOL* abort) { *abort = 1; });
    DWORD c1 = 0;
    ASSERT_EQ(point->Advise(&one, &c1), S_OK);
    EXPECT_EQ(Call(&IVELMSmtp::SendMessage), 1);
    ASSERT_EQ(point->Unadvise(c1), S_OK);

    // Two sinks share the flag: the second takes the first one's abort back.
    EventSink first(DIID__IVELMSmtpEvents, [](const auto&, VARIANT_BOOL* a) { *a = VARIANT_TRUE; });
    EventSink second(DIID__IVELMSmtpEvents, [](const auto&, VARIANT_BOOL* a) { *a = 0; });
    DWORD cf = 0, cs = 0;
    ASSERT_EQ(point->Advise(&first, &cf), S_OK);
    ASSERT_EQ(point->Advise(&second, &cs), S_OK);
    EXPECT_EQ(Call(&IVELMSmtp::SendMessage), 1);
    ASSERT_FALSE(second.calls.empty());
    // abortSeen is the flag as the second sink found it. It already holds the first one's
    // VARIANT_TRUE, which shows that sinks are called in the order they were advised and share one
    // flag.
    EXPECT_EQ(second.calls[0].abortSeen, VARIANT_TRUE);
    ASSERT_EQ(point->Unadvise(cs), S_OK);
    EXPECT_EQ(server.Messages().size(), 2u);

    // VARIANT_TRUE alone stops the send inside the data phase; the server accepts nothing.
    EXPECT_EQ(Call(&IVELMSmtp::SendMessage), 20021);
    // Four reports from the completed send plus one from this send, which stopped at its very
    // first report.
    EXPECT_EQ(first.calls.size(), 4u + 1u);
    EXPECT_EQ(server.Messages().size(), 2u);
    // The client is disconnected until the next Connect.
    EXPECT_EQ(Call(&IVELMSmtp::SendMessage), 20005);
    ASSERT_EQ(point->Unadvise(cf), S_OK);
    EXPECT_EQ(Call(&IVELMSmtp::Connect), 1);
    EXPECT_EQ(Call(&IVELMSmtp::SendMessage), 1);
    EXPECT_EQ(server.Messages().size(), 3u);
}

TEST_F(SmtpObject, ASinkCannotPullTheClientOrMessageAwayDuringASend) {
    const SmtpServer server;
    ASSERT_EQ(server.Error(), "");
    Prepare(server);
    ASSERT_EQ(Call(&IVELMSmtp::Connect), 1);
    std::vector<SHORT> refused;
    // The sink calls back into the object through this pointer while SendMessage is still running
    // on it.
    IVELMSmtp* smtp = smtp_.get();
    EventSink sink(DIID__IVELMSmtpEvents, [&](const auto&, VARIANT_BOOL*) {
        SHORT rc = 0;
        // Methods that would replace the client, change the message or start a second send are
        // refused with 20005 while a send runs. This happens at each report, so refused gets five
        // entries every time.
        smtp->Disconnect(&rc);
        refused.push_back(rc);
        smtp->Connect(&rc);
        refused.push_back(rc);
        smtp->ClearMessageContents(127, &rc);
        refused.push_back(rc);
        const Bstr who(u"x@example.org");
        smtp->AddRecipient(nullptr, who.get(), RCPT_TO, &rc);
        refused.push_back(rc);
        smtp->SendMessage(&rc);
        refused.push_back(rc);
        // Properties stay free to use.
        const Bstr subject(u"Changed");
        // Setting a property only stores the value. The running send keeps the message it started
        // with, and the new subject appears in the next one.
        EXPECT_EQ(smtp->put_Subject(subject.get()), S_OK);
        EXPECT_EQ(smtp->put_TextualBody(subject.get()), S_OK);
    });
    DWORD cookie = 0;
    ASSERT_EQ(Point()->Advise(&sink, &cookie), S_OK);
    EXPECT_EQ(Call(&IVELMSmtp::SendMessage), 1);
    ASSERT_FALSE(refused.empty());
    for (const SHORT rc : refused)
        EXPECT_EQ(rc, 20005);
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].data.find("Subject: Greetings"), std::string::npos);
    // The recipient that the sink tried to add must not have reached the envelope.
    EXPECT_EQ(messages[0].rcptTo, std::vector<std::string>{"ann@example.org"});
    // The client is still the one connected, and the next send applies the new properties.
    ASSERT_EQ(Point()->Unadvise(cookie), S_OK);
    EXPECT_EQ(Call(&IVELMSmtp::SendMessage), 1);
    ASSERT_EQ(server.Messages().size(), 2u);
    EXPECT_NE(server.Messages()[1].data.find("Subject: Changed"), std::string::npos);
}

TEST_F(SmtpObject, ARefusedLoginNamesNoPassword) {
    const SmtpServer server(SmtpServer::Login::kRequired);
    ASSERT_EQ(server.Error(), "");
    Prepare(server);
    Put(&IVELMSmtp::put_Password, "wrong-secret-1234");
    ASSERT_EQ(smtp_->put_EnableMethodErrors(VARIANT_TRUE), S_OK);
    // The return code pointer is optional. With method errors on, S_OK alone says that the
    // connection was made.
    ASSERT_EQ(smtp_->Connect(nullptr), S_OK);
    SHORT rc = 0;
    // The low word 0x4E28 is 20008, the same code that rc receives.
    EXPECT_EQ(smtp_->Login(&rc), VELM_HR(0x800A4E28u));
    EXPECT_EQ(rc, 20008);
    ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the error object away from the thread, so it is called once, right after
    // the failure, before another call can replace it.
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    Bstr description, source;
    info->GetDescription(description.put());
    info->GetSource(source.put());
    EXPECT_EQ(description.view().find(u"wrong-secret"), std::u16string_view::npos);
    EXPECT_EQ(source.view().find(u"wrong-secret"), std::u16string_view::npos);
    // The server's own log is searched too, not just the error texts that the object produces.
    EXPECT_EQ(server.AuthLog().find("wrong-secret"), std::string::npos);
    // Replacing the password keeps only the new one.
    Put(&IVELMSmtp::put_Password, SmtpServer::kPassword);
    EXPECT_EQ(Get(&IVELMSmtp::get_Password), Wide(SmtpServer::kPassword));
}

TEST_F(SmtpObject, ASinkThatDropsTheLastReferenceLetsTheSendFinish) {
    const SmtpServer server;
    ASSERT_EQ(server.Error(), "");
    Prepare(server);
    ASSERT_EQ(Call(&IVELMSmtp::Connect), 1);
    // The sink clears smtp_ in the middle of the call, so the call goes through a plain pointer.
    // It holds no reference and must not be used once SendMessage has returned.
    IVELMSmtp* raw = smtp_.get();
    EventSink sink(DIID__IVELMSmtpEvents, [&](const auto& n, VARIANT_BOOL*) {
        // Reports 0 bytes sent only at the start, so the reference is dropped once, with the whole
        // send still to come. The object has to keep itself alive until the end.
        if (n.at(0) == 0) smtp_.reset(); // the caller's own reference
    });
    DWORD cookie = 0;
    ASSERT_EQ(Point()->Advise(&sink, &cookie), S_OK);
    SHORT rc = 0;
    EXPECT_EQ(raw->SendMessage(&rc), S_OK);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(server.Messages().size(), 1u);
    // There is no Unadvise in this test: the object releases the sink when it is destroyed at the
    // end of the send.
    EXPECT_EQ(sink.References(), 0u); // the object went, and released its sink
}

TEST_F(SmtpObject, AdviseUnadviseAndEnumerateConnections) {
    const auto point = Point();
    // This sink answers only to IDispatch and not to the event interface, so Advise turns it down.
    EventSink plain(IID_IDispatch);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(&plain, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(point->Unadvise(12345), CONNECT_E_NOCONNECTION);

    EventSink a(DIID__IVELMSmtpEvents), b(DIID__IVELMSmtpEvents), c(DIID__IVELMSmtpEvents);
    DWORD ca = 0, cb = 0, cc = 0;
    ASSERT_EQ(point->Advise(&a, &ca), S_OK);
    ASSERT_EQ(point->Advise(&b, &cb), S_OK);
    EXPECT_NE(ca, cb);
    EXPECT_EQ(a.References(), 1u);
    ASSERT_EQ(point->Unadvise(ca), S_OK);
    EXPECT_EQ(a.References(), 0u);
    EXPECT_EQ(point->Unadvise(ca), CONNECT_E_NOCONNECTION);
    // Slots are reused but cookies are not. The new sink stands before b in the enumeration below,
    // while the old cookie stays invalid.
    ASSERT_EQ(point->Advise(&c, &cc), S_OK); // takes the freed first slot
    EXPECT_NE(cc, ca);

    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
    CONNECTDATA data[3] = {};
    ULONG fetched = 0;
    // Three were asked for and two exist, so Next fills two entries and returns S_FALSE.
    EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].pUnk, static_cast<IUnknown*>(&c));
    EXPECT_EQ(data[0].dwCookie, cc);
    EXPECT_EQ(data[1].pUnk, static_cast<IUnknown*>(&b));
    EXPECT_EQ(data[1].dwCookie, cb);
    // Next hands out a reference with every entry, and the caller has to release each one.
    for (ULONG i = 0; i < fetched; ++i)
        data[i].pUnk->Release();
    // The enumerator goes before the count is taken, so that the one reference left is the
    // object's own.
    connections.reset();
    EXPECT_EQ(c.References(), 1u);

    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID__IVELMSmtpEvents);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(point->GetConnectionPointContainer(container.put()), S_OK);
    ComPtr<IConnectionPoint> other;
    // The object has a connection point for its own event interface only; another class's events
    // are not found.
    EXPECT_EQ(container->FindConnectionPoint(DIID__IVELMPop3Events, other.put()),
              CONNECT_E_NOCONNECTION);
    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
    IConnectionPoint* found[2] = {};
    EXPECT_EQ(points->Next(2, found, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(found[0], point.get());
    found[0]->Release();

    // Releasing the object releases the sinks still advised.
    container.reset();
    points.reset();
    ComPtr<IConnectionPoint> keep = point;
    keep.reset();
    const_cast<ComPtr<IConnectionPoint>&>(point).reset();
    smtp_.reset();
    EXPECT_EQ(b.References(), 0u);
    EXPECT_EQ(c.References(), 0u);
}

TEST_F(SmtpObject, ManySinksAreAllCalledInSlotOrder) {
    const SmtpServer server;
    ASSERT_EQ(server.Error(), "");
    Prepare(server);
    ASSERT_EQ(Call(&IVELMSmtp::Connect), 1);
    std::vector<int> order;
    // Held by pointer because the object keeps the address of each sink, and a growing vector
    // would move sinks stored by value.
    std::vector<std::unique_ptr<EventSink>> sinks;
    std::vector<DWORD> cookies(9);
    const auto point = Point();
    for (int i = 0; i < 9; ++i) {
        sinks.push_back(std::make_unique<EventSink>(DIID__IVELMSmtpEvents,
                                                    [&order, i](const auto& n, VARIANT_BOOL*) {
                                                        // A send reports several times, but only the first
                                                        // report has 0 bytes sent, so each sink adds its
                                                        // number exactly once.
                                                        if (n.at(0) == 0) order.push_back(i);
                                                    }));
        ASSERT_EQ(point->Advise(sinks.back().get(), &cookies[static_cast<size_t>(i)]), S_OK);
    }
    EXPECT_EQ(Call(&IVELMSmtp::SendMessage), 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    for (const DWORD cookie : cookies)
        EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(SmtpObject, TellsItsClassAndEventInterface) {
    ComPtr<IProvideClassInfo2> info;
    ASSERT_EQ(smtp_->QueryInterface(IID_IProvideClassInfo2, info.put_void()), S_OK);
    GUID guid{};
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
    EXPECT_EQ(guid, DIID__IVELMSmtpEvents);
    // The default event interface is the one kind asked for that is known; kind 2 fails with
    // E_FAIL.
    EXPECT_EQ(info->GetGUID(2, &guid), E_FAIL);
    ComPtr<ITypeInfo> type;
    ASSERT_EQ(info->GetClassInfo(type.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(type->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, CLSID_VELMSmtp);
    // The attributes belong to the type info and must be given back to it while it is still held.
    type->ReleaseTypeAttr(attr);
    ComPtr<IProvideClassInfo> plain;
    EXPECT_EQ(smtp_->QueryInterface(IID_IProvideClassInfo, plain.put_void()), S_OK);
}

TEST_F(SmtpObject, ReachedByNameThroughIDispatch) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(smtp_->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
    const auto id = [&](const char16_t* name) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID found = 0;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &found), S_OK);
        return found;
    };
    // Names are matched without regard to case: the property is found although it is written in
    // small letters.
    EXPECT_EQ(id(u"serverport"), 24);
    EXPECT_EQ(id(u"SendMessage"), 6);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = -587;
    // A property put must name its single argument DISPID_PROPERTYPUT, which is why the parameters
    // have one value and one named argument.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS putParams{&value, &put, 1, 1};
    ASSERT_EQ(dispatch->Invoke(24, IID_NULL, 0, DISPATCH_PROPERTYPUT, &putParams, nullptr, nullptr,
                               nullptr),
              S_OK);
    velm::com::Variant result;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(
        dispatch->Invoke(24, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    // -587 went in and 587 comes out, so a write by name follows the same absolute value rule as
    // put_ServerPort.
    EXPECT_EQ(result.lVal, 587);
    velm::com::Variant rc;
    ASSERT_EQ(dispatch->Invoke(6, IID_NULL, 0, DISPATCH_METHOD, &none, &rc, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(rc.vt, VT_I2);
    // By name, the method's SHORT out parameter becomes the result. Invoke itself succeeds, since
    // method errors are off, and 20005 arrives as a VT_I2 value.
    EXPECT_EQ(rc.iVal, 20005);
}

} // namespace
