// Walking a parsed message the way the automation layer does: every MIME entity of a nested
// multipart by index, and every header field by name and occurrence. Each walk should grow
// linearly with the number of parts or fields.
#include <velm/mail_reading.h>
#include <velm/message_file.h>
#include <velm/query.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Writes text to a temporary file and loads it; the file is removed at once.
EmlHandle* LoadText(const std::string& text) {
    char path[] = "/tmp/velm-query-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return nullptr;
    close(fd);
    std::ofstream(path, std::ios::binary) << text;
    EmlHandle* message = nullptr;
    EmlMsgLoad(&message, path);
    std::remove(path);
    return message;
}

// A multipart/mixed message whose one part is a multipart/mixed of parts text parts.
std::string NestedMultipart(int64_t parts) {
    std::string text = "Content-Type: multipart/mixed; boundary=outer\r\n\r\n--outer\r\n"
                       "Content-Type: multipart/mixed; boundary=inner\r\n\r\n";
    for (int64_t i = 0; i < parts; ++i) {
        text += "--inner\r\nContent-Type: text/plain\r\nX-Part: " + std::to_string(i) +
                "\r\n\r\npart\r\n";
    }
    return text + "--inner--\r\n--outer--\r\n";
}

// A message with fields Received header fields (and a Subject) wrapped as a message/rfc822
// part, so that the walk reads the header of a handed-out entity.
std::string ManyFields(int64_t fields) {
    std::string inner;
    for (int64_t i = 0; i < fields; ++i)
        inner += "Received: from " + std::to_string(i) + "\r\n";
    inner += "Subject: x\r\n\r\nbody\r\n";
    return "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
           "Content-Type: application/octet-stream\r\n\r\n--b\r\n" +
           inner + "--b--\r\n";
}

void WalkNestedEntities(benchmark::State& state) {
    EmlHandle* message = LoadText(NestedMultipart(state.range(0)));
    for (auto _ : state) {
        EmlHandle* outer = nullptr;
        EmlMsgGetEntity(message, &outer, 0);
        int32_t count = 0;
        EmlMsgGetEntityCount(outer, &count);
        for (int32_t i = 0; i < count; ++i) {
            EmlHandle* part = nullptr;
            EmlMsgGetEntity(outer, &part, i);
            EmlHandleDestroy(&part);
        }
        EmlHandleDestroy(&outer);
        benchmark::DoNotOptimize(count);
    }
    state.SetComplexityN(state.range(0));
    EmlHandleDestroy(&message);
}
BENCHMARK(WalkNestedEntities)->RangeMultiplier(4)->Range(1 << 8, 1 << 14)->Complexity();

// Reads every field (index i, occurrence n) of an entity's header, sizes only.
void WalkEntityHeaderFields(benchmark::State& state) {
    EmlHandle* message = LoadText(ManyFields(state.range(0)));
    for (auto _ : state) {
        EmlHandle* part = nullptr;
        EmlMsgGetEntity(message, &part, 1);
        int32_t names = 0;
        EmlMsgGetHeaderFieldCount(part, &names);
        int32_t read = 0;
        for (int32_t i = 0; i < names; ++i) {
            for (int32_t n = 0;; ++n) {
                int32_t nameSize = 0;
                int32_t bodySize = 0;
                EmlMsgGetHeaderField(part, i, nullptr, &nameSize, nullptr, &bodySize, n);
                if (bodySize == 1) break;
                ++read;
            }
        }
        EmlHandleDestroy(&part);
        benchmark::DoNotOptimize(read);
    }
    state.SetComplexityN(state.range(0));
    EmlHandleDestroy(&message);
}
BENCHMARK(WalkEntityHeaderFields)->RangeMultiplier(4)->Range(1 << 8, 1 << 14)->Complexity();

// Reading real mail: each grows linearly with the number of words, pieces or bad bytes.

// A subject of words encoded words, charsets alternating (no two adjacent words convert
// together) and some words malformed (left as text).
void DecodeManyEncodedWords(benchmark::State& state) {
    std::string subject;
    for (int64_t i = 0; i < state.range(0); ++i)
        subject += i % 3 == 0   ? "=?iso-8859-1?Q?caf=E9?= "
                   : i % 3 == 1 ? "=?utf-8?B?SGk=?= "
                                : "=?x?Q?a ";
    for (auto _ : state) {
        int32_t size = 0;
        EmlHeaderDecodeText(subject.c_str(), nullptr, &size);
        benchmark::DoNotOptimize(size);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(DecodeManyEncodedWords)->RangeMultiplier(4)->Range(1 << 8, 1 << 14)->Complexity();

// An attachment whose file name comes in pieces continuation pieces (RFC 2231), listed last
// piece first, every other one percent-encoded.
void FileNameInManyPieces(benchmark::State& state) {
    std::string type = "Content-Type: application/octet-stream";
    for (int64_t i = state.range(0) - 1; i >= 0; --i) {
        const std::string n = std::to_string(i);
        type += i % 2 == 0 ? ";\r\n name*" + n + "*=" + (i == 0 ? "utf-8''" : "") + "%C3%A9"
                           : ";\r\n name*" + n + "=\"x\"";
    }
    EmlHandle* message = LoadText("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n" +
                                  type + "\r\n\r\nbody\r\n--b--\r\n");
    EmlHandle* part = nullptr;
    EmlMsgGetEntity(message, &part, 0);
    int32_t size = 0;
    for (auto _ : state) {
        EmlEntityGetFileName(part, nullptr, &size);
        benchmark::DoNotOptimize(size);
    }
    // Every piece read: "é" (two bytes) from each encoded one, "x" from each other one.
    if (size != 3 * state.range(0) / 2 + 1) state.SkipWithError("pieces lost");
    state.SetComplexityN(state.range(0));
    EmlHandleDestroy(&part);
    EmlHandleDestroy(&message);
}
BENCHMARK(FileNameInManyPieces)->RangeMultiplier(4)->Range(1 << 8, 1 << 16)->Complexity();

// A text body of bytes bytes under a charset that refuses every other one: each refused byte
// is replaced and the conversion goes on after it.
void ConvertTextWithManyBadBytes(benchmark::State& state) {
    std::string body;
    for (int64_t i = 0; i < state.range(0); ++i)
        body += i % 2 == 0 ? 'a' : '\xFF';
    EmlHandle* message =
        LoadText("Content-Type: text/plain; charset=shift_jis\r\n\r\n" + body + "\r\n");
    for (auto _ : state) {
        int32_t size = 0;
        EmlMsgGetBestText(message, nullptr, &size, 0, nullptr);
        benchmark::DoNotOptimize(size);
    }
    state.SetComplexityN(state.range(0));
    EmlHandleDestroy(&message);
}
BENCHMARK(ConvertTextWithManyBadBytes)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

// The best text of alternatives nested depth deep (the deepest the choice looks), each level
// an empty text/plain and then the next level; at the bottom a base64 text of 1 MiB. The
// choice should read that text once, however deep it lies.
void BestTextOfNestedAlternatives(benchmark::State& state) {
    std::string text = "Content-Type: multipart/alternative; boundary=b0\r\n\r\n";
    for (int64_t level = 0; level < state.range(0); ++level) {
        const std::string boundary = "b" + std::to_string(level);
        text += "--" + boundary + "\r\nContent-Type: text/plain\r\n\r\n\r\n--" + boundary + "\r\n";
        if (level + 1 < state.range(0)) {
            text += "Content-Type: multipart/alternative; boundary=b" + std::to_string(level + 1) +
                    "\r\n\r\n";
        }
    }
    text += "Content-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    for (int line = 0; line < (1 << 20) / 57; ++line)
        text += "PGh0bWw+PGJvZHk+SGVsbG8gd29ybGQsIGhlbGxvIHdvcmxkLCBoZWxsbyB3b3JsZCE8L2JvZHk+\r\n";
    for (int64_t level = state.range(0) - 1; level >= 0; --level)
        text += "--b" + std::to_string(level) + "--\r\n";
    EmlHandle* message = LoadText(text);
    int32_t size = 0;
    for (auto _ : state) {
        EmlHandle* body = nullptr;
        EmlMsgGetBestTextBody(message, &body, 0, nullptr);
        size += body != nullptr;
        EmlHandleDestroy(&body);
    }
    if (size == 0) state.SkipWithError("no text found");
    state.SetComplexityN(state.range(0));
    EmlHandleDestroy(&message);
}
BENCHMARK(BestTextOfNestedAlternatives)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(30)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
