// Composition and the writer under allocation failure: every operation on a composed message,
// run with its 1st, 2nd, 3rd... allocation failing, returns -1, records it, and leaves the
// message exactly as the rules promise (the list appended to keeps its items; only the
// documented emptying of the operation has happened).
#include "composed_message.h"
#include "handle.h"
#include "message_writer.h"
#include "parsed_message.h"
#include "torture.h"

#include <velm/velm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace velm::alloc_failure {
namespace {

// The process id keeps test processes that run at the same time from using one another's files.
std::string TempPath(const char* name) {
    return testing::TempDir() + "velm_torture_" + std::to_string(getpid()) + "_" + name;
}

std::string WriteTempFile(const char* name, const std::string& bytes) {
    const std::string path = TempPath(name);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Reaches behind the C handle to the object itself, so that tests can read fields directly. The
// reference is good only until EmlHandleDestroy.
ComposedMessage& Message(EmlHandle* handle) {
    return *HandleAs<ComposedMessage>(handle);
}

// Everything a composed message holds that a failed operation must leave alone (the
// encapsulated messages by count: their copies are distinct objects).
void ExpectSameContent(const ComposedMessage& actual, const ComposedMessage& expected) {
    // Neither lastResult nor renderedText is compared: a failed operation records its result in
    // the first, and the rendering test checks the second by itself.
    EXPECT_EQ(actual.authors, expected.authors);
    EXPECT_EQ(actual.sender, expected.sender);
    EXPECT_EQ(actual.replyTo, expected.replyTo);
    EXPECT_EQ(actual.replyToGroups, expected.replyToGroups);
    EXPECT_EQ(actual.to, expected.to);
    EXPECT_EQ(actual.cc, expected.cc);
    EXPECT_EQ(actual.bcc, expected.bcc);
    EXPECT_EQ(actual.toGroups, expected.toGroups);
    EXPECT_EQ(actual.ccGroups, expected.ccGroups);
    EXPECT_EQ(actual.bccGroups, expected.bccGroups);
    EXPECT_EQ(actual.subject, expected.subject);
    EXPECT_EQ(actual.headerFields, expected.headerFields);
    EXPECT_EQ(actual.textualBody, expected.textualBody);
    EXPECT_EQ(actual.bodyFormat, expected.bodyFormat);
    EXPECT_EQ(actual.bodyCharset, expected.bodyCharset);
    EXPECT_EQ(actual.bodyEncoding, expected.bodyEncoding);
    EXPECT_EQ(actual.attachments, expected.attachments);
    EXPECT_EQ(actual.encapsulatedMessages.size(), expected.encapsulatedMessages.size());
    EXPECT_EQ(actual.mimeEntities, expected.mimeEntities);
}

// Texts longer than a short-string buffer, so that storing each one allocates.
const EmlMailboxItem kJoe = {"joe.public@mail.example.com", "Joe Q. Public, Esquire"};
// Has no display name, so the lists also hold an item whose name is absent.
const EmlMailboxItem kAnn = {"ann@example.com", nullptr};
const EmlMailboxItem kTeam[] = {{"a@example.com", "A"}, {"b@example.com", "Bee, Sting"}};

// Supplies the messages, files and failure loop shared by the tests below. SetUp prepares an
// attachment and a parsed message, FullMessage and EntityMessage build a new message for each
// round, and Torture runs one operation against such messages and compares the outcome with a copy
// taken beforehand.
class CompositionTorture : public testing::Test {
protected:
    void SetUp() override {
        // The explicit length of 11 is needed because the data starts with a zero byte; built from
        // the bare literal, the string would be empty.
        attachmentPath_ = WriteTempFile("attachment.bin", std::string("\0\x01\xff bytes\r\n", 11));
        // The body holds a line of the writer's boundary, which rendering has to step over.
        parsedPath_ = WriteTempFile("parsed.eml", "From: a@x\r\nSubject: inner\r\n\r\nbody\r\n"
                                                  "--_____BodyPart_=_4242\r\n");
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which
        // then finds parsed_ as SetUp left it.
        ASSERT_EQ(EmlMsgLoad(&parsed_, parsedPath_.c_str()), 1);
    }
    void TearDown() override {
        EmlHandleDestroy(&parsed_);
        std::remove(attachmentPath_.c_str());
        std::remove(parsedPath_.c_str());
    }

    // A message with something in every list a body message can hold.
    EmlHandle* FullMessage() const {
        EmlHandle* handle = nullptr;
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value
        // and so cannot be used in a function that returns a handle.
        EXPECT_EQ(EmlMsgCreate(&handle), 1);
        EXPECT_EQ(EmlMsgAddAuthor(handle, &kJoe), 1);
        EXPECT_EQ(EmlMsgSetSender(handle, &kAnn), 1);
        EXPECT_EQ(EmlMsgAddReplyTo(handle, &kAnn), 1);
        EXPECT_EQ(EmlMsgAddRecipient(handle, &kJoe, RCPT_TO), 1);
        EXPECT_EQ(EmlMsgAddRecipient(handle, &kAnn, RCPT_CC), 1);
        EXPECT_EQ(EmlMsgAddRecipient(handle, &kAnn, RCPT_BCC), 1);
        EXPECT_EQ(EmlMsgAddReplyToGroup(handle, "Helpers", kTeam, 2, 1), 1);
        EXPECT_EQ(EmlMsgAddRecipientsGroup(handle, "Team", kTeam, 2, RCPT_TO, 0), 1);
        EXPECT_EQ(EmlMsgSetSubject(handle, "A subject"), 1);
        EXPECT_EQ(EmlMsgAddHeader(handle, "X-Mailer", "torture"), 1);
        // The accented letter is two bytes in UTF-8, which quoted-printable writes as =C3=A9, so
        // rendering this body has real encoding work to do.
        EXPECT_EQ(EmlMsgSetTextualBody(handle, "caf\xc3\xa9\r\n", FORMAT_PLAIN, nullptr, "utf-8",
                                       BODY_ENC_QUOTEDPRINTABLE),
                  1);
        EXPECT_EQ(EmlMsgAddAttachment(handle, attachmentPath_.c_str(), ATTACH_ENC_BASE64, nullptr,
                                      "bytes"),
                  1);
        // The message keeps its own copy, so parsed_ stays with the fixture and can be added to
        // many messages.
        EXPECT_EQ(EmlMsgAddEncapsulatedMessage(handle, parsed_), 1);
        return handle;
    }

    // A message made of MIME entities.
    EmlHandle* EntityMessage() const {
        // The caller owns the returned handle, as with FullMessage, and destroys it at the end of
        // its round.
        EmlHandle* handle = FullMessage();
        const EmlMimeEntityDescription entity = {"<b>hi</b>",       FORMAT_HTML, nullptr, "utf-8",
                                                 ENTITY_ENC_BASE64, "page.html", "a page"};
        EXPECT_EQ(EmlMsgAddMimeEntity(handle, &entity, 1), 1);
        // Index 0 is the entity added just above.
        EXPECT_EQ(EmlMsgAddMimeEntityHeader(handle, 0, "X-Part", "one"), 1);
        return handle;
    }

    // One row of a test's table. A null emptying means that a failed call must leave the compared
    // content just as it was; otherwise emptying is applied to the expected copy, never to the
    // message under test.
    struct Operation {
        const char* name;
        bool entities; // start from EntityMessage instead of FullMessage
        std::function<int32_t(EmlHandle*)> call;
        // What a failure leaves: the message before the call with the operation's emptying.
        std::function<void(ComposedMessage&)> emptying;
    };

    // Runs operation with every allocation in turn failing, then once untouched.
    void Torture(const Operation& operation) {
        SCOPED_TRACE(operation.name);
        const int64_t rounds = TortureAllocations([&](int64_t n) {
            // Built anew for each n, since a failed call may have emptied part of the message and
            // would spoil the next comparison.
            EmlHandle* handle = operation.entities ? EntityMessage() : FullMessage();
            // Copied before the allocator is armed: the snapshot shows the state before the call,
            // and its own allocations do not shift the count.
            ComposedMessage expected = Message(handle);
            const auto armed = CallFailing(n, [&] { return operation.call(handle); });
            if (armed.failed) {
                EXPECT_EQ(armed.result, EML_ERROR_ALLOC_MEMORY_FAILED);
                // The failure has to be recorded in the message as well as returned, and recording
                // it must work while memory is short.
                EXPECT_EQ(Message(handle).lastResult, EML_ERROR_ALLOC_MEMORY_FAILED);
                if (operation.emptying) operation.emptying(expected);
                ExpectSameContent(Message(handle), expected);
            } else {
                EXPECT_EQ(armed.result, 1);
                EXPECT_EQ(Message(handle).lastResult, 1);
            }
            EmlHandleDestroy(&handle);
            // False ends the loop: the operation finished without reaching its nth allocation.
            // With three allocations, rounds 1 to 3 fail and round 4 succeeds.
            return armed.failed;
        });
        EXPECT_GT(rounds, 0) << "the operation allocates nothing";
    }

    std::string attachmentPath_;
    std::string parsedPath_;
    // Shared by all rounds of a test and released in TearDown; operations only read it to make
    // copies.
    EmlHandle* parsed_ = nullptr;
};

// Used on the expected copy for operations that drop the textual body before they store anything.
void NoBody(ComposedMessage& m) {
    m.textualBody.reset();
}
// The same for operations that drop the MIME entities, which do not go together with a textual
// body, attachments or encapsulated messages.
void NoEntities(ComposedMessage& m) {
    m.mimeEntities.clear();
}

// Appending must be all or nothing: after a failure the list has its earlier items in the same
// order and no half-built new one.
TEST_F(CompositionTorture, AppendsKeepTheListAsItWas) {
    const EmlMimeEntityDescription entity = {
        "plain words", FORMAT_PLAIN, nullptr, nullptr, ENTITY_ENC_QUOTEDPRINTABLE,
        nullptr,       nullptr};
    const Operation operations[] = {
        {"author", false, [](EmlHandle* h) { return EmlMsgAddAuthor(h, &kJoe); }, nullptr},
        {"reply-to", false, [](EmlHandle* h) { return EmlMsgAddReplyTo(h, &kJoe); }, nullptr},
        {"to", false, [](EmlHandle* h) { return EmlMsgAddRecipient(h, &kJoe, RCPT_TO); }, nullptr},
        {"cc", false, [](EmlHandle* h) { return EmlMsgAddRecipient(h, &kJoe, RCPT_CC); }, nullptr},
        {"bcc", false, [](EmlHandle* h) { return EmlMsgAddRecipient(h, &kJoe, RCPT_BCC); },
         nullptr},
        {"reply-to group", false,
         [](EmlHandle* h) { return EmlMsgAddReplyToGroup(h, " Friends ", kTeam, 2, 1); }, nullptr},
        {"cc group", false,
         [](EmlHandle* h) { return EmlMsgAddRecipientsGroup(h, "Team", kTeam, 2, RCPT_CC, 1); },
         nullptr},
        {"header", false, [](EmlHandle* h) { return EmlMsgAddHeader(h, "X-Note", "a note"); },
         nullptr},
        {"attachment", false,
         [&](EmlHandle* h) {
             return EmlMsgAddAttachment(h, attachmentPath_.c_str(), ATTACH_ENC_QUOTEDPRINTABLE,
                                        "other name.bin", nullptr);
         },
         NoEntities},
        {"encapsulated message", false,
         [&](EmlHandle* h) { return EmlMsgAddEncapsulatedMessage(h, parsed_); }, NoEntities},
        {"mime entity", true, [&](EmlHandle* h) { return EmlMsgAddMimeEntity(h, &entity, 0); },
         [](ComposedMessage& m) {
             // An entity takes the place of these three, so they are gone even if the call fails.
             // The entity already in the message is not touched here, so it has to survive and the
             // new one must not appear.
             m.textualBody.reset();
             m.attachments.clear();
             m.encapsulatedMessages.clear();
         }},
        {"mime entity header", true,
         [](EmlHandle* h) { return EmlMsgAddMimeEntityHeader(h, 0, " X-Extra ", "two"); }, nullptr},
    };
    for (const auto& operation : operations)
        Torture(operation);
}

// Setters follow another rule than appends: the old value is dropped first, so a failure leaves
// neither the old nor the new one. A message with "A subject" ends up with no subject at all.
TEST_F(CompositionTorture, SettersLeaveTheOldValueAbsent) {
    const Operation operations[] = {
        {"sender", false, [](EmlHandle* h) { return EmlMsgSetSender(h, &kJoe); },
         [](ComposedMessage& m) { m.sender.reset(); }},
        {"subject", false,
         [](EmlHandle* h) {
             return EmlMsgSetSubject(h, "Another subject, long enough to allocate");
         },
         [](ComposedMessage& m) { m.subject.reset(); }},
        {"textual body", false,
         [](EmlHandle* h) {
             return EmlMsgSetTextualBody(h, "<p>a new body, long enough to allocate</p>",
                                         FORMAT_OTHER, "x-custom", "\"my set\"", BODY_ENC_AUTO);
         },
         [](ComposedMessage& m) {
             // Setting a body also clears the entities, so both steps are expected even though the
             // new text was not stored.
             NoBody(m);
             NoEntities(m);
         }},
    };
    for (const auto& operation : operations)
        Torture(operation);
}

TEST_F(CompositionTorture, CreateHandsOutNothingWhenItFails) {
    // Torture cannot be used here, as it needs an existing message to compare and to read
    // lastResult from. A failed creation has only the return value and the null handle to show.
    TortureAllocations([](int64_t n) {
        EmlHandle* handle = nullptr;
        const auto armed = CallFailing(n, [&] { return EmlMsgCreate(&handle); });
        if (armed.failed) {
            EXPECT_EQ(armed.result, EML_ERROR_ALLOC_MEMORY_FAILED);
            EXPECT_EQ(handle, nullptr);
        } else {
            EXPECT_EQ(armed.result, 1);
            EXPECT_NE(handle, nullptr);
        }
        EmlHandleDestroy(&handle);
        return armed.failed;
    });
}

// Fixes the time, the number source and the host name, so each round renders under the same
// conditions. The constant 42 also makes the boundary predictable, which lets SetUp put a line
// equal to it into the parsed message.
WriterClock FixedClock() {
    DateTimeValue now{2004, 1, 5, 1, 9, 7, 3, 45, '+', 2, 0};
    // The time is captured by value, because the returned clock is used after this function's
    // local is gone.
    return WriterClock{[now] { return now; }, [] { return 42u; },
                       [] { return std::optional<std::string>("mail.example.com"); }};
}

TEST_F(CompositionTorture, RenderingFailsWholeAndChangesNothing) {
    const WriterClock clock = FixedClock();
    // Two modes, each with and without entities, make four separate failure loops.
    for (const RenderMode mode : {RenderMode::Sending, RenderMode::Saving}) {
        for (const bool entities : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "saving " << (mode == RenderMode::Saving) << ", entities " << entities);
            // Receives the text of the round in which nothing failed, and stays empty if no round
            // gets that far.
            std::string untouched;
            TortureAllocations([&](int64_t n) {
                EmlHandle* handle = entities ? EntityMessage() : FullMessage();
                ComposedMessage& message = Message(handle);
                // The writer drops the fields it replaces from the entities on every run.
                for (auto& entity : message.mimeEntities)
                    entity.headerFields.push_back({"Content-Type", "text/x-old"});
                // Taken after the extra Content-Type fields went in, so both messages start out
                // equal.
                ComposedMessage expected = message;
                const auto armed = CallFailing(n, [&] { return Render(message, mode, clock); });
                if (armed.failed) {
                    EXPECT_EQ(armed.result, EML_ERROR_ALLOC_MEMORY_FAILED);
                    EXPECT_EQ(message.lastResult, EML_ERROR_ALLOC_MEMORY_FAILED);
                    // No partial text may remain, or a later step could take it for a finished
                    // rendering.
                    EXPECT_FALSE(message.renderedText.has_value());
                    // Depending on where the failure struck, the writer has or has not yet removed
                    // these fields. Taking them out of both messages makes the comparison
                    // independent of that point, while the other fields, such as X-Part, must
                    // still match.
                    for (auto& entity : message.mimeEntities)
                        std::erase_if(entity.headerFields,
                                      [](const auto& f) { return f.name == "Content-Type"; });
                    for (auto& entity : expected.mimeEntities)
                        std::erase_if(entity.headerFields,
                                      [](const auto& f) { return f.name == "Content-Type"; });
                    ExpectSameContent(message, expected);
                } else {
                    EXPECT_EQ(armed.result, 1);
                    untouched = message.renderedText.value_or("");
                }
                EmlHandleDestroy(&handle);
                return armed.failed;
            });
            // Confirms that the loop ended in a complete rendering and not merely in failures.
            EXPECT_NE(untouched.find("Subject: A subject\r\n"), std::string::npos);
        }
    }
}

TEST_F(CompositionTorture, SavingFailsWithMinusOne) {
    const std::string path = TempPath("saved.eml");
    TortureAllocations([&](int64_t n) {
        EmlHandle* handle = FullMessage();
        // Written again for each round, so the check below starts from known contents whatever the
        // previous round did to the file.
        std::ofstream(path, std::ios::binary) << "the old file";
        const auto armed = CallFailing(n, [&] { return EmlMsgSave(handle, path.c_str(), 1); });
        if (armed.failed) {
            EXPECT_EQ(armed.result, EML_ERROR_ALLOC_MEMORY_FAILED);
            // This holds only if saving does not truncate the target while an allocation can still
            // fail, so work that needs memory has to come before the old file is given up.
            EXPECT_EQ(ReadFile(path), "the old file"); // untouched, not truncated
        } else {
            EXPECT_EQ(armed.result, 1);
        }
        EmlHandleDestroy(&handle);
        return armed.failed;
    });
    // The last round saved successfully, so a file is left at this path, and TearDown does not
    // know of it.
    std::remove(path.c_str());
}

} // namespace
} // namespace velm::alloc_failure
