// VELMPop3 against Dovecot on 127.0.0.1, with its ReceivingStatus event.
#include "event_sink.h"
#include "pop3.h"

#include "../servers/pop3_server.h"
#include "../servers/scripted_peer.h"

#include <velm/com_ptr.h>
#include <velm/connection.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using velm::automation::Pop3;
using velm::com::Bstr;
using velm::com::ComPtr;
using velm::test::Pop3Server;
using velm::testing::EventSink;

namespace {

// Widens byte by byte, which is right for plain ASCII such as the test account's name and
// password.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Builds a message whose subject identifies it by number. The same arguments give the same text,
// so a test can call this again to learn the size that the server should report.
std::string MessageText(int n, size_t bodyLines = 3) {
    std::string text = "From: a@example.org\r\nTo: b@example.org\r\nSubject: Message " +
                       std::to_string(n) + "\r\n\r\n";
    for (size_t i = 0; i < bodyLines; ++i)
        text += "Line " + std::to_string(i) + " of a message body that is long enough.\r\n";
    return text;
}

ComPtr<IVELMPop3> NewPop3() {
    Pop3* raw = nullptr;
    EXPECT_EQ(Pop3::CreateObject(&raw), S_OK);
    return ComPtr<IVELMPop3>(raw);
}

// Runs a method that has only a return value. Method errors are off on a new object, so the
// HRESULT is expected to be S_OK even when the operation fails, and the outcome is read from the
// returned number: 1 for success, 20000 and up for a failure.
SHORT Call(IVELMPop3* pop3, HRESULT (IVELMPop3::*method)(SHORT*)) {
    SHORT rc = 0;
    EXPECT_EQ((pop3->*method)(&rc), S_OK);
    return rc;
}

SHORT GetMessage(IVELMPop3* pop3, LONG n, RETRMSGOPTIONS options = 0) {
    SHORT rc = 0;
    EXPECT_EQ(pop3->GetMessage(n, options, &rc), S_OK);
    return rc;
}

// Returns void because the fatal assertions need it. Such a failure leaves only this helper, and
// the calling test goes on.
void Settings(IVELMPop3* pop3, const Pop3Server& server) {
    const Bstr address(u"127.0.0.1"), user(Wide(Pop3Server::kUser).c_str()),
        password(Wide(Pop3Server::kPassword).c_str());
    ASSERT_EQ(pop3->put_ServerAddress(address.get()), S_OK);
    // A negative port is accepted and used by its magnitude, so every test that calls this also
    // covers that path.
    ASSERT_EQ(pop3->put_ServerPort(-static_cast<LONG>(server.Port())), S_OK);
    ASSERT_EQ(pop3->put_UserName(user.get()), S_OK);
    ASSERT_EQ(pop3->put_Password(password.get()), S_OK);
}

// Fetches the collection anew each time. The -1 makes a count that was never written differ from
// an empty collection.
LONG Count(IVELMPop3* pop3) {
    ComPtr<IVMessages> messages;
    EXPECT_EQ(pop3->get_RetrievedMessages(messages.put()), S_OK);
    LONG n = -1;
    EXPECT_EQ(messages->get_Count(&n), S_OK);
    return n;
}

// Each call looks the connection point up again. A cookie from one lookup can still be given to
// Unadvise on another, because the connection is kept by the object behind it.
ComPtr<IConnectionPoint> Point(IVELMPop3* pop3) {
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(pop3->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(DIID__IVELMPop3Events, point.put()), S_OK);
    return point;
}

TEST(Pop3Object, StartsWithTheDocumentedValuesAndRefusesWithoutAClient) {
    const auto pop3 = NewPop3();
    LONG port = 0, timeout = 0;
    EXPECT_EQ(pop3->get_ServerPort(&port), S_OK);
    EXPECT_EQ(pop3->get_Timeout(&timeout), S_OK);
    EXPECT_EQ(port, 110);
    EXPECT_EQ(timeout, 30);
    // The sign is gone when the port is read back: -110 comes out as 110.
    EXPECT_EQ(pop3->put_ServerPort(-110), S_OK);
    EXPECT_EQ(pop3->get_ServerPort(&port), S_OK);
    EXPECT_EQ(port, 110);
    EXPECT_EQ(Count(pop3.get()), 0);
    EXPECT_EQ(pop3->get_RetrievedMessages(nullptr), E_POINTER);

    EXPECT_EQ(Call(pop3.get(), &IVELMPop3::Login), 20005);
    EXPECT_EQ(Call(pop3.get(), &IVELMPop3::Disconnect), 20005);
    EXPECT_EQ(GetMessage(pop3.get(), 1), 20005);
    SHORT rc = 0;
    // The state is checked before the arguments. Two null outputs give 20005 here, but 20014 once
    // a login has been made.
    EXPECT_EQ(pop3->GetDropListing(nullptr, nullptr, &rc), S_OK);
    EXPECT_EQ(rc, 20005);
    EXPECT_EQ(pop3->GetMessageID(1, nullptr, &rc), S_OK);
    EXPECT_EQ(rc, 20005);
    // No server address has been set, so Connect refuses with a different code from the calls that
    // need a connection.
    EXPECT_EQ(Call(pop3.get(), &IVELMPop3::Connect), 20014);

    ComPtr<IProvideClassInfo2> info;
    ASSERT_EQ(pop3->QueryInterface(IID_IProvideClassInfo2, info.put_void()), S_OK);
    GUID guid{};
    // Hosts ask for this GUID to find out which event interface to sink, so it must match the one
    // the connection point serves.
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
    EXPECT_EQ(guid, DIID__IVELMPop3Events);
}

// Walks through a session in its required order: Connect, Login, queries, retrievals, Disconnect.
// Each successful retrieval appends to one collection, even when the same message is fetched
// again.
TEST(Pop3Object, ReadsTheMailDropAndKeepsEveryRetrievedMessage) {
    const Pop3Server server({MessageText(1), MessageText(2)});
    ASSERT_EQ(server.Error(), "");
    const auto pop3 = NewPop3();
    Settings(pop3.get(), server);
    ASSERT_EQ(Call(pop3.get(), &IVELMPop3::Connect), 1);
    EXPECT_EQ(GetMessage(pop3.get(), 1), 20005); // before the login, without traffic
    ASSERT_EQ(Call(pop3.get(), &IVELMPop3::Login), 1);
    EXPECT_EQ(Call(pop3.get(), &IVELMPop3::SendNoop), 1);

    SHORT rc = 0;
    LONG count = 0, size = 0;
    // At least one of the two outputs has to be given. The next call passes only the count and
    // succeeds.
    EXPECT_EQ(pop3->GetDropListing(nullptr, nullptr, &rc), S_OK);
    EXPECT_EQ(rc, 20014);
    EXPECT_EQ(pop3->GetDropListing(&count, nullptr, &rc), S_OK);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(pop3->GetMessageSize(2, &size, &rc), S_OK);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(size, static_cast<LONG>(MessageText(2).size()));
    EXPECT_EQ(pop3->GetMessageID(1, nullptr, &rc), S_OK);
    EXPECT_EQ(rc, 1);
    Bstr id;
    EXPECT_EQ(pop3->GetMessageID(1, id.put(), &rc), S_OK);
    EXPECT_EQ(rc, 1);
    EXPECT_FALSE(id.view().empty());
    // Server message numbers start at 1, so 0 is refused as an argument. The collection of
    // retrieved messages, in contrast, is indexed from 0.
    EXPECT_EQ(GetMessage(pop3.get(), 0), 20014);

    EXPECT_EQ(GetMessage(pop3.get(), 1), 1);
    EXPECT_EQ(GetMessage(pop3.get(), 1, 1), 1); // the header only, once more
    EXPECT_EQ(GetMessage(pop3.get(), 2), 1);
    EXPECT_EQ(Count(pop3.get()), 3);
    ComPtr<IVMessages> messages;
    ASSERT_EQ(pop3->get_RetrievedMessages(messages.put()), S_OK);
    const char16_t* subjects[] = {u"Message 1", u"Message 1", u"Message 2"};
    for (LONG i = 0; i < 3; ++i) {
        ComPtr<IVELMMessage> message;
        ASSERT_EQ(messages->Item(i, message.put()), S_OK);
        Bstr subject;
        EXPECT_EQ(message->get_Subject(subject.put()), S_OK);
        EXPECT_EQ(subject.view(), subjects[i]);
    }
    // The collection is the caller's to empty; Disconnect leaves it.
    EXPECT_EQ(messages->Remove(0), S_OK);
    ASSERT_EQ(Call(pop3.get(), &IVELMPop3::Disconnect), 1);
    EXPECT_EQ(Count(pop3.get()), 2);
    EXPECT_EQ(Call(pop3.get(), &IVELMPop3::SendNoop), 20005);
}

// A mark becomes a deletion only when the session ends with an orderly Disconnect. In the first
// session message 2 is marked and the object is simply released, so both messages survive.
TEST(Pop3Object, ReleasingNeverDeletesMailOnlyDisconnectDoes) {
    const Pop3Server server({MessageText(1), MessageText(2)});
    ASSERT_EQ(server.Error(), "");
    ASSERT_EQ(server.MessagesLeft(), 2u);
    {
        const auto pop3 = NewPop3();
        Settings(pop3.get(), server);
        ASSERT_EQ(Call(pop3.get(), &IVELMPop3::Connect), 1);
        ASSERT_EQ(Call(pop3.get(), &IVELMPop3::Login), 1);
        SHORT rc = 0;
        ASSERT_EQ(pop3->MarkForDelete(2, &rc), S_OK);
        ASSERT_EQ(rc, 1);
    }
    EXPECT_EQ(server.MessagesLeft(), 2u);

    const auto pop3 = NewPop3();
    Settings(pop3.get(), server);
    ASSERT_EQ(Call(pop3.get(), &IVELMPop3::Connect), 1);
    ASSERT_EQ(Call(pop3.get(), &IVELMPop3::Login), 1);
    SHORT rc = 0;
    LONG count = 0;
    // The new session sees both messages again, which shows that the earlier mark did not carry
    // over.
    ASSERT_EQ(pop3->GetDropListing(&count, nullptr, &rc), S_OK);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(pop3->MarkForDelete(1, &rc), S_OK);
    // Takes back the mark on message 1. Only message 2 is marked when Disconnect ends the session,
    // so one message is left on the server.
    EXPECT_EQ(Call(pop3.get(), &IVELMPop3::UnMarkAll), 1);
    ASSERT_EQ(pop3->MarkForDelete(2, &rc), S_OK);
    ASSERT_EQ(rc, 1);
    ASSERT_EQ(Call(pop3.get(), &IVELMPop3::Disconnect), 1);
    EXPECT_EQ(server.MessagesLeft(), 1u);
}

TEST(Pop3Object, AnAbortedRetrievalAddsNothingAndNeedsANewLogin) {
    const Pop3Server server({MessageText(1)});
    ASSERT_EQ(server.Error(), "");
    const auto pop3 = NewPop3();
    Settings(pop3.get(), server);
    ASSERT_EQ(Call(pop3.get(), &IVELMPop3::Connect), 1);
    ASSERT_EQ(Call(pop3.get(), &IVELMPop3::Login), 1);

    // The sink calls back into the object through this plain pointer, which adds no reference. The
    // smart pointer outlives the sink and keeps it valid.
    IVELMPop3* raw = pop3.get();
    std::vector<SHORT> refused;
    EventSink sink(DIID__IVELMPop3Events, [&](const std::vector<LONG>& n, VARIANT_BOOL* abort) {
        // A sink cannot take the client away while the message comes in.
        SHORT rc = 0;
        raw->Disconnect(&rc);
        refused.push_back(rc);
        raw->GetMessage(1, 0, &rc);
        refused.push_back(rc);
        raw->Connect(&rc);
        refused.push_back(rc);
        if (n.at(0) == 0) *abort = VARIANT_TRUE; // before the first packet
    });
    DWORD cookie = 0;
    ASSERT_EQ(Point(raw)->Advise(&sink, &cookie), S_OK);
    EXPECT_EQ(GetMessage(raw, 1), 20021);
    EXPECT_EQ(Count(raw), 0);
    ASSERT_EQ(sink.calls.size(), 1u);
    // The abort came with the report of 0 bytes, so this is the only event. One call also means
    // that refused holds exactly three codes.
    EXPECT_EQ(sink.calls[0].numbers, std::vector<LONG>{0});
    EXPECT_EQ(sink.calls[0].types, (std::vector<VARTYPE>{VT_BOOL | VT_BYREF, VT_I4}));
    for (const SHORT rc : refused)
        EXPECT_EQ(rc, 20005);
    // The sink lives on the stack and is destroyed before the object. Without this the object
    // would keep a pointer to a dead sink.
    ASSERT_EQ(Point(raw)->Unadvise(cookie), S_OK);

    // The abort cost the session, so a retrieval fails until Connect and Login have been repeated.
    // The address, port and account are still set on the object and needn't be given again.
    EXPECT_EQ(GetMessage(raw, 1), 20005);
    ASSERT_EQ(Call(raw, &IVELMPop3::Connect), 1);
    ASSERT_EQ(Call(raw, &IVELMPop3::Login), 1);
    EXPECT_EQ(GetMessage(raw, 1), 1);
    EXPECT_EQ(Count(raw), 1);
}

TEST(Pop3Object, AnAbortMidwayThroughAStalledRetrievalClosesTheConnection) {
    // Only a scripted server stops halfway through a message on demand.
    velm::test::ScriptedPeer peer;
    const std::string part = "+OK\r\nFrom: a@example.org\r\nSubject: cut\r\n";
    // Plays a greeting, then answers the user name and the password. The next step answers the
    // retrieval with a message that lacks its closing dot line, then only waits for the client to
    // close.
    peer.Accept().Send("+OK hi\r\n").Read().Send("+OK\r\n").Read().Send("+OK in\r\n");
    peer.Read().Send(part).ReadToClose();
    peer.Start();
    const auto pop3 = NewPop3();
    const Bstr address(u"127.0.0.1"), user(u"u"), password(u"p");
    ASSERT_EQ(pop3->put_ServerAddress(address.get()), S_OK);
    ASSERT_EQ(pop3->put_ServerPort(peer.Port()), S_OK);
    // The peer never completes the message, so this limits how long the test can wait if the abort
    // doesn't work.
    ASSERT_EQ(pop3->put_Timeout(5), S_OK);
    ASSERT_EQ(pop3->put_UserName(user.get()), S_OK);
    ASSERT_EQ(pop3->put_Password(password.get()), S_OK);
    ASSERT_EQ(Call(pop3.get(), &IVELMPop3::Connect), 1);
    ASSERT_EQ(Call(pop3.get(), &IVELMPop3::Login), 1);
    EventSink sink(DIID__IVELMPop3Events, [](const auto& n, VARIANT_BOOL* abort) {
        // Lets the first report of 0 bytes pass, so the abort happens with data already received.
        if (n.at(0) > 0) *abort = VARIANT_TRUE;
    });
    DWORD cookie = 0;
    ASSERT_EQ(Point(pop3.get())->Advise(&sink, &cookie), S_OK);
    EXPECT_EQ(GetMessage(pop3.get(), 1), 20021);
    ASSERT_EQ(sink.calls.size(), 2u);
    // The reported number counts raw bytes from the server, including the "+OK" status line, and
    // so equals the full length of the part sent.
    EXPECT_EQ(sink.calls[1].numbers, std::vector<LONG>{static_cast<LONG>(part.size())});
    EXPECT_EQ(Count(pop3.get()), 0);
    EXPECT_EQ(GetMessage(pop3.get(), 1), 20005);
    // Finish comes first, because the peer's record of the conversation and its verdicts are read
    // only after its script has ended.
    const std::string sent = peer.Finish();
    EXPECT_EQ(peer.Failure(), "");
    EXPECT_TRUE(peer.ClientClosed());
    // The last 8 characters are exactly the retrieval command with its line ending. A quit command
    // sent after the abort would have replaced them.
    EXPECT_EQ(sent.substr(sent.size() - 8), "RETR 1\r\n"); // and nothing after it
    EXPECT_EQ(Point(pop3.get())->Unadvise(cookie), S_OK);
}

TEST(Pop3Object, ReceivingStatusReportsTheWholeLengthLast) {
    const std::string text = MessageText(1);
    const Pop3Server server({text});
    ASSERT_EQ(server.Error(), "");
    const auto pop3 = NewPop3();
    Settings(pop3.get(), server);
    ASSERT_EQ(Call(pop3.get(), &IVELMPop3::Connect), 1);
    ASSERT_EQ(Call(pop3.get(), &IVELMPop3::Login), 1);
    // An abort at the last report comes too late and is ignored.
    EventSink sink(DIID__IVELMPop3Events, [](const auto& n, VARIANT_BOOL* abort) {
        if (n.at(0) > 0) *abort = VARIANT_TRUE;
    });
    sink.calls.reserve(8);
    DWORD cookie = 0;
    ASSERT_EQ(Point(pop3.get())->Advise(&sink, &cookie), S_OK);
    const SHORT rc = GetMessage(pop3.get(), 1);
    ASSERT_FALSE(sink.calls.empty());
    EXPECT_EQ(sink.calls.front().numbers, std::vector<LONG>{0});
    if (sink.calls.size() == 2) {
        // All of it came in one packet: the second report is the last one.
        EXPECT_EQ(rc, 1);
        // The total is larger than the message text because the status line and the closing dot
        // line are counted too.
        EXPECT_GT(sink.calls.back().numbers.at(0), static_cast<LONG>(text.size()));
        EXPECT_EQ(Count(pop3.get()), 1);
    }
    EXPECT_EQ(Point(pop3.get())->Unadvise(cookie), S_OK);
}

// The sink gives up the test's only reference during the call. The object must hold itself alive
// until GetMessage returns and may be destroyed after that.
TEST(Pop3Object, ASinkThatDropsTheLastReferenceLetsTheRetrievalFinish) {
    const Pop3Server server({MessageText(1)});
    ASSERT_EQ(server.Error(), "");
    auto pop3 = NewPop3();
    Settings(pop3.get(), server);
    ASSERT_EQ(Call(pop3.get(), &IVELMPop3::Connect), 1);
    ASSERT_EQ(Call(pop3.get(), &IVELMPop3::Login), 1);
    // Taken before the sink runs, since pop3 is empty afterwards. Once GetMessage has returned,
    // this pointer must not be used, which is why there is no Unadvise and no count at the end.
    IVELMPop3* raw = pop3.get();
    EventSink sink(DIID__IVELMPop3Events, [&](const auto& n, VARIANT_BOOL*) {
        if (n.at(0) == 0) pop3.reset(); // the caller's own reference
    });
    DWORD cookie = 0;
    ASSERT_EQ(Point(raw)->Advise(&sink, &cookie), S_OK);
    EXPECT_EQ(GetMessage(raw, 1), 1);
    EXPECT_EQ(sink.References(), 0u); // the object went, and released its sink
    EXPECT_EQ(server.MessagesLeft(), 1u);
}

// Covers the late-bound route for both kinds of member: a property that returns an object, and a
// method whose failure without a connection arrives as 20005 in the result while Invoke itself
// succeeds.
TEST(Pop3Object, ReachedByNameThroughIDispatch) {
    const auto pop3 = NewPop3();
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(pop3->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"RetrievedMessages")};
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 16);
    velm::com::Variant result;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(
        dispatch->Invoke(16, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(result.vt, VT_DISPATCH);
    velm::com::Variant rc;
    ASSERT_EQ(dispatch->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, &rc, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(rc.iVal, 20005);
}

} // namespace
