// Throughput of the base64 and quoted-printable codecs beside well-known implementations
// (OpenSSL, GMime, libetpan) and memcpy of the same bytes, on the same inputs in one run.
// Prints Google Benchmark's usual lines, then one table row per operation and input: our
// throughput and its ratio to each peer (above 1 means we are faster) and to memcpy.
#include "base64.h"
#include "large_buffer.h"
#include "quoted_printable.h"

#include <benchmark/benchmark.h>
#include <gmime/gmime-encodings.h>
#include <libetpan/libetpan.h>
#include <openssl/evp.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds a fixed set of inputs, has each codec run over the same bytes, and turns the measured
// times into the comparison table. MakeRows makes the inputs and lists the codecs for each;
// CheckPeersDecodeOurOutput then runs the decoders once, outside the timing. main registers one
// benchmark for each pair of row and codec and notes in gBenchmarkCell which table cell it fills.
// During the run TableReporter puts the times into gSeconds, which PrintTable reads, so
// registration, run and printing must keep that order. The rows must outlive the run, because the
// benchmarks hold pointers to their inputs.
constexpr std::size_t kMiB = 1024 * 1024;

// Every implementation takes the operation's input, makes a new output buffer and returns
// the output's length.
using Codec = std::function<std::size_t(const std::string&)>;

// The peers (and memcpy) write into a new buffer on huge pages when large, as our codecs'
// outputs are, so that the rows compare the coding rather than page faults; unlike ours it
// is not zero-filled first.
std::unique_ptr<unsigned char[]> NewBuffer(std::size_t n) {
    // Plain new[] leaves the bytes unwritten, so the advice below reaches the kernel before the
    // codec first touches the pages.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[n]);
    if (n >= velm::kHugePageTextMin) {
        constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
        const auto begin = reinterpret_cast<std::uintptr_t>(buffer.get());
        // Only whole 2 MiB pages inside the buffer are advised: the start is rounded up and the
        // end down. A buffer of 8 MiB starting at address 3 MiB gives 4 to 10 MiB. When no whole
        // page fits, last is not above first and the call is skipped. The advice is a hint, so its
        // result does not matter.
        const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t last = (begin + n) & ~(kHugePage - 1);
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    return buffer;
}

const auto* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The same seed gives the same bytes in each run, which keeps results comparable. Only whole
// 8-byte words are filled: with n = 20, bytes 16 to 19 stay zero. The sizes used here are
// multiples of 8.
std::string RandomBytes(std::size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const uint64_t v = rng();
        std::memcpy(&bytes[i], &v, 8);
    }
    return bytes;
}

// Mail-like prose: words, punctuation, a few 8-bit letters, lines of at most 72 characters
// ended by CR LF, paragraphs separated by empty lines.
std::string TypicalText(std::size_t n, uint64_t seed) {
    static const char* const kWords[] = {
        "the",      "of",       "and",     "to",        "in",
        "a",        "is",       "that",    "for",       "it",
        "as",       "was",      "with",    "be",        "by",
        "on",       "not",      "he",      "this",      "are",
        "or",       "message",  "server",  "attached",  "meeting",
        "report",   "tomorrow", "please",  "thanks",    "regards",
        "schedule", "question", "number",  "address",   "café",
        "über",     "naïve",    "2024",    "10:30",     "e-mail",
        "re-send",  "50%",      "(draft)", "\"final\"", "user@example.com",
        "#42",      "$100",     "a+b=c"};
    std::mt19937_64 rng(seed);
    std::string text;
    // The loop may pass n by its last line break, word and punctuation; the extra 128 bytes take
    // that without a reallocation.
    text.reserve(n + 128);
    std::size_t column = 0;
    bool sentenceStart = true;
    while (text.size() < n) {
        std::string word = kWords[rng() % std::size(kWords)];
        // Only ASCII letters are raised; a word that starts with a multi-byte letter, such as
        // "über", keeps its first byte and so stays valid UTF-8.
        if (sentenceStart && word[0] >= 'a' && word[0] <= 'z') word[0] -= 32;
        // About one word in twelve ends a sentence; the flag carries over so that the next word
        // gets the capital.
        sentenceStart = rng() % 12 == 0;
        if (sentenceStart)
            word += rng() % 4 == 0 ? "?" : ".";
        else if (rng() % 15 == 0)
            word += ",";
        // The 1 is the space before the word, and the length is in bytes. At column 66 a word of 5
        // bytes gives 72 and stays on the line; one of 6 gives 73 and moves to the next.
        if (column + 1 + word.size() > 72) {
            text += rng() % 8 == 0 ? "\r\n\r\n" : "\r\n";
            column = 0;
        } else if (column > 0) {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
    }
    // Cuts the overshoot to exactly n bytes, so the text may end inside a word, a line break or a
    // multi-byte letter.
    text.resize(n);
    return text;
}

// --- Peers -----------------------------------------------------------------------------

std::size_t OpensslEncode(const std::string& in) {
    // OpenSSL writes each 48 input bytes as 64 characters and a newline, 65 in all, so 66 a line
    // is enough; the two extra lines cover a partial last line and the closing NUL.
    auto out = NewBuffer((in.size() / 48 + 2) * 66);
    EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
    EVP_EncodeInit(ctx);
    int len = 0;
    EVP_EncodeUpdate(ctx, out.get(), &len, Bytes(in), static_cast<int>(in.size()));
    int total = len;
    // Update holds back an incomplete line; Final writes it after what is already there, and both
    // lengths make up the result.
    EVP_EncodeFinal(ctx, out.get() + total, &len);
    EVP_ENCODE_CTX_free(ctx);
    return static_cast<std::size_t>(total + len);
}

// The one-shot call writes a single line without breaks, so it does less work than the streaming
// encoder and has its own column. Each started group of 3 bytes gives 4 characters: 4 bytes give
// 8, plus one byte for the NUL that the returned length leaves out.
std::size_t OpensslEncodeBlock(const std::string& in) {
    auto out = NewBuffer((in.size() + 2) / 3 * 4 + 1);
    return static_cast<std::size_t>(
        EVP_EncodeBlock(out.get(), Bytes(in), static_cast<int>(in.size())));
}

std::size_t OpensslDecode(const std::string& in) {
    auto out = NewBuffer(in.size() / 4 * 3 + 80);
    EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
    EVP_DecodeInit(ctx);
    int len = 0;
    EVP_DecodeUpdate(ctx, out.get(), &len, Bytes(in), static_cast<int>(in.size()));
    int total = len;
    EVP_DecodeFinal(ctx, out.get() + total, &len);
    EVP_ENCODE_CTX_free(ctx);
    return static_cast<std::size_t>(total + len);
}

// The state must be set up first, because the output bound depends on the encoding and direction
// it holds. The flush call takes the whole input at once and also writes what would otherwise wait
// for more input.
std::size_t Gmime(const std::string& in, GMimeContentEncoding encoding, bool encode) {
    GMimeEncoding state;
    if (encode)
        g_mime_encoding_init_encode(&state, encoding);
    else
        g_mime_encoding_init_decode(&state, encoding);
    auto out = NewBuffer(g_mime_encoding_outlen(&state, in.size()));
    return g_mime_encoding_flush(&state, in.data(), in.size(), reinterpret_cast<char*>(out.get()));
}

struct Sink {
    unsigned char* next;
};

// Appends to the buffer by moving next forward, without a bounds check: the caller must make the
// buffer large enough for the whole output.
int SinkWrite(void* data, const char* bytes, std::size_t n) {
    auto* sink = static_cast<Sink*>(data);
    std::memcpy(sink->next, bytes, n);
    sink->next += n;
    return static_cast<int>(n) + 1; // libetpan's writers take 0 for a failed write
}

std::size_t EtpanEncodeBase64(const std::string& in) {
    // 54 input bytes code to 72 characters, so 80 leaves room for the line ends; the two extra
    // units cover the remainder.
    auto out = NewBuffer((in.size() / 54 + 2) * 80);
    Sink sink{out.get()};
    int column = 0;
    mailmime_base64_write_driver(SinkWrite, &sink, &column, in.data(), in.size());
    return static_cast<std::size_t>(sink.next - out.get());
}

std::size_t EtpanEncodeQp(const std::string& in, bool text) {
    auto out = NewBuffer(in.size() * 3 + in.size() / 20 + 80);
    Sink sink{out.get()};
    int column = 0;
    mailmime_quoted_printable_write_driver(SinkWrite, &sink, &column, text ? 1 : 0, in.data(),
                                           in.size());
    return static_cast<std::size_t>(sink.next - out.get());
}

// Unlike the other peers, libetpan allocates the output itself, so NewBuffer is not used and the
// result must be given back with mmap_string_unref. The last argument of the quoted-printable
// call, 0, selects body rather than header rules.
std::size_t EtpanDecode(const std::string& in, bool base64) {
    std::size_t index = 0, length = 0;
    char* result = nullptr;
    if (base64)
        mailmime_base64_body_parse(in.data(), in.size(), &index, &result, &length);
    else
        mailmime_quoted_printable_body_parse(in.data(), in.size(), &index, &result, &length, 0);
    if (result != nullptr) mmap_string_unref(result);
    return length;
}

std::size_t Memcpy(const std::string& in) {
    auto out = NewBuffer(in.size());
    std::memcpy(out.get(), in.data(), in.size());
    // Nothing reads the copy, so without this the compiler could drop the memcpy and the row would
    // time only the allocation.
    benchmark::DoNotOptimize(out.get());
    return in.size();
}

// --- Rows ------------------------------------------------------------------------------

struct Row {
    std::string name;
    std::string input;
    std::vector<std::pair<std::string, Codec>> codecs; // ours first, memcpy last
};

// These names must match the codec names in MakeRows. A codec with another name would still be
// timed but would get no column; "velm" is left out because it has the throughput column.
const std::vector<std::string> kColumns = {"openssl", "openssl-block", "gmime", "etpan", "memcpy"};

std::vector<Row> MakeRows() {
    using velm::QpMode;
    std::vector<Row> rows;
    for (const std::size_t size : {1 * kMiB, 64 * kMiB}) {
        const std::string label = std::to_string(size / kMiB) + " MiB";
        const std::string random = RandomBytes(size, 1);
        const std::string text = TypicalText(size, 2);
        rows.push_back(
            {"base64 encode, random " + label,
             random,
             {{"velm", [](auto& in) { return velm::EncodeBase64(in).size(); }},
              {"openssl", OpensslEncode},
              {"openssl-block", OpensslEncodeBlock},
              {"gmime", [](auto& in) { return Gmime(in, GMIME_CONTENT_ENCODING_BASE64, true); }},
              {"etpan", EtpanEncodeBase64}}});
        // For decode rows the input is our encoded text, so their MB/s count encoded bytes, not
        // the decoded ones.
        rows.push_back(
            {"base64 decode, random " + label,
             velm::EncodeBase64(random),
             {{"velm", [](auto& in) { return velm::DecodeBase64(in).size(); }},
              {"openssl", OpensslDecode},
              {"gmime", [](auto& in) { return Gmime(in, GMIME_CONTENT_ENCODING_BASE64, false); }},
              {"etpan", [](auto& in) { return EtpanDecode(in, true); }}}});
        rows.push_back(
            {"qp encode text mode, text " + label,
             text,
             {{"velm",
               [](auto& in) { return velm::EncodeQuotedPrintable(in, QpMode::Text).size(); }},
              {"gmime",
               [](auto& in) { return Gmime(in, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, true); }},
              {"etpan", [](auto& in) { return EtpanEncodeQp(in, true); }}}});
        // GMime's call takes no text or data mode, so it is the same as in the text row; ours and
        // libetpan's switch mode.
        rows.push_back(
            {"qp encode data mode, random " + label,
             random,
             {{"velm",
               [](auto& in) { return velm::EncodeQuotedPrintable(in, QpMode::Data).size(); }},
              {"gmime",
               [](auto& in) { return Gmime(in, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, true); }},
              {"etpan", [](auto& in) { return EtpanEncodeQp(in, false); }}}});
        const Codec qpDecoders[] = {
            [](auto& in) { return velm::DecodeQuotedPrintable(in).size(); },
            [](auto& in) { return Gmime(in, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, false); },
            [](auto& in) { return EtpanDecode(in, false); }};
        rows.push_back(
            {"qp decode, text " + label,
             velm::EncodeQuotedPrintable(text, QpMode::Text),
             {{"velm", qpDecoders[0]}, {"gmime", qpDecoders[1]}, {"etpan", qpDecoders[2]}}});
        rows.push_back(
            {"qp decode, random " + label,
             velm::EncodeQuotedPrintable(random, QpMode::Data),
             {{"velm", qpDecoders[0]}, {"gmime", qpDecoders[1]}, {"etpan", qpDecoders[2]}}});
    }
    // Added last, in one place, so each row gets the baseline and our codec stays at the front,
    // where the decode check expects it.
    for (auto& row : rows)
        row.codecs.emplace_back("memcpy", Memcpy);
    return rows;
}

// --- Table -----------------------------------------------------------------------------

// Seconds per operation, by row and implementation, as the runs report them.
std::map<std::string, std::pair<std::string, std::string>> gBenchmarkCell;
// Keyed by row name, then codec name: the time of "qp decode, text 1 MiB / gmime" is stored under
// "qp decode, text 1 MiB" and "gmime".
std::map<std::string, std::map<std::string, double>> gSeconds;

class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // Failed runs have no usable time, and aggregates such as mean or deviation are not
            // single measurements. With repetitions, each one overwrites the cell, so the last one
            // counts.
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto cell = gBenchmarkCell.find(run.benchmark_name());
            if (cell == gBenchmarkCell.end()) continue;
            // The accumulated time covers all iterations: 2 s over 400 iterations gives 0.005 s
            // per operation.
            gSeconds[cell->second.first][cell->second.second] =
                run.real_accumulated_time / static_cast<double>(run.iterations);
        }
    }
};

void PrintTable(const std::vector<Row>& rows) {
    std::printf("\nvelm throughput in MB/s (10^6 bytes of the operation's input per second) and"
                "\nits ratio to each peer's throughput (above 1: velm is faster)\n\n");
    std::printf("%-34s %9s", "operation, input", "velm MB/s");
    for (const auto& column : kColumns)
        std::printf(" %13s", column.c_str());
    std::printf("\n");
    for (const auto& row : rows) {
        // A row left out by a benchmark filter gets an empty map here and is skipped below, since
        // each ratio needs our time.
        const auto& seconds = gSeconds[row.name];
        const auto ours = seconds.find("velm");
        if (ours == seconds.end()) continue;
        std::printf("%-34s %9.0f", row.name.c_str(),
                    static_cast<double>(row.input.size()) / ours->second / 1e6);
        // Both codecs read the same input, so the throughput ratio is the inverse ratio of times:
        // 6 ms for the peer and 2 ms for ours prints 3.00x. A codec that was not run, or is not in
        // the row, such as openssl-block when decoding, prints a dash.
        for (const auto& column : kColumns) {
            const auto peer = seconds.find(column);
            if (peer == seconds.end())
                std::printf(" %13s", "-");
            else
                std::printf(" %12.2fx", peer->second / ours->second);
        }
        std::printf("\n");
    }
}

// The peers must read what we write, or the rows would not compare the same work.
void CheckPeersDecodeOurOutput(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        // Encode rows are skipped because encoders may break lines differently, so their output
        // lengths need not agree.
        if (row.name.find("decode") == std::string::npos) continue;
        // Only lengths are compared, not contents, and a difference prints a note without stopping
        // the run. memcpy is exempt because it returns the encoded length.
        const std::size_t expected = row.codecs.front().second(row.input);
        for (const auto& [name, codec] : row.codecs) {
            const std::size_t got = codec(row.input);
            if (name != "memcpy" && got != expected)
                std::printf("note: %s decodes %zu bytes of \"%s\", velm %zu\n", name.c_str(), got,
                            row.name.c_str(), expected);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<Row> rows = MakeRows();
    CheckPeersDecodeOurOutput(rows);
    for (const auto& row : rows) {
        for (const auto& [name, codec] : row.codecs) {
            // The id is both the benchmark's name and the key by which the reporter finds the
            // cell, so it must be unique.
            const std::string id = row.name + " / " + name;
            gBenchmarkCell[id] = {row.name, name};
            // The lambda runs after this loop has ended, so it takes a pointer into rows, which
            // lives until main returns, and its own copy of the codec. Rows must not be moved or
            // changed before the run is over.
            const std::string* input = &row.input;
            benchmark::RegisterBenchmark(id.c_str(), [input, codec](benchmark::State& state) {
                for (auto _ : state)
                    benchmark::DoNotOptimize(codec(*input));
                // Counts input bytes, as the table does. The library's rate uses CPU time by
                // default while the table uses real time, so the two can differ.
                state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                        static_cast<int64_t>(input->size()));
            })->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable(rows);
    benchmark::Shutdown();
    return 0;
}
