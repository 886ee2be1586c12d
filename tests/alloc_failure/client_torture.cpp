// The SMTP and POP3 clients under allocation failure, against a scripted server: creating a
// client, connecting (in clear text, and with STARTTLS against aiosmtpd), sending a message
// and retrieving one, each run with its 1st, 2nd, 3rd... allocation failing, return -1, hand
// out nothing, and leak nothing.
#include "torture.h"

#include "servers/scripted_peer.h"
#include "servers/smtp_server.h"
#include "servers/test_certificates.h"

#include <velm/velm.h>

#include <gtest/gtest.h>

#include <string>

namespace velm::alloc_failure {
namespace {

using test::ScriptedPeer;

// Limits how long a client waits for the scripted peer, so a stalled conversation ends the round
// instead of hanging the test.
constexpr int32_t kTimeoutSeconds = 2;

TEST(ClientTorture, CreatingHandsOutNoClientWhenItFails) {
    for (const auto create : {&EmlSmtpCreate, &EmlPop3Create}) {
        // Each round returns whether its allocation failed. The first round that runs out of
        // allocations before the nth returns false and is the one that must succeed.
        const int64_t rounds = TortureAllocations([&](int64_t n) {
            EmlClient* client = nullptr;
            // No server is started for this test, so creating a client has to succeed without
            // reaching one.
            const auto armed = CallFailing(n, [&] { return create(&client, "127.0.0.1", 25); });
            if (armed.failed) {
                EXPECT_EQ(armed.result, EML_ERROR_ALLOC_MEMORY_FAILED);
                EXPECT_EQ(client, nullptr);
            } else {
                EXPECT_EQ(armed.result, EML_SUCCESS);
            }
            // Both creators return the same EmlClient type, so the matching destroy function is
            // picked by comparing the function pointer.
            if (client) (create == &EmlSmtpCreate ? EmlSmtpDestroy : EmlPop3Destroy)(&client);
            return armed.failed;
        });
        // Zero rounds would mean that no allocation was ever made to fail and the checks above had
        // proved nothing about failure.
        EXPECT_GT(rounds, 0);
    }
}

// One SMTP conversation per round: a fresh server, a fresh client, the armed operation.
template <class Operation> void TortureSmtp(bool connectFirst, Operation operation) {
    // The replies follow the order of an SMTP session: greeting, capabilities, sender, one
    // recipient, start of data, end of data. A message with two recipients would need another
    // reply here. When only connecting is tested, the client uses just the greeting and the
    // capabilities.
    const int64_t rounds = TortureAllocations([&](int64_t n) {
        ScriptedPeer peer;
        peer.Accept()
            .Send("220 ready\r\n")
            .Read()
            .Send("250-velm.test\r\n250 AUTH LOGIN\r\n")
            .Read()
            .Send("250 sender ok\r\n")
            .Read()
            .Send("250 recipient ok\r\n")
            .Read()
            .Send("354 go on\r\n")
            .Read(".\r\n") // the end of the text, or the end of data alone
            .Send("250 queued\r\n")
            .ReadToClose();
        peer.Start();
        EmlClient* client = nullptr;
        // Creating the client, setting the timeout and any first connection happen outside
        // CallFailing, so their allocations are not counted and n refers to the operation alone.
        EXPECT_EQ(EmlSmtpCreate(&client, "127.0.0.1", peer.Port()), EML_SUCCESS);
        EmlClientSetTimeout(client, kTimeoutSeconds);
        if (connectFirst) {
            EXPECT_EQ(EmlSmtpConnect(client), EML_SUCCESS);
        }
        const auto armed = CallFailing(n, [&] { return operation(client); });
        EXPECT_EQ(armed.result, armed.failed ? EML_ERROR_ALLOC_MEMORY_FAILED : EML_SUCCESS);
        EmlSmtpDestroy(&client);
        return armed.failed;
    });
    EXPECT_GT(rounds, 0);
}

TEST(ClientTorture, SmtpConnectFailsWithMinusOne) {
    TortureSmtp(false, [](EmlClient* client) { return EmlSmtpConnect(client); });
}

TEST(ClientTorture, SmtpSendFailsWithMinusOne) {
    EmlHandle* message = nullptr;
    ASSERT_EQ(EmlMsgCreate(&message), EML_SUCCESS);
    const EmlMailboxItem joe = {"joe.public@mail.example.com", "Joe Q. Public, Esquire"};
    ASSERT_EQ(EmlMsgAddAuthor(message, &joe), EML_SUCCESS);
    ASSERT_EQ(EmlMsgAddRecipient(message, &joe, RCPT_TO), EML_SUCCESS);
    ASSERT_EQ(EmlMsgSetSubject(message, "A subject long enough to need its own allocation"),
              EML_SUCCESS);
    // SMTP doubles a leading dot, so ".a line" travels as "..a line"; a lone dot would otherwise
    // end the text. The body therefore takes the client through its stuffing step as well.
    ASSERT_EQ(EmlMsgSetTextualBody(message, ".a line that must be stuffed\r\nand another\r\n",
                                   FORMAT_PLAIN, nullptr, nullptr, BODY_ENC_7BIT),
              EML_SUCCESS);
    // One message serves all rounds. A failed send must leave it fit to send again, or the final
    // round could not succeed.
    TortureSmtp(true, [&](EmlClient* client) {
        return EmlSmtpSendMessage(client, message, nullptr, nullptr);
    });
    EmlHandleDestroy(&message);
}

TEST(ClientTorture, Pop3RetrievalFailsWithoutAMessage) {
    const int64_t rounds = TortureAllocations([&](int64_t n) {
        ScriptedPeer peer;
        // The three reads take the user name, the password and the retrieval command. The reply to
        // the last is a message closed by a lone dot, with one line whose leading dot is doubled
        // and has to be undone.
        peer.Accept()
            .Send("+OK hi\r\n")
            .Read()
            .Send("+OK\r\n")
            .Read()
            .Send("+OK in\r\n")
            .Read()
            .Send("+OK 120 octets\r\n"
                  "From: joe.public@mail.example.com\r\n"
                  "Subject: A subject long enough to need its own allocation\r\n"
                  "\r\n"
                  "..a stuffed line, and a body long enough to allocate\r\n"
                  ".\r\n")
            .ReadToClose();
        peer.Start();
        EmlClient* client = nullptr;
        EXPECT_EQ(EmlPop3Create(&client, "127.0.0.1", peer.Port()), EML_SUCCESS);
        EmlClientSetTimeout(client, kTimeoutSeconds);
        // Connecting and logging in come before the armed call, so only the retrieval has its
        // allocations failed.
        EXPECT_EQ(EmlPop3Connect(client), EML_SUCCESS);
        EXPECT_EQ(EmlPop3Login(client, "a.user.name.long.enough", "a.password.long.enough"),
                  EML_SUCCESS);
        EmlHandle* message = nullptr;
        const auto armed = CallFailing(n, [&] {
            return EmlPop3GetMessage(client, &message, 1, RETRMSG_DEFAULT, nullptr, nullptr);
        });
        if (armed.failed) {
            EXPECT_EQ(armed.result, EML_ERROR_ALLOC_MEMORY_FAILED);
            EXPECT_EQ(message, nullptr);
        } else {
            EXPECT_EQ(armed.result, EML_SUCCESS);
            EXPECT_NE(message, nullptr);
        }
        // After a failed round message is still null, so this call also relies on destroying a
        // null handle being allowed.
        EmlHandleDestroy(&message);
        EmlPop3Destroy(&client);
        return armed.failed;
    });
    EXPECT_GT(rounds, 0);
}

// The upgrade and the handshake under the same rule; a failed upgrade leaves nothing open in
// clear text.
TEST(ClientTorture, SmtpConnectWithStartTlsFailsWithMinusOneAndClosed) {
    const test::TestCertificates certificates;
    // Checked before any round, since missing certificates or a server that did not start would
    // make the connection fail for reasons other than memory.
    ASSERT_EQ(certificates.Error(), "");
    test::SmtpServer server(test::SmtpServer::Tls::StartTls, certificates.Good().certificate,
                            certificates.Good().key);
    ASSERT_EQ(server.Error(), "");
    // The server outlives the rounds, unlike the scripted peer, so each round opens a new
    // connection to the same port.
    const int64_t rounds = TortureAllocations([&](int64_t n) {
        EmlClient* client = nullptr;
        EXPECT_EQ(EmlSmtpCreate(&client, "127.0.0.1", server.Port()), EML_SUCCESS);
        EmlClientSetTimeout(client, 10);
        EXPECT_EQ(EmlClientSetSecurity(client, SECURITY_STARTTLS), EML_SUCCESS);
        EXPECT_EQ(EmlClientSetCaFile(client, certificates.CaFile().c_str()), EML_SUCCESS);
        const auto armed = CallFailing(n, [&] { return EmlSmtpConnect(client); });
        // Neither 0 nor 1, so a query that reports success without writing its answer is noticed.
        int32_t encrypted = -1;
        EXPECT_EQ(EmlClientIsEncrypted(client, &encrypted), EML_SUCCESS);
        if (armed.failed) {
            EXPECT_EQ(armed.result, EML_ERROR_ALLOC_MEMORY_FAILED);
            EXPECT_EQ(encrypted, 0);
            // An encrypted value of 0 would also fit a connection still open in clear text. The
            // refused command rules that out: after a failed upgrade there must be no connection
            // to send on.
            EXPECT_EQ(EmlSmtpSendCommand(client, "NOOP"), EML_ERROR_FAILED);
        } else {
            EXPECT_EQ(armed.result, EML_SUCCESS);
            EXPECT_EQ(encrypted, 1);
        }
        EmlSmtpDestroy(&client);
        return armed.failed;
    });
    EXPECT_GT(rounds, 0);
}

} // namespace
} // namespace velm::alloc_failure
