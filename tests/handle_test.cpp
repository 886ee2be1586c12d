/*
 * Checks the C interface's opaque pointers and the wrappers that keep exceptions from crossing it.
 * Small probe objects go into a handle with NewHandle, are read back by kind with HandleAs, and
 * are freed by EmlHandleDestroy, which a shared destructor count confirms. The fixture then builds
 * two clients and three handles and passes each sort to functions that expect the other. The
 * refusals must leave the objects usable, because TearDown still destroys them through the proper
 * functions and expects success.
 */
#include "guard.h"
#include "handle.h"

#include <velm/velm.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// One counter serves all Probe kinds, as it is not a member of the template. It also rises when
// other tests in the process free a probe, so a test that reads it sets it to zero first.
int gDestroyed = 0;

// A minimal object for a handle: its kind is chosen by the template argument, and its destructor
// leaves a trace in gDestroyed. The virtual destructor matters, since the handle frees the object
// without knowing the Probe type.
template <int32_t Kind> struct Probe : velm::HandleObject {
    static constexpr int32_t kKind = Kind;
    ~Probe() override { ++gDestroyed; }
};

TEST(Handle, NewHandleHasItsKindAndAZeroFlagWord) {
    // The unique_ptr is given up to the handle, so from here only EmlHandleDestroy frees the
    // probe.
    EmlHandle* handle = velm::NewHandle(std::make_unique<Probe<2>>());
    EXPECT_EQ(EmlHandleKind(handle), 2);
    EXPECT_EQ(handle->flags, 0u);
    EXPECT_NE(velm::HandleAs<Probe<2>>(handle), nullptr);
    // A wrong kind gives null instead of a miscast pointer, and so does a null handle, so callers
    // need one check for both cases.
    EXPECT_EQ(velm::HandleAs<Probe<3>>(handle), nullptr);
    EXPECT_EQ(velm::HandleAs<Probe<2>>(nullptr), nullptr);
    EmlHandleDestroy(&handle);
}

TEST(Handle, DestroyDestroysTheObjectOfEveryKindAndClearsTheVariable) {
    EmlHandle* handles[] = {velm::NewHandle(std::make_unique<Probe<1>>()),
                            velm::NewHandle(std::make_unique<Probe<2>>()),
                            velm::NewHandle(std::make_unique<Probe<3>>())};
    // The reset comes after the three handles are made and just before they are destroyed, so the
    // final count of 3 belongs to this loop alone.
    gDestroyed = 0;
    // The loop variable is a reference, so EmlHandleDestroy gets the address of the array element
    // itself and clears that element, not a copy.
    for (auto& handle : handles) {
        EXPECT_EQ(EmlHandleDestroy(&handle), EML_SUCCESS);
        EXPECT_EQ(handle, nullptr);
    }
    EXPECT_EQ(gDestroyed, 3);
}

// Two failures are kept apart: no variable to clear (a null address) is a bad parameter, while a
// variable that holds null is a bad handle. EmlHandleKind returns its error in the same int32_t as
// the kind, so callers must tell the error code from a kind.
TEST(Handle, DestroyRejectsAnAbsentVariableThenAnEmptyOne) {
    EXPECT_EQ(EmlHandleDestroy(nullptr), EML_ERROR_INVALID_PARAMETER);
    EmlHandle* empty = nullptr;
    EXPECT_EQ(EmlHandleDestroy(&empty), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlHandleKind(nullptr), EML_ERROR_INVALID_HANDLE);
}

TEST(Guard, AnyExceptionBecomesAllocationFailureAndIsRecorded) {
    EXPECT_EQ(velm::Guarded([]() -> int32_t { throw std::bad_alloc(); }), -1);
    // length_error does not derive from bad_alloc, yet it gives the same -1. The lambdas that only
    // throw need their written return type, as it would otherwise be deduced as void.
    EXPECT_EQ(velm::Guarded([]() -> int32_t { throw std::length_error("too long"); }), -1);
    EXPECT_EQ(velm::Guarded([] { return 1; }), 1);

    int32_t lastResult = 1;
    EXPECT_EQ(velm::GuardedRecord(lastResult, []() -> int32_t { throw std::bad_alloc(); }), -1);
    EXPECT_EQ(lastResult, -1);
    // A success returns its own value but leaves the recorded result alone: lastResult goes from 1
    // to -1 at the throw and is still -1 after the call that returns 1.
    EXPECT_EQ(velm::GuardedRecord(lastResult, [] { return 1; }), 1);
    EXPECT_EQ(lastResult, -1);
}

// Every object the engine hands out carries its kind at the same place, read before anything
// else: a handle passed where a client is expected, or a client where a handle is, is refused
// with -100 and left as it was.
class TaggedObjects : public ::testing::Test {
protected:
    // Connecting is a separate call that is not made here, so the two clients stay unconnected. A
    // failed ASSERT skips the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_EQ(EmlSmtpCreate(&smtp_, "127.0.0.1", 25), EML_SUCCESS);
        ASSERT_EQ(EmlPop3Create(&pop3_, "127.0.0.1", 110), EML_SUCCESS);
        ASSERT_EQ(EmlMsgCreate(&composed_), EML_SUCCESS);
        // One file per test: the tests of this fixture run at the same time as processes of
        // their own.
        const std::string path = testing::TempDir() + "velm_tagged_" +
                                 testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 ".eml";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before EmlMsgLoad opens it. The text is a multipart message with one part,
        // which gives EmlMsgGetEntity something to return at index 0.
        std::ofstream(path, std::ios::binary) << "From: a@x\r\nContent-Type: multipart/mixed; "
                                                 "boundary=b\r\n\r\n--b\r\n\r\nx\r\n--b--\r\n";
        ASSERT_EQ(EmlMsgLoad(&parsed_, path.c_str()), EML_SUCCESS);
        // The file is removed before the entity is taken, so the parsed message has to manage
        // without its path from here on.
        std::remove(path.c_str());
        ASSERT_EQ(EmlMsgGetEntity(parsed_, &node_, 0), EML_SUCCESS);
    }
    void TearDown() override {
        EXPECT_EQ(EmlSmtpDestroy(&smtp_), EML_SUCCESS);
        EXPECT_EQ(EmlPop3Destroy(&pop3_), EML_SUCCESS);
        // parsed_ is destroyed before node_, so an entity's handle must still be valid to destroy
        // after the handle of the message it came from is gone.
        for (EmlHandle** handle : {&composed_, &parsed_, &node_})
            EXPECT_EQ(EmlHandleDestroy(handle), EML_SUCCESS);
    }

    // The pointers start as null so that TearDown has defined values to pass on when SetUp stops
    // early.
    EmlClient* smtp_ = nullptr;
    EmlClient* pop3_ = nullptr;
    EmlHandle* composed_ = nullptr;
    EmlHandle* parsed_ = nullptr;
    EmlHandle* node_ = nullptr;
};

TEST_F(TaggedObjects, HandlePassedAsAClientIsRefused) {
    char buffer[64];
    int32_t n = sizeof buffer;
    EmlHandle* out = nullptr;
    EmlUniqueIdRecord record{1, {}};
    // Every entry takes the client as its only argument and supplies valid values for the rest, so
    // the disguised handle is the one thing to refuse. The two destroy calls get the address of
    // the lambda's own parameter, so the test's pointer cannot be cleared by them.
    const std::function<int32_t(EmlClient*)> calls[] = {
        [](EmlClient* c) { return EmlClientSetTimeout(c, 5); },
        [](EmlClient* c) { return EmlClientDisconnect(c); },
        [](EmlClient* c) { return EmlSmtpConnect(c); },
        [](EmlClient* c) { return EmlSmtpSetCredentials(c, "u", "p"); },
        [](EmlClient* c) { return EmlSmtpLogin(c); },
        [](EmlClient* c) { return EmlSmtpSendCommand(c, "NOOP"); },
        [&](EmlClient* c) { return EmlSmtpGetLastResponse(c, buffer, &n); },
        [&](EmlClient* c) { return EmlSmtpSendMessage(c, composed_, nullptr, nullptr); },
        [](EmlClient* c) { return EmlPop3Connect(c); },
        [](EmlClient* c) { return EmlPop3Login(c, "u", "p"); },
        [](EmlClient* c) { return EmlPop3Noop(c); },
        [&](EmlClient* c) { return EmlPop3Stat(c, &n, &n); },
        [&](EmlClient* c) { return EmlPop3List(c, 1, &n); },
        [&](EmlClient* c) { return EmlPop3Uidl(c, &record); },
        [&](EmlClient* c) { return EmlPop3GetMessage(c, &out, 1, 0, nullptr, nullptr); },
        [](EmlClient* c) { return EmlPop3Dele(c, 1); },
        [](EmlClient* c) { return EmlPop3Rset(c); },
        [](EmlClient* c) { return EmlSmtpDestroy(&c); },
        [](EmlClient* c) { return EmlPop3Destroy(&c); },
    };
    for (EmlHandle* handle : {composed_, parsed_, node_}) {
        SCOPED_TRACE(EmlHandleKind(handle));
        // The kind is read before the calls and compared after them, which would show a call that
        // wrote into the object as if it were a client.
        const int32_t kind = EmlHandleKind(handle);
        for (std::size_t i = 0; i < std::size(calls); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(calls[i](reinterpret_cast<EmlClient*>(handle)), EML_ERROR_INVALID_HANDLE);
        }
        EXPECT_EQ(EmlHandleKind(handle), kind);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(TaggedObjects, ClientPassedAsAHandleIsRefused) {
    char buffer[64];
    int32_t n = sizeof buffer;
    int32_t m = sizeof buffer;
    EmlHandle* out = nullptr;
    EmlMailboxPair* pairs = nullptr;
    const EmlMailboxItem joe = {"joe@example.com", nullptr};
    // EmlMsgAddEncapsulatedMessage appears twice because it takes two handles: once the client
    // stands in for the outer message, once for the one to be enclosed. The save calls name a
    // directory that should not exist, so nothing would be written even if the check let them
    // through.
    const std::function<int32_t(EmlHandle*)> calls[] = {
        [](EmlHandle* h) { return EmlHandleKind(h); },
        [](EmlHandle* h) { return EmlHandleDestroy(&h); },
        [&](EmlHandle* h) { return EmlMsgAddAuthor(h, &joe); },
        [&](EmlHandle* h) { return EmlMsgAddRecipient(h, &joe, RCPT_TO); },
        [](EmlHandle* h) { return EmlMsgSetSubject(h, "s"); },
        [](EmlHandle* h) { return EmlMsgAddHeader(h, "X-A", "b"); },
        [](EmlHandle* h) { return EmlMsgClearContents(h, 0); },
        [&](EmlHandle* h) { return EmlMsgAddEncapsulatedMessage(h, parsed_); },
        [&](EmlHandle* h) { return EmlMsgAddEncapsulatedMessage(composed_, h); },
        [](EmlHandle* h) { return EmlMsgSave(h, "/nonexistent/velm.eml", 1); },
        [&](EmlHandle* h) { return EmlMsgGetMailboxCount(h, 1, 1, &n); },
        [&](EmlHandle* h) { return EmlMsgGetMailbox(h, 1, 1, 0, &pairs); },
        [&](EmlHandle* h) { return EmlMsgGetGroupCount(h, 4, &n); },
        [&](EmlHandle* h) { return EmlMsgGetSubject(h, buffer, &n); },
        [&](EmlHandle* h) { return EmlMsgGetDate(h, buffer, &n, 0); },
        [&](EmlHandle* h) { return EmlMsgGetTextualBody(h, buffer, &n, 0, nullptr); },
        [&](EmlHandle* h) { return EmlMsgGetAttachmentCount(h, &n); },
        [&](EmlHandle* h) { return EmlMsgGetAttachment(h, &out, 0); },
        [&](EmlHandle* h) { return EmlMsgGetEncapsulatedCount(h, &n); },
        [&](EmlHandle* h) { return EmlMsgGetEntityCount(h, &n); },
        [&](EmlHandle* h) { return EmlMsgGetEntity(h, &out, 0); },
        [&](EmlHandle* h) { return EmlMsgGetHeaderFieldCount(h, &n); },
        [&](EmlHandle* h) { return EmlMsgGetHeaderField(h, 0, buffer, &n, buffer, &m, 0); },
        [&](EmlHandle* h) { return EmlEntityGetContentType(h, buffer, &n); },
        [&](EmlHandle* h) { return EmlEntityGetRawBody(h, buffer, &n); },
        [&](EmlHandle* h) { return EmlEntityGetDecodedBody(h, buffer, &n); },
        [](EmlHandle* h) { return EmlEntitySaveToFile(h, "/nonexistent/velm.bin", 1); },
    };
    for (EmlClient* client : {smtp_, pop3_}) {
        for (std::size_t i = 0; i < std::size(calls); ++i) {
            SCOPED_TRACE(i);
            // The lengths are both input and output for these calls and are shared by the whole
            // table, so each call starts again from 64.
            n = m = sizeof buffer;
            EXPECT_EQ(calls[i](reinterpret_cast<EmlHandle*>(client)), EML_ERROR_INVALID_HANDLE);
        }
        EXPECT_EQ(EmlClientSetTimeout(client, 7), EML_SUCCESS); // still a client
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(pairs, nullptr);
    }
    // Here the first argument is a proper client and only the message is wrong, a case the table
    // above cannot express with its single handle argument.
    EXPECT_EQ(EmlSmtpSendMessage(smtp_, reinterpret_cast<EmlHandle*>(pop3_), nullptr, nullptr),
              EML_ERROR_INVALID_HANDLE);
}

} // namespace
