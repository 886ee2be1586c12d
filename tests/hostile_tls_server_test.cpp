// Hostile servers behind TLS: the scripted peer talks through a TLS front, so that the reply
// limits, the drain of unasked data, NUL bytes and silence are met inside TLS as they are in
// clear text, each with its stated result and without the client's memory growing with what
// the server sends.
#include "net_connection.h"

#include "servers/scripted_peer.h"
#include "servers/test_certificates.h"
#include "servers/tls_relay.h"

#include <velm/velm.h>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <optional>
#include <string>

namespace velm {
namespace {

using test::ScriptedPeer;
using test::TestCertificates;
using test::TlsRelay;

// On Linux ru_maxrss counts KiB, so 64 * 1024 allows the peak to grow by 64 MiB.
constexpr long kMemoryGrowthLimitKiB = 64 * 1024;

// The largest resident size the process has had so far. It never falls, so the difference of two
// calls shows how far the peak rose between them, even if the memory was given back meanwhile.
long PeakMemoryKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Made at the first call and then shared by all tests of the process; SetUp checks its Error()
// before using the files.
const TestCertificates& Certificates() {
    static const TestCertificates certificates;
    return certificates;
}

class HostileTlsServer : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Certificates().Error(), "");
        relay_.emplace(peer_.Port(), Certificates().Good().certificate, Certificates().Good().key);
        ASSERT_EQ(relay_->Error(), "");
        memoryBefore_ = PeakMemoryKiB();
    }
    void TearDown() override {
        if (smtp_) EmlSmtpDestroy(&smtp_);
        if (pop3_) EmlPop3Destroy(&pop3_);
        EXPECT_LT(PeakMemoryKiB() - memoryBefore_, kMemoryGrowthLimitKiB);
    }
    // Starts the peer, so a test must have scripted it before it calls Smtp() or Pop3(). client
    // refers to the fixture's member, which is how TearDown finds the client to destroy.
    template <class Create> EmlClient* Client(Create create, EmlClient*& client) {
        peer_.Start();
        EXPECT_EQ(create(&client, "127.0.0.1", relay_->Port()), EML_SUCCESS);
        EmlClientSetTimeout(client, 2);
        EXPECT_EQ(EmlClientSetSecurity(client, SECURITY_TLS), EML_SUCCESS);
        EXPECT_EQ(EmlClientSetCaFile(client, Certificates().CaFile().c_str()), EML_SUCCESS);
        return client;
    }
    EmlClient* Smtp() { return Client(&EmlSmtpCreate, smtp_); }
    EmlClient* Pop3() { return Client(&EmlPop3Create, pop3_); }

    ScriptedPeer peer_;
    std::optional<TlsRelay> relay_; // after the peer: it goes first
    EmlClient* smtp_ = nullptr;
    EmlClient* pop3_ = nullptr;
    long memoryBefore_ = 0;
};

TEST_F(HostileTlsServer, EndlessReplyLineFailsAtTheReplyLimit) {
    peer_.Accept().Flood();
    EXPECT_EQ(EmlSmtpConnect(Smtp()), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
}

// The flood starts right behind a complete reply to the client's first command, so connecting
// still succeeds and only the NOOP meets the unasked bytes.
TEST_F(HostileTlsServer, UnaskedDataWithoutEndFailsTheNextCommand) {
    peer_.Accept().Send("220 ready\r\n").Read().Send("250 hi\r\n").Flood();
    ASSERT_EQ(EmlSmtpConnect(Smtp()), EML_SUCCESS);
    EXPECT_EQ(EmlSmtpSendCommand(smtp_, "NOOP"), EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
}

TEST_F(HostileTlsServer, GreetingThatNeverComesEndsInATimeout) {
    peer_.Accept().Idle();
    // The measured time takes in creating the client, connecting and the TLS handshake, so the
    // bound of 5 seconds leaves room above the timeout value of 2.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(EmlPop3Connect(Pop3()), EML_ERROR_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The length 31 is given because the literal holds NUL bytes: 5 for the status line, 14 for
// Subject, 2 for the blank line, 7 for the body line and 3 for the closing dot.
TEST_F(HostileTlsServer, NulBytesInARetrievedMessageAreDropped) {
    peer_.Accept()
        .Send("+OK hi\r\n")
        .Read()
        .Send("+OK\r\n")
        .Read()
        .Send("+OK in\r\n")
        .Read()
        .Send(std::string("+OK\r\nSubject: a\0b\r\n\r\nbo\0dy\r\n.\r\n", 31))
        .ReadToClose();
    EmlClient* client = Pop3();
    ASSERT_EQ(EmlPop3Connect(client), EML_SUCCESS);
    ASSERT_EQ(EmlPop3Login(client, "user", "secret"), EML_SUCCESS);
    EmlHandle* message = nullptr;
    ASSERT_EQ(EmlPop3GetMessage(client, &message, 1, RETRMSG_DEFAULT, nullptr, nullptr),
              EML_SUCCESS);
    char subject[16] = {};
    int32_t size = sizeof subject;
    EXPECT_EQ(EmlMsgGetSubject(message, subject, &size), EML_SUCCESS);
    EXPECT_STREQ(subject, "ab");
    EmlHandleDestroy(&message);
}

} // namespace
} // namespace velm
