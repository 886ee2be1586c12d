// Parsing time of large messages: an address field with many mailboxes, a multipart body
// with many parts, many nested multiparts walked through handles, a large attachment loaded from a
// file, and writing a message back; and the walk of an address field with many groups. Each size
// series also reports the fitted complexity, which must stay linear.
#include "handle.h"
#include "message_file.h"
#include "message_parser.h"
#include "parsed_message.h"

#include <velm/query.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string ManyMailboxes(int64_t count) {
    std::string text = "From: a@x\r\nTo: ";
    for (int64_t i = 0; i < count; ++i) {
        if (i > 0) text += ",\r\n ";
        text += "\"User " + std::to_string(i) + "\" <user" + std::to_string(i) + "@example.org>";
    }
    text += "\r\nSubject: many\r\n\r\nbody\r\n";
    return text;
}

std::string ManyParts(int64_t count) {
    std::string text =
        "From: a@x\r\nContent-Type: multipart/mixed; boundary=\"=_b\"\r\n\r\npre\r\n";
    for (int64_t i = 0; i < count; ++i) {
        text += "--=_b\r\nContent-Type: ";
        text += i % 2 ? "application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                        "AAECAwQFBgcICQoLDA0ODw==\r\n"
                      : "text/plain\r\n\r\nPart " + std::to_string(i) + "\r\n";
    }
    text += "--=_b--\r\n";
    return text;
}

void Analyze(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        velm::ParsedMessage message;
        velm::SetRawText(message.node, std::string_view(text));
        velm::AnalyzeMessage(message, true);
        benchmark::DoNotOptimize(message.entities.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.SetComplexityN(state.range(0));
}

void BM_MailboxesInTo(benchmark::State& state) {
    const std::string text = ManyMailboxes(state.range(0));
    Analyze(state, text);
    velm::ParsedMessage message;
    velm::SetRawText(message.node, std::string_view(text));
    velm::AnalyzeMessage(message, true);
    if (message.AddressFieldOf(4)->mailboxes.size() != static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("wrong mailbox count");
}
BENCHMARK(BM_MailboxesInTo)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_MultipartParts(benchmark::State& state) {
    const std::string text = ManyParts(state.range(0));
    Analyze(state, text);
}
BENCHMARK(BM_MultipartParts)
    ->Arg(200)
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_SerializeParts(benchmark::State& state) {
    velm::ParsedMessage message;
    velm::SetRawText(message.node, ManyParts(state.range(0)));
    velm::AnalyzeMessage(message, true);
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string text = velm::SerializeMessage(message);
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SerializeParts)
    ->Arg(2000)
    ->Arg(20000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// A boundary that holds CR LF "--" (through an escaped line break in its quoted value) and a
// body made of near-delimiter lines: every line starts a long partial match.
void BM_SelfOverlappingBoundary(benchmark::State& state) {
    std::string boundary = "x";
    std::string lines;
    for (int64_t i = 0; i < state.range(0); ++i) {
        boundary += "\r\\\n--x";
        lines += "\r\n--x";
    }
    const std::string text = "Content-Type: multipart/mixed; boundary=\"" + boundary +
                             "y\"\r\n\r\npre" + lines + lines + "\r\n";
    Analyze(state, text);
}
BENCHMARK(BM_SelfOverlappingBoundary)
    ->Arg(2000)
    ->Arg(20000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// Each level a multipart/mixed whose one part is the next level (bench/nested_message.py
// writes the same message to a file), parsed and then walked down through entity handles the
// way velm dump walks it: every handle held until the walk is back out. Parsing and the walk
// must both grow linearly with the depth.
std::string NestedMultiparts(int64_t depth) {
    std::string text = "From: a@example.org\r\nSubject: nested\r\n";
    std::vector<std::string> closes;
    for (int64_t level = 0; level < depth; ++level) {
        const std::string boundary = "=_level" + std::to_string(level);
        text += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" +
                boundary + "\r\n";
        closes.push_back("\r\n--" + boundary + "--\r\n");
    }
    text += "Content-Type: text/plain\r\n\r\nleaf";
    for (auto close = closes.rbegin(); close != closes.rend(); ++close)
        text += *close;
    return text;
}

void BM_NestedMultipartsWalked(benchmark::State& state) {
    const std::string text = NestedMultiparts(state.range(0));
    std::vector<EmlHandle*> path; // the message, then each entity down to the deepest
    std::size_t depth = 0;
    for (auto _ : state) {
        auto parsed = std::make_unique<velm::ParsedMessage>();
        velm::SetRawText(parsed->node, std::string_view(text));
        velm::AnalyzeMessage(*parsed, true);
        path.assign(1, velm::NewHandle(std::move(parsed)));
        int32_t count = 0;
        for (EmlHandle* entity = nullptr;
             EmlMsgGetEntityCount(path.back(), &count) == EML_SUCCESS && count == 1 &&
             EmlMsgGetEntity(path.back(), &entity, 0) == EML_SUCCESS;)
            path.push_back(entity);
        depth = path.size() - 1;
        for (std::size_t i = path.size(); i > 0; --i)
            EmlHandleDestroy(&path[i - 1]);
    }
    if (depth != static_cast<std::size_t>(state.range(0))) state.SkipWithError("wrong depth");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_NestedMultipartsWalked)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// A To field of many groups of two members, listed with groups the way a caller walks it: the
// count, then every mailbox by index (each handed out and freed). The walk must grow linearly
// with the number of groups.
void BM_MailboxesInGroups(benchmark::State& state) {
    std::string text = "From: a@x\r\nTo: ";
    for (int64_t i = 0; i < state.range(0); ++i) {
        const std::string n = std::to_string(i);
        text += (i > 0 ? ",\r\n " : "") + ("Team " + n + ": a" + n + "@example.org, b" + n) +
                "@example.org;";
    }
    text += "\r\n\r\nbody\r\n";
    auto parsed = std::make_unique<velm::ParsedMessage>();
    velm::SetRawText(parsed->node, std::string_view(text));
    velm::AnalyzeMessage(*parsed, true);
    EmlHandle* message = velm::NewHandle(std::move(parsed));
    int32_t count = 0;
    for (auto _ : state) {
        EmlMsgGetMailboxCount(message, EML_ADDRESS_TO, 1, &count);
        for (int32_t i = 0; i < count; ++i) {
            EmlMailboxPair* pair = nullptr;
            EmlMsgGetMailbox(message, EML_ADDRESS_TO, 1, i, &pair);
            EmlMsgFreeMailboxes(&pair, 1);
        }
    }
    if (count != 2 * state.range(0)) state.SkipWithError("wrong mailbox count");
    EmlHandleDestroy(&message);
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MailboxesInGroups)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(160000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// A message with one 50 MB base64 attachment, loaded from a file.
void BM_LoadLargeAttachment(benchmark::State& state) {
    const std::string path = "/tmp/velm_parse_bench_" + std::to_string(::getpid()) + ".eml";
    {
        std::ofstream out(path, std::ios::binary);
        out << "From: a@x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
               "Content-Type: text/plain\r\n\r\nsee attachment\r\n--b\r\n"
               "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: "
               "base64\r\n\r\n";
        const std::string line(76, 'A');
        for (int i = 0; i < 50 * 1024 * 1024 / 78; ++i)
            out << line << "\r\n";
        out << "--b--\r\n";
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        velm::ParsedMessage message;
        if (velm::LoadFromFile(message, path.c_str()) != 1) state.SkipWithError("load failed");
        bytes += static_cast<int64_t>(message.entities.back().Body().value_or("").size());
    }
    state.SetBytesProcessed(bytes);
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadLargeAttachment)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
