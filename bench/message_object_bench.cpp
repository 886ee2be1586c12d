// Loading a message into a VELMMessage, which builds its whole read-only tree at once, beside
// the engine's own walk of the same message (the queries velm dump makes). Both should grow
// linearly with the number of mailboxes in To, of parts, and of nesting levels.
#include "message.h"

#include <velm/com.h>
#include <velm/message_file.h>
#include <velm/query.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A message file that lives as long as the benchmark.
class MessageFile {
public:
    // mkstemp fills in the X's with a unique name and creates the file, so parallel runs do not
    // share one. Its descriptor is closed at once because the text goes in through a stream opened
    // on the same path, in binary mode so that the CR LF pairs stay as they are.
    explicit MessageFile(const std::string& text) {
        char path[] = "/tmp/velm-message-bench-XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0) close(fd);
        path_ = path;
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~MessageFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string ManyRecipients(int64_t count) {
    std::string text = "From: a@example.com\r\nTo: ";
    for (int64_t i = 0; i < count; ++i)
        text += (i ? ",\r\n r" : "r") + std::to_string(i) + "@example.com";
    return text + "\r\nSubject: many\r\n\r\nbody\r\n";
}

// Each part gets its own file name, f0, f1 and so on. A count of 0 leaves only the closing
// delimiter.
std::string ManyParts(int64_t count) {
    std::string text = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (int64_t i = 0; i < count; ++i)
        text += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: "
                "attachment; filename=f" +
                std::to_string(i) + "\r\n\r\ndata\r\n";
    return text + "--b--\r\n";
}

// The blank line after each header makes the rest of the text that level's body, which is itself a
// message. A depth of 2 gives three subjects: 0, 1 and bottom.
std::string DeepMessages(int64_t depth) {
    std::string text;
    for (int64_t i = 0; i < depth; ++i)
        text += "Subject: " + std::to_string(i) + "\r\nContent-Type: message/rfc822\r\n\r\n";
    return text + "Subject: bottom\r\n\r\nend\r\n";
}

void LoadIntoMessageObject(benchmark::State& state, std::string (*make)(int64_t)) {
    const MessageFile file(make(state.range(0)));
    // Widening char by char is enough here because the path is plain ASCII.
    const std::u16string wide(file.path().begin(), file.path().end());
    BSTR path = SysAllocString(wide.c_str());
    for (auto _ : state) {
        velm::automation::Message* message = nullptr;
        velm::automation::Message::CreateObject(&message);
        SHORT rc = 0;
        message->LoadMessage(path, &rc);
        // SkipWithError only marks the run as failed and does not leave the function, so the
        // Release below still happens.
        if (rc != 1) state.SkipWithError("the message did not load");
        // Released inside the loop, so the cost of letting the object go is part of the measured
        // time.
        message->Release();
    }
    SysFreeString(path);
    state.SetComplexityN(state.range(0));
}

// What velm dump reads of the same message: every mailbox, field and entity by index.
void WalkWithTheEngine(benchmark::State& state, std::string (*make)(int64_t)) {
    const MessageFile file(make(state.range(0)));
    for (auto _ : state) {
        EmlHandle* message = nullptr;
        EmlMsgLoad(&message, file.path().c_str());
        int64_t read = 0;
        // Each pass reads one message and then steps into its first encapsulated one. The loop
        // ends when inner stays null.
        for (EmlHandle* level = message; level;) {
            int32_t count = 0;
            EmlMsgGetMailboxCount(level, EML_ADDRESS_TO, 1, &count);
            for (int32_t i = 0; i < count; ++i) {
                EmlMailboxPair* pair = nullptr;
                EmlMsgGetMailbox(level, EML_ADDRESS_TO, 1, i, &pair);
                EmlMsgFreeMailboxes(&pair, 1);
                ++read;
            }
            EmlMsgGetAttachmentCount(level, &count);
            for (int32_t i = 0; i < count; ++i) {
                EmlHandle* entity = nullptr;
                EmlMsgGetAttachment(level, &entity, i);
                int32_t fields = 0;
                EmlMsgGetHeaderFieldCount(entity, &fields);
                read += fields;
                EmlHandleDestroy(&entity);
            }
            // The inner handle is taken before the outer one is destroyed and used after it, so
            // this walk relies on an inner handle outliving the handle it came from. Only one
            // level is held between passes.
            EmlHandle* inner = nullptr;
            EmlMsgGetEncapsulatedCount(level, &count);
            if (count > 0) EmlMsgGetEncapsulatedMessage(level, &inner, 0);
            EmlHandleDestroy(&level);
            level = inner;
        }
        // Keeps the compiler from dropping the sum, which nothing else uses.
        benchmark::DoNotOptimize(read);
    }
    state.SetComplexityN(state.range(0));
}

// The sizes are 100, 1000, 10000 and 100000. Each input shape is registered for both functions
// with the same range, so their times can be compared size by size.
BENCHMARK_CAPTURE(LoadIntoMessageObject, recipients, ManyRecipients)
    ->RangeMultiplier(10)
    ->Range(100, 100000)
    ->Complexity();
BENCHMARK_CAPTURE(WalkWithTheEngine, recipients, ManyRecipients)
    ->RangeMultiplier(10)
    ->Range(100, 100000)
    ->Complexity();
BENCHMARK_CAPTURE(LoadIntoMessageObject, parts, ManyParts)
    ->RangeMultiplier(10)
    ->Range(20, 20000)
    ->Complexity();
BENCHMARK_CAPTURE(WalkWithTheEngine, parts, ManyParts)
    ->RangeMultiplier(10)
    ->Range(20, 20000)
    ->Complexity();
BENCHMARK_CAPTURE(LoadIntoMessageObject, nesting, DeepMessages)
    ->RangeMultiplier(10)
    ->Range(100, 100000)
    ->Complexity();
BENCHMARK_CAPTURE(WalkWithTheEngine, nesting, DeepMessages)
    ->RangeMultiplier(10)
    ->Range(100, 100000)
    ->Complexity();

} // namespace

// COM is initialized before the first benchmark creates an object and released after the last one
// has run.
int main(int argc, char** argv) {
    CoInitialize(nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CoUninitialize();
}
