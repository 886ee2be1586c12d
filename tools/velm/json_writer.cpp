#include "json_writer.h"

#include <algorithm>

namespace velm::cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The bytes escaped as nlohmann::json escapes their latin-1 reading: ", \ and the controls
// below 0x20 escaped (\b \t \n \f \r by name), every byte above 0x7F as its two UTF-8 bytes.
void WriteEscaped(OutputStream& out, std::string_view bytes) {
    constexpr std::size_t kChunk = OutputStream::kMaxSpace / 6;
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kChunk);
        char* const start = out.Space(n * 6);
        char* d = start;
        for (std::size_t i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\') {
                *d++ = static_cast<char>(b);
            } else if (b >= 0x80) {
                *d++ = static_cast<char>(0xC0 | (b >> 6));
                *d++ = static_cast<char>(0x80 | (b & 0x3F));
            } else {
                *d++ = '\\';
                switch (b) {
                case '"':
                    *d++ = '"';
                    break;
                case '\\':
                    *d++ = '\\';
                    break;
                case '\b':
                    *d++ = 'b';
                    break;
                case '\t':
                    *d++ = 't';
                    break;
                case '\n':
                    *d++ = 'n';
                    break;
                case '\f':
                    *d++ = 'f';
                    break;
                case '\r':
                    *d++ = 'r';
                    break;
                default:
                    *d++ = 'u';
                    *d++ = '0';
                    *d++ = '0';
                    *d++ = kHex[b >> 4];
                    *d++ = kHex[b & 0xF];
                }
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
