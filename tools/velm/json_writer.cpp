#include "json_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velm::cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Whether none of the eight bytes of word needs escaping: each is at least 0x20, below 0x80,
// and neither " nor \ (the usual tests for a zero or a small byte, a word at a time).
bool PlainWord(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHigh = 0x8080808080808080u;
    const auto zeroByte = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    const uint64_t control = (word - 0x20 * kOnes) & ~word & kHigh; // a byte below 0x20
    return ((word & kHigh) | control | zeroByte(word ^ ('"' * kOnes)) |
            zeroByte(word ^ ('\\' * kOnes))) == 0;
}

// What each byte becomes: nlohmann::json's escape of its latin-1 reading. ", \ and the controls
// below 0x20 escaped (\b \t \n \f \r by name), every byte above 0x7F as its two UTF-8 bytes.
struct Escape {
    char text[8] = {}; // written whole, of which size count
    unsigned char size = 0;
};

struct EscapeTable {
    Escape of[256];
    constexpr EscapeTable() : of() {
        for (int b = 0; b < 256; ++b) {
            Escape& e = of[b];
            auto put = [&e](char c) { e.text[e.size++] = c; };
            if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\') {
                put(static_cast<char>(b));
            } else if (b >= 0x80) {
                put(static_cast<char>(0xC0 | (b >> 6)));
                put(static_cast<char>(0x80 | (b & 0x3F)));
            } else {
                put('\\');
                const char* named = b == '"'    ? "\""
                                    : b == '\\' ? "\\"
                                    : b == '\b' ? "b"
                                    : b == '\t' ? "t"
                                    : b == '\n' ? "n"
                                    : b == '\f' ? "f"
                                    : b == '\r' ? "r"
                                                : nullptr;
                if (named) {
                    put(*named);
                } else {
                    put('u');
                    put('0');
                    put('0');
                    put(kHex[b >> 4]);
                    put(kHex[b & 0xF]);
                }
            }
        }
    }
};

constexpr EscapeTable kEscapes;

void WriteEscaped(OutputStream& out, std::string_view bytes) {
    // Room for six bytes out per byte in, and for the whole last escape copied.
    constexpr std::size_t kChunk = (OutputStream::kMaxSpace - sizeof(Escape::text)) / 6;
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kChunk);
        char* const start = out.Space(n * 6 + sizeof(Escape::text));
        char* d = start;
        std::size_t i = 0;
        while (i < n) {
            // A word of plain bytes, the bulk of most bodies, is copied whole; the bytes of any
            // other are looked up one by one, without a branch on what they are.
            std::size_t end = n;
            if (n - i >= 8) {
                uint64_t word;
                std::memcpy(&word, bytes.data() + i, 8);
                if (PlainWord(word)) {
                    std::memcpy(d, &word, 8);
                    d += 8;
                    i += 8;
                    continue;
                }
                end = i + 8;
            }
            for (; i < end; ++i) {
                const Escape& e = kEscapes.of[static_cast<unsigned char>(bytes[i])];
                std::memcpy(d, e.text, sizeof e.text);
                d += e.size;
            }
        }
        out.Commit(static_cast<std::size_t>(d - start));
        bytes.remove_prefix(n);
    }
}

} // namespace

void JsonWriter::Indent(std::size_t level) {
    out_.Spaces(2 * std::min(level, kMaxIndentLevel));
}

// A new item of the innermost object or array: after a comma when it is not the first, on a
// line of its own.
void JsonWriter::NextItem() {
    if (empty_.empty()) return;
    if (empty_.back()) {
        out_.Put('\n');
        empty_.back() = false;
    } else {
        out_.Write(",\n");
    }
    Indent(empty_.size());
}

void JsonWriter::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    NextItem();
}

void JsonWriter::Key(std::string_view name) {
    NextItem();
    out_.Put('"');
    out_.Write(name);
    out_.Write("\": ");
    afterKey_ = true;
}

void JsonWriter::Bytes(std::string_view bytes) {
    BeforeValue();
    out_.Put('"');
    WriteEscaped(out_, bytes);
    out_.Put('"');
}

void JsonWriter::Null() {
    BeforeValue();
    out_.Write("null");
}

void JsonWriter::Bool(bool value) {
    BeforeValue();
    out_.Write(value ? "true" : "false");
}

void JsonWriter::Open(char bracket) {
    BeforeValue();
    out_.Put(bracket);
    empty_.push_back(true);
}

void JsonWriter::Close(char bracket) {
    const bool wasEmpty = empty_.back();
    empty_.pop_back();
    if (!wasEmpty) {
        out_.Put('\n');
        Indent(empty_.size());
    }
    out_.Put(bracket);
}

} // namespace velm::cli
