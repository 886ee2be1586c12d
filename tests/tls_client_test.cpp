// The SMTP and POP3 clients over TLS: against aiosmtpd with STARTTLS and with TLS from the
// first byte, against Dovecot with STLS and with TLS from the first byte, each with an
// authority and certificates the test makes; and against a scripted peer for what no real
// server does on demand (a refused STARTTLS, bytes before the handshake, garbage or silence
// instead of a handshake).
#include "client_api.h"
#include "pop3_client.h"

#include "servers/pop3_server.h"
#include "servers/scripted_peer.h"
#include "servers/smtp_server.h"
#include "servers/test_certificates.h"

#include <velm/velm.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velm {
namespace {

using test::Pop3Server;
using test::ScriptedPeer;
using test::SmtpServer;
using test::TestCertificates;

// Built on the first call and kept until the process ends, so the SMTP and POP3 tests work with
// one authority and one set of key pairs. Making them can fail, which is why the fixtures check
// Error() in SetUp before a server is started with them.
const TestCertificates& Certificates() {
    static const TestCertificates certificates;
    return certificates;
}

// The start value -1 is neither of the two expected answers, so a call that fails without writing
// cannot pass for "clear" (0) or "encrypted" (1).
int32_t Encrypted(EmlClient* client) {
    int32_t encrypted = -1;
    EXPECT_EQ(EmlClientIsEncrypted(client, &encrypted), EML_SUCCESS);
    return encrypted;
}

// The count goes in as the size of the buffer and comes back as the length of the text, so the
// string is built from the count and not from a terminator. Tests search the result for a
// fragment, because several failures share one error code and only the reason tells them apart.
std::string FailureReason(EmlClient* client) {
    char reason[512];
    int32_t count = sizeof reason;
    EXPECT_EQ(EmlClientGetFailureReason(client, reason, &count), EML_SUCCESS);
    return std::string(reason, static_cast<std::size_t>(count));
}

// A message with dot lines and some length, whose sent bytes differ from one send to the next
// only in its Date and Message-ID.
class TestMessage {
public:
    TestMessage() {
        EXPECT_EQ(EmlMsgCreate(&handle_), EML_SUCCESS);
        const EmlMailboxItem author{"from@example.org", "Sender"};
        const EmlMailboxItem to{"to@example.org", nullptr};
        EXPECT_EQ(EmlMsgAddAuthor(handle_, &author), EML_SUCCESS);
        EXPECT_EQ(EmlMsgAddRecipient(handle_, &to, RCPT_TO), EML_SUCCESS);
        EXPECT_EQ(EmlMsgSetSubject(handle_, "Over TLS"), EML_SUCCESS);
        // These lines start with a dot, which SMTP gives a meaning: a line of one dot ends the
        // message. The client has to double the leading dots and the server has to take them off
        // again, so a slip on either path shows up when the stored messages are compared.
        std::string body = "Hello.\r\n.\r\n..\r\n.leading dot\r\n";
        // Each line is 69 to 72 bytes long with its line break, so the body comes to 214919 bytes.
        // A TLS record carries at most 16384 bytes of content, so the message spans at least 14
        // records and cannot pass in a single write by luck.
        for (int i = 0; i < 3000; ++i)
            body += "line " + std::to_string(i) + " " + std::string(60, 'x') + "\r\n";
        EXPECT_EQ(EmlMsgSetTextualBody(handle_, body.c_str(), FORMAT_PLAIN, nullptr, nullptr,
                                       BODY_ENC_7BIT),
                  EML_SUCCESS);
    }
    ~TestMessage() { EmlHandleDestroy(&handle_); }
    // The handle stays owned by this object. One message can be sent over several connections in
    // turn, as the comparison of clear and encrypted sending does.
    EmlHandle* Handle() { return handle_; }

private:
    EmlHandle* handle_ = nullptr;
};

// The message as the server kept it, without the lines that follow the clock.
std::string WithoutDate(std::string data) {
    // The line break in front of each name ties the match to the start of a line, so the same word
    // inside a subject or a body line is not taken for the field.
    for (const char* name : {"\r\nDate: ", "\r\nMessage-ID: "}) {
        const std::size_t at = data.find(name);
        // Removes the break before the field and the field itself, but leaves the break after it.
        // The search starts at + 2 to step over the opening break. In "A: 1\r\nDate: x\r\nB: 2"
        // the match is at 4 and the next break at 13, so 9 bytes go and "A: 1\r\nB: 2" is left.
        if (at != std::string::npos) data.erase(at, data.find("\r\n", at + 2) - at);
    }
    return data;
}

// Holds one server and one client at a time. A test that connects in a loop has to destroy client_
// at the end of each round, since the next Connect() creates a new client in the same pointer.
// TearDown() runs before the members are destroyed, so the client goes before server_ does.
class SmtpTlsTest : public testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no test goes on to report a
    // handshake error that only stems from missing certificate files.
    void SetUp() override { ASSERT_EQ(Certificates().Error(), ""); }
    void TearDown() override {
        // This also runs after a failed ASSERT, which leaves the test body before the destroy call
        // at the end of its loop.
        if (client_) EmlSmtpDestroy(&client_);
    }

    // A server of the given kind with pair, and a connected client for it.
    int32_t Connect(SmtpServer::Tls tls, int32_t security, const TestCertificates::Pair& pair,
                    bool trustTestAuthority = true, const char* host = "127.0.0.1") {
        // Ends the server of the round before, if there is one, and starts a fresh one. Its stored
        // messages and login log therefore belong to this connection alone.
        server_.emplace(tls, pair.certificate, pair.key);
        EXPECT_EQ(server_->Error(), "");
        EXPECT_EQ(EmlSmtpCreate(&client_, host, server_->Port()), EML_SUCCESS);
        EmlClientSetTimeout(client_, 10);
        EXPECT_EQ(EmlClientSetSecurity(client_, security), EML_SUCCESS);
        if (trustTestAuthority) {
            // Without this file the client has no reason to trust the authority the test made.
            // Leaving it out is how the row "test authority not trusted" makes a good certificate
            // fail.
            EXPECT_EQ(EmlClientSetCaFile(client_, Certificates().CaFile().c_str()), EML_SUCCESS);
        }
        // Connecting comes last because the handshake happens inside it and needs the settings
        // above. The code is returned unchecked, as many callers expect a failure.
        return EmlSmtpConnect(client_);
    }

    std::optional<SmtpServer> server_;
    EmlClient* client_ = nullptr;
};

// Ties the kind of server to the client setting that fits it; the two have to agree for a
// handshake to take place. The name only labels failures.
struct SmtpMode {
    const char* name;
    SmtpServer::Tls tls;
    int32_t security;
};

// The first row begins in clear text and upgrades after a command, the second starts with the
// handshake. Running a test over both shows that the two paths end in the same state.
const SmtpMode kSmtpModes[] = {{"STARTTLS", SmtpServer::Tls::StartTls, SECURITY_STARTTLS},
                               {"implicit TLS", SmtpServer::Tls::Implicit, SECURITY_TLS}};

// Sends one message to a clear server to get a reference, then sends the same handle in both TLS
// modes and compares what the servers kept. Encryption must not change a byte, so after the
// clock-dependent fields are removed the texts have to be equal.
TEST_F(SmtpTlsTest, SendsOverTlsTheBytesItSendsInClearText) {
    TestMessage message;
    SmtpServer clear;
    ASSERT_EQ(clear.Error(), "");
    EmlClient* plain = nullptr;
    ASSERT_EQ(EmlSmtpCreate(&plain, "127.0.0.1", clear.Port()), EML_SUCCESS);
    ASSERT_EQ(EmlSmtpConnect(plain), EML_SUCCESS);
    EXPECT_EQ(Encrypted(plain), 0);
    ASSERT_EQ(EmlSmtpSendMessage(plain, message.Handle(), nullptr, nullptr), EML_SUCCESS);
    EmlSmtpDestroy(&plain);
    ASSERT_EQ(clear.Messages().size(), 1u);
    const std::string expected = WithoutDate(clear.Messages()[0].data);

    for (const SmtpMode& mode : kSmtpModes) {
        SCOPED_TRACE(mode.name);
        ASSERT_EQ(Connect(mode.tls, mode.security, Certificates().Good()), EML_SUCCESS)
            << FailureReason(client_);
        EXPECT_EQ(Encrypted(client_), 1);
        ASSERT_EQ(EmlSmtpSetCredentials(client_, SmtpServer::kUser, SmtpServer::kPassword),
                  EML_SUCCESS);
        ASSERT_EQ(EmlSmtpLogin(client_), EML_SUCCESS);
        ASSERT_EQ(EmlSmtpSendMessage(client_, message.Handle(), nullptr, nullptr), EML_SUCCESS);
        EXPECT_EQ(EmlClientDisconnect(client_), EML_SUCCESS);
        // Read after the disconnect, when the session is over. The count is checked before the
        // first element is used, and it also shows that the message was not delivered twice.
        const auto messages = server_->Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(WithoutDate(messages[0].data), expected);
        EXPECT_EQ(messages[0].rcptTo, std::vector<std::string>{"to@example.org"});
        // Over TLS the default login is PLAIN when the server offers it.
        EXPECT_EQ(server_->AuthLog(), "PLAIN velm ok\n");
        EmlSmtpDestroy(&client_);
    }
}

// Connects anew for each mechanism and reads from the server which one was really used. The last
// part checks a wrong password, a method number that is refused and a null client.
TEST_F(SmtpTlsTest, LoginMechanismCanBeChosen) {
    const std::pair<int32_t, const char*> rows[] = {{AUTH_LOGIN, "LOGIN velm ok\n"},
                                                    {AUTH_PLAIN, "PLAIN velm ok\n"}};
    for (const auto& [method, logged] : rows) {
        SCOPED_TRACE(logged);
        ASSERT_EQ(Connect(SmtpServer::Tls::StartTls, SECURITY_STARTTLS, Certificates().Good()),
                  EML_SUCCESS);
        ASSERT_EQ(EmlSmtpSetAuthMethod(client_, method), EML_SUCCESS);
        ASSERT_EQ(EmlSmtpSetCredentials(client_, SmtpServer::kUser, SmtpServer::kPassword),
                  EML_SUCCESS);
        EXPECT_EQ(EmlSmtpLogin(client_), EML_SUCCESS);
        // The whole log is compared, not searched. One line means one attempt, so a client that
        // first tried another mechanism and then fell back to the chosen one would fail here.
        EXPECT_EQ(server_->AuthLog(), logged);
        EmlSmtpDestroy(&client_);
    }
    // A third connection, because the sessions above are already logged in. The wrong password has
    // to be tried on a fresh one to get the server's verdict.
    ASSERT_EQ(Connect(SmtpServer::Tls::StartTls, SECURITY_STARTTLS, Certificates().Good()),
              EML_SUCCESS);
    ASSERT_EQ(EmlSmtpSetAuthMethod(client_, AUTH_PLAIN), EML_SUCCESS);
    ASSERT_EQ(EmlSmtpSetCredentials(client_, SmtpServer::kUser, "wrong"), EML_SUCCESS);
    EXPECT_EQ(EmlSmtpLogin(client_), EML_ERROR_AUTHENTICATION_FAILED);
    EXPECT_EQ(EmlSmtpSetAuthMethod(client_, 3), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlSmtpSetAuthMethod(nullptr, AUTH_PLAIN), EML_ERROR_INVALID_HANDLE);
}

// The pair is named by a pointer to a member function, so the table holds no certificate itself.
// It can be set up at program start without making the certificates, which are made when a test
// first asks for them.
struct CertificateRow {
    const char* name;
    const TestCertificates::Pair& (TestCertificates::*pair)() const;
    bool trustTestAuthority;
    const char* reason; // what the failure reason names
};

// The first three rows serve a bad certificate to a client that knows the test authority. The last
// serves the good one to a client that does not, so it ends with the same "local issuer" reason as
// a certificate from an unknown authority.
const CertificateRow kBadCertificates[] = {
    {"another host name", &TestCertificates::OtherName, true, "address mismatch"},
    {"unknown authority", &TestCertificates::UnknownAuthority, true, "local issuer"},
    {"expired", &TestCertificates::Expired, true, "certificate has expired"},
    {"test authority not trusted", &TestCertificates::Good, false, "local issuer"},
};

// Two modes with four rows give eight connections, which share one error code and differ in the
// reason. The checks are EXPECT and not ASSERT, so a failing row still reaches the destroy call
// and the rest of the table runs.
TEST_F(SmtpTlsTest, CertificateThatDoesNotPassFailsWithItsCode) {
    for (const SmtpMode& mode : kSmtpModes) {
        for (const CertificateRow& row : kBadCertificates) {
            SCOPED_TRACE(std::string(mode.name) + ", " + row.name);
            EXPECT_EQ(Connect(mode.tls, mode.security, (Certificates().*row.pair)(),
                              row.trustTestAuthority),
                      EML_ERROR_CERTIFICATE_NOT_VERIFIED);
            EXPECT_NE(FailureReason(client_).find(row.reason), std::string::npos)
                << FailureReason(client_);
            EXPECT_EQ(Encrypted(client_), 0);
            // Nothing goes on in clear text after a failed upgrade.
            EXPECT_EQ(EmlSmtpSendCommand(client_, "NOOP"), EML_ERROR_FAILED);
            EmlSmtpDestroy(&client_);
        }
    }
}

TEST_F(SmtpTlsTest, HostNameIsCheckedAsTheClientWasGivenIt) {
    EXPECT_EQ(
        Connect(SmtpServer::Tls::Implicit, SECURITY_TLS, Certificates().Good(), true, "localhost"),
        EML_SUCCESS)
        << FailureReason(client_);
    EmlSmtpDestroy(&client_);
    EXPECT_EQ(Connect(SmtpServer::Tls::Implicit, SECURITY_TLS, Certificates().OtherName(), true,
                      "localhost"),
              EML_ERROR_CERTIFICATE_NOT_VERIFIED);
    EXPECT_NE(FailureReason(client_).find("hostname mismatch"), std::string::npos)
        << FailureReason(client_);
}

// Sets the client up by hand, because Connect() offers no place to set the option before
// connecting. No authority file is given, so each row has an untrusted issuer, and the first has a
// wrong name as well. The connection must succeed and still be encrypted.
TEST_F(SmtpTlsTest, InsecureSettingTurnsOffBothChecks) {
    for (const CertificateRow& row : kBadCertificates) {
        SCOPED_TRACE(row.name);
        server_.emplace(SmtpServer::Tls::Implicit, (Certificates().*row.pair)().certificate,
                        (Certificates().*row.pair)().key);
        ASSERT_EQ(EmlSmtpCreate(&client_, "127.0.0.1", server_->Port()), EML_SUCCESS);
        EXPECT_EQ(EmlClientSetSecurity(client_, SECURITY_TLS), EML_SUCCESS);
        EXPECT_EQ(EmlClientSetInsecureSkipVerify(client_, 1), EML_SUCCESS);
        EXPECT_EQ(EmlSmtpConnect(client_), EML_SUCCESS) << FailureReason(client_);
        EXPECT_EQ(Encrypted(client_), 1);
        EmlSmtpDestroy(&client_);
    }
}

TEST_F(SmtpTlsTest, ServerWithoutStartTlsFailsInsteadOfStayingClear) {
    SmtpServer clear;
    ASSERT_EQ(clear.Error(), "");
    ASSERT_EQ(EmlSmtpCreate(&client_, "127.0.0.1", clear.Port()), EML_SUCCESS);
    ASSERT_EQ(EmlClientSetSecurity(client_, SECURITY_STARTTLS), EML_SUCCESS);
    // The client was told to use STARTTLS, so a server that lacks it has to end the attempt. Going
    // on in clear text would expose a later login without the caller noticing.
    EXPECT_EQ(EmlSmtpConnect(client_), EML_ERROR_SECURE_CONNECTION_FAILED);
    EXPECT_NE(FailureReason(client_).find("does not offer STARTTLS"), std::string::npos);
    EXPECT_EQ(EmlSmtpSendCommand(client_, "NOOP"), EML_ERROR_FAILED);
}

TEST_F(SmtpTlsTest, UnreadableCaFileFailsTheConnection) {
    server_.emplace(SmtpServer::Tls::Implicit, Certificates().Good().certificate,
                    Certificates().Good().key);
    ASSERT_EQ(EmlSmtpCreate(&client_, "127.0.0.1", server_->Port()), EML_SUCCESS);
    ASSERT_EQ(EmlClientSetSecurity(client_, SECURITY_TLS), EML_SUCCESS);
    // Setting the path succeeds although no such file exists. The problem comes out on connecting,
    // with the general code for a failed secure connection and not the one for a rejected
    // certificate, which no longer leaves the cause to guesswork.
    ASSERT_EQ(EmlClientSetCaFile(client_, "/nonexistent/ca.pem"), EML_SUCCESS);
    EXPECT_EQ(EmlSmtpConnect(client_), EML_ERROR_SECURE_CONNECTION_FAILED);
    EXPECT_NE(FailureReason(client_).find("trusted certificates"), std::string::npos);
}

// Nothing here connects, so no server has to listen on the port. The checks cover null handles,
// values outside the accepted range and null output pointers on a client that is merely created.
TEST(ClientSecurity, SettingsAreCheckedInOrder) {
    EmlClient* client = nullptr;
    ASSERT_EQ(EmlPop3Create(&client, "127.0.0.1", 995), EML_SUCCESS);
    EXPECT_EQ(EmlClientSetSecurity(nullptr, SECURITY_TLS), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlClientSetSecurity(client, -1), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlClientSetSecurity(client, 3), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EmlClientSetSecurity(client, SECURITY_STARTTLS), EML_SUCCESS);
    EXPECT_EQ(EmlClientSetCaFile(nullptr, "ca.pem"), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlClientSetCaFolder(nullptr, "/etc/ssl/certs"), EML_ERROR_INVALID_HANDLE);
    // A null path is accepted, unlike a null client.
    EXPECT_EQ(EmlClientSetCaFile(client, nullptr), EML_SUCCESS);
    EXPECT_EQ(EmlClientSetInsecureSkipVerify(nullptr, 1), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlClientIsEncrypted(client, nullptr), EML_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Encrypted(client), 0);
    // With a null buffer the call depends on the count: 0 is refused as a parameter error, while 1
    // succeeds and comes back as 1 on a client that has not failed yet.
    int32_t count = 0;
    EXPECT_EQ(EmlClientGetFailureReason(client, nullptr, &count), EML_ERROR_INVALID_PARAMETER);
    count = 1;
    EXPECT_EQ(EmlClientGetFailureReason(client, nullptr, &count), EML_SUCCESS);
    EXPECT_EQ(count, 1);
    // An SMTP function given a POP3 client reports an invalid handle, so the kind of client is
    // checked and not just the pointer.
    EXPECT_EQ(EmlSmtpSetAuthMethod(client, AUTH_PLAIN), EML_ERROR_INVALID_HANDLE);
    EmlPop3Destroy(&client);
}

// What no real server does on demand, each ending with its code, at once and for good.
class TlsPeerTest : public testing::Test {
protected:
    // Each client has to go through the destroy function of its own protocol, which is why the two
    // are kept in separate members.
    void TearDown() override {
        if (smtp_) EmlSmtpDestroy(&smtp_);
        if (pop3_) EmlPop3Destroy(&pop3_);
    }
    // Returns a client that is set up but not connected, since the connect call is what the tests
    // examine. Tests with a silent peer pass a time-out of 1 so that they end soon.
    EmlClient* Smtp(int32_t security, int32_t timeout = 10) {
        EXPECT_EQ(EmlSmtpCreate(&smtp_, "127.0.0.1", peer_.Port()), EML_SUCCESS);
        EmlClientSetTimeout(smtp_, timeout);
        EXPECT_EQ(EmlClientSetSecurity(smtp_, security), EML_SUCCESS);
        return smtp_;
    }
    EmlClient* Pop3(int32_t security, int32_t timeout = 10) {
        EXPECT_EQ(EmlPop3Create(&pop3_, "127.0.0.1", peer_.Port()), EML_SUCCESS);
        EmlClientSetTimeout(pop3_, timeout);
        EXPECT_EQ(EmlClientSetSecurity(pop3_, security), EML_SUCCESS);
        return pop3_;
    }

    // A test queues the peer's steps by chained calls and then starts them. Finish() gives back
    // what the client sent, so a test can check what went out in clear text as well as the code
    // the client returned.
    ScriptedPeer peer_;
    EmlClient* smtp_ = nullptr;
    EmlClient* pop3_ = nullptr;
};

// In a multi-line SMTP reply a hyphen after the code means that more lines follow, and a space
// marks the last one. A client that stopped at the first line would miss the STARTTLS offer.
const char kEhloWithStartTls[] = "250-velm.test\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN\r\n";

TEST_F(TlsPeerTest, RefusedStartTlsFailsAndSendsNothingMore) {
    peer_.Accept()
        .Send("220 ready\r\n")
        .Read()
        .Send(kEhloWithStartTls)
        .Read()
        .Send("454 TLS not available\r\n")
        .ReadToClose();
    peer_.Start();
    EXPECT_EQ(EmlSmtpConnect(Smtp(SECURITY_STARTTLS)), EML_ERROR_SECURE_CONNECTION_FAILED);
    EXPECT_NE(FailureReason(smtp_).find("454 TLS not available"), std::string::npos);
    // The script ends by reading until the client closes, and smtp_ still exists here. It is
    // therefore the failed connect that closed the connection, not the destruction of the client.
    const std::string sent = peer_.Finish();
    // "STARTTLS" with its line break is 10 bytes. As the last 10 bytes sent they prove that no
    // other command followed the refusal.
    EXPECT_EQ(sent.substr(sent.size() - 10), "STARTTLS\r\n");
    EXPECT_EQ(peer_.Failure(), "");
}

TEST_F(TlsPeerTest, StartTlsReplyThatNeverComesClosesTheConnection) {
    // The last answer in this script is the one to EHLO. The peer reads STARTTLS and then stays
    // silent, which leaves the client waiting until its time-out.
    peer_.Accept().Send("220 ready\r\n").Read().Send(kEhloWithStartTls).Read().ReadToClose();
    peer_.Start();
    EXPECT_EQ(EmlSmtpConnect(Smtp(SECURITY_STARTTLS, 1)), EML_ERROR_TIMEOUT);
    // What would follow must not go out in clear text.
    EXPECT_EQ(EmlSmtpSendCommand(smtp_, "MAIL FROM:<a@example.org>"), EML_ERROR_FAILED);
    EXPECT_EQ(peer_.Finish().find("MAIL"), std::string::npos);
}

// Bytes that arrive in clear text behind the reply must not be taken for part of the encrypted
// session, where they would look like the server's own answer. Each round needs a peer of its own,
// since a script is played once.
TEST_F(TlsPeerTest, BytesBehindTheStartTlsReplyFailTheUpgrade) {
    // In the reply's own packet, or in one of their own before the handshake begins.
    for (const bool ownPacket : {false, true}) {
        SCOPED_TRACE(ownPacket);
        ScriptedPeer peer;
        peer.Accept().Send("220 ready\r\n").Read().Send(kEhloWithStartTls).Read();
        if (ownPacket) {
            peer.Send("220 go ahead\r\n").Send("250 injected\r\n");
        } else {
            peer.Send("220 go ahead\r\n250 injected\r\n");
        }
        peer.ReadToClose();
        peer.Start();
        EmlClient* client = nullptr;
        ASSERT_EQ(EmlSmtpCreate(&client, "127.0.0.1", peer.Port()), EML_SUCCESS);
        ASSERT_EQ(EmlClientSetSecurity(client, SECURITY_STARTTLS), EML_SUCCESS);
        // The injected line may come late: the handshake then fails on it instead.
        EXPECT_EQ(EmlSmtpConnect(client), EML_ERROR_SECURE_CONNECTION_FAILED);
        EmlSmtpDestroy(&client);
        // The first EHLO opens the text, so the search starts further in, at offset 20. A client
        // that carried on after the injected line would send a second EHLO, and that one would be
        // found.
        EXPECT_EQ(peer.Finish().find("EHLO", 20), std::string::npos);
    }
}

// Both lines leave in one send, directly behind each other. The reason text shows that the client
// noticed the extra line itself, before it began a handshake. The exact comparison at the end
// shows that STLS was the only thing it sent.
TEST_F(TlsPeerTest, BytesBehindTheStlsReplyFailTheUpgrade) {
    peer_.Accept()
        .Send("+OK ready\r\n")
        .Read()
        .Send("+OK begin TLS\r\n+OK injected\r\n")
        .ReadToClose();
    peer_.Start();
    EXPECT_EQ(EmlPop3Connect(Pop3(SECURITY_STARTTLS)), EML_ERROR_SECURE_CONNECTION_FAILED);
    EXPECT_NE(FailureReason(pop3_).find("before the TLS handshake"), std::string::npos);
    EXPECT_EQ(peer_.Finish(), "STLS\r\n");
}

TEST_F(TlsPeerTest, GarbageInsteadOfAHandshakeFailsAtOnce) {
    // Before the client's first handshake message, or in answer to it.
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        ScriptedPeer peer;
        peer.Accept();
        // Waiting for some bytes makes sure the client has begun its handshake. Without this step
        // the text may already be there when the client starts.
        if (answer) peer.ReadBytes(5);
        peer.Send("220 this is no TLS at all\r\n").ReadToClose();
        peer.Start();
        EmlClient* client = nullptr;
        ASSERT_EQ(EmlSmtpCreate(&client, "127.0.0.1", peer.Port()), EML_SUCCESS);
        ASSERT_EQ(EmlClientSetSecurity(client, SECURITY_TLS), EML_SUCCESS);
        // A time-out far beyond the test's own: only a failure at once ends this in time.
        EmlClientSetTimeout(client, 3600);
        EXPECT_EQ(EmlSmtpConnect(client), EML_ERROR_SECURE_CONNECTION_FAILED);
        EXPECT_NE(FailureReason(client), "");
        EmlSmtpDestroy(&client);
        // Waits for the script to end before its outcome is read, so that a step that failed late
        // is not missed.
        peer.Finish();
        EXPECT_EQ(peer.Failure(), "");
    }
}

// The peer accepts and then says nothing. Waiting too long keeps its own code, distinct from a
// handshake that goes wrong, and the client must end up without a usable connection.
TEST_F(TlsPeerTest, HandshakeThatStallsEndsInATimeout) {
    peer_.Accept().ReadToClose();
    peer_.Start();
    EXPECT_EQ(EmlPop3Connect(Pop3(SECURITY_TLS, 1)), EML_ERROR_TIMEOUT);
    EXPECT_EQ(Encrypted(pop3_), 0);
    EXPECT_EQ(EmlPop3Noop(pop3_), EML_ERROR_FAILED);
}

TEST_F(TlsPeerTest, CloseInsteadOfAHandshakeFails) {
    peer_.Accept().Close();
    peer_.Start();
    // A peer that hangs up before the handshake counts as a failed secure connection, not as a
    // time-out.
    EXPECT_EQ(EmlPop3Connect(Pop3(SECURITY_TLS)), EML_ERROR_SECURE_CONNECTION_FAILED);
}

// Dovecot with STLS and with TLS from the first byte.
const std::string kMessage = "From: a@example.org\r\nSubject: over TLS\r\n\r\n"
                             "..a line that was stuffed\r\n.\r\nlast line\r\n";

struct Pop3Mode {
    const char* name;
    Pop3Server::Tls tls;
    int32_t security;
};

const Pop3Mode kPop3Modes[] = {{"STLS", Pop3Server::Tls::Stls, SECURITY_STARTTLS},
                               {"implicit TLS", Pop3Server::Tls::Implicit, SECURITY_TLS}};

class Pop3TlsTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Certificates().Error(), ""); }
    void TearDown() override {
        if (client_) EmlPop3Destroy(&client_);
    }
    // Offers the server one message and gives the client the test authority each time. There is no
    // switch for leaving the authority out, unlike in the SMTP fixture.
    int32_t Connect(const Pop3Mode& mode, const TestCertificates::Pair& pair) {
        server_.emplace(std::vector<std::string>{kMessage},
                        Pop3Server::TlsSetup{mode.tls, pair.certificate, pair.key});
        EXPECT_EQ(server_->Error(), "");
        EXPECT_EQ(EmlPop3Create(&client_, "127.0.0.1", server_->Port()), EML_SUCCESS);
        EmlClientSetTimeout(client_, 10);
        EXPECT_EQ(EmlClientSetSecurity(client_, mode.security), EML_SUCCESS);
        EXPECT_EQ(EmlClientSetCaFile(client_, Certificates().CaFile().c_str()), EML_SUCCESS);
        return EmlPop3Connect(client_);
    }

    std::optional<Pop3Server> server_;
    EmlClient* client_ = nullptr;
};

// Two servers of a kind live side by side until the end of the round. They would get in each
// other's way if they shared a port or a working folder, and Error() would then tell. No client is
// needed for this.
TEST_F(Pop3TlsTest, TwoDropsOfEachKindServeAtTheSameTime) {
    const TestCertificates::Pair& good = Certificates().Good();
    for (const Pop3Server::Tls tls :
         {Pop3Server::Tls::None, Pop3Server::Tls::Stls, Pop3Server::Tls::Implicit}) {
        const Pop3Server first({kMessage}, {tls, good.certificate, good.key});
        const Pop3Server second({kMessage}, {tls, good.certificate, good.key});
        EXPECT_EQ(first.Error(), "");
        EXPECT_EQ(second.Error(), "");
    }
}

TEST_F(Pop3TlsTest, RetrievesOverTlsExactlyTheMessageOfTheDrop) {
    for (const Pop3Mode& mode : kPop3Modes) {
        SCOPED_TRACE(mode.name);
        ASSERT_EQ(Connect(mode, Certificates().Good()), EML_SUCCESS) << FailureReason(client_);
        EXPECT_EQ(Encrypted(client_), 1);
        ASSERT_EQ(EmlPop3Login(client_, Pop3Server::kUser, Pop3Server::kPassword), EML_SUCCESS);
        std::string text;
        // Goes below the C interface to get the text as received, because the public call returns
        // a parsed message that could not be compared byte for byte.
        ASSERT_EQ(ClientAs<Pop3Client>(client_)->Retrieve(1, false, false, text), EML_SUCCESS);
        // On the wire a leading dot is doubled and a lone dot ends the message. The text has a
        // line starting with two dots and a line of one dot, so it only comes back equal if
        // exactly one added dot is taken off each.
        EXPECT_EQ(text, kMessage);
        EXPECT_EQ(EmlClientDisconnect(client_), EML_SUCCESS);
        EmlPop3Destroy(&client_);
    }
}

TEST_F(Pop3TlsTest, ProgressAndAbortWorkOverTls) {
    ASSERT_EQ(Connect(kPop3Modes[1], Certificates().Good()), EML_SUCCESS);
    ASSERT_EQ(EmlPop3Login(client_, Pop3Server::kUser, Pop3Server::kPassword), EML_SUCCESS);
    struct Seen {
        std::vector<int32_t> received;
        bool abort;
    };
    // Captures nothing, so it can be passed as a plain function pointer, and reaches its data
    // through the context. Returning 0 asks the client to stop, 1 lets it go on.
    const auto record = [](EmlClient*, int32_t received, void* context) -> int32_t {
        auto* seen = static_cast<Seen*>(context);
        seen->received.push_back(received);
        return seen->abort ? 0 : 1;
    };
    Seen going{{}, false};
    EmlHandle* message = nullptr;
    ASSERT_EQ(EmlPop3GetMessage(client_, &message, 1, RETRMSG_DEFAULT, record, &going),
              EML_SUCCESS);
    EmlHandleDestroy(&message);
    ASSERT_GE(going.received.size(), 2u);
    EXPECT_EQ(going.received.front(), 0);
    // The count follows the bytes of the reply. The message has 83 bytes, but two doubled dots and
    // the closing line bring its wire form to at least 88, so the last count has to lie above 83.
    EXPECT_GT(going.received.back(), static_cast<int32_t>(kMessage.size()));

    Seen stopping{{}, true};
    EXPECT_EQ(EmlPop3GetMessage(client_, &message, 1, RETRMSG_DEFAULT, record, &stopping),
              EML_ERROR_OPERATION_CANCELLED);
    EXPECT_EQ(message, nullptr);
    // Stopping halfway leaves the rest of the reply unread, where it could be mistaken for the
    // answer to the next command. The connection is therefore given up, and later commands fail.
    EXPECT_EQ(Encrypted(client_), 0);
    EXPECT_EQ(EmlPop3Noop(client_), EML_ERROR_FAILED);
}

TEST_F(Pop3TlsTest, CertificateThatDoesNotPassFailsWithItsCode) {
    for (const Pop3Mode& mode : kPop3Modes) {
        for (const CertificateRow& row : kBadCertificates) {
            // Connect() of this fixture sets the authority file in each case, so the row that
            // depends on its absence cannot be played here. Three rows in two modes remain.
            if (!row.trustTestAuthority) continue;
            SCOPED_TRACE(std::string(mode.name) + ", " + row.name);
            EXPECT_EQ(Connect(mode, (Certificates().*row.pair)()),
                      EML_ERROR_CERTIFICATE_NOT_VERIFIED);
            EXPECT_NE(FailureReason(client_).find(row.reason), std::string::npos)
                << FailureReason(client_);
            EmlPop3Destroy(&client_);
        }
    }
}

// The refusal comes from a real server without TLS. The client has to stop there, keep the reason
// and reject the login that follows.
TEST_F(Pop3TlsTest, ServerWithoutTlsRefusesStlsAndTheClientStops) {
    Pop3Server clear({kMessage});
    ASSERT_EQ(clear.Error(), "");
    ASSERT_EQ(EmlPop3Create(&client_, "127.0.0.1", clear.Port()), EML_SUCCESS);
    ASSERT_EQ(EmlClientSetSecurity(client_, SECURITY_STARTTLS), EML_SUCCESS);
    EXPECT_EQ(EmlPop3Connect(client_), EML_ERROR_SECURE_CONNECTION_FAILED);
    EXPECT_NE(FailureReason(client_).find("refused STLS"), std::string::npos)
        << FailureReason(client_);
    // The password never goes out over the clear connection.
    EXPECT_EQ(EmlPop3Login(client_, Pop3Server::kUser, Pop3Server::kPassword), EML_ERROR_FAILED);
}

} // namespace
} // namespace velm
