// The JSON writer of the dump peers: the layout of `velm dump --json` (two spaces per level,
// every string carrying its bytes as U+0000..U+00FF), written as it is produced through one
// large buffer over standard output.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace peers {

// Two pieces of state drive the layout: a stack with one flag per open container, and a flag
// telling that a key was just written. The caller must pair every Begin with its End and write a
// Key before each value in an object; nothing here checks that.
class DumpJson {
public:
    DumpJson() : buffer_(1 << 20) {}
    ~DumpJson() { Flush(); }

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    // The separator and indentation go before the key, and afterKey_ then keeps the value on the
    // same line. The name is written without escaping, so it must not hold quotes, backslashes or
    // control characters.
    void Key(std::string_view name) {
        NextItem();
        Put('"');
        Write(name);
        Write("\": ");
        afterKey_ = true;
    }
    void Bytes(std::string_view bytes) {
        BeforeValue();
        Put('"');
        Escaped(bytes);
        Put('"');
    }
    void Text(const char* text) { Bytes(text ? std::string_view(text) : std::string_view()); }
    void Member(std::string_view key, std::string_view bytes) {
        Key(key);
        Bytes(bytes);
    }
    // Takes C strings that may be null. Without this overload a null pointer would be turned into
    // a string_view, which is undefined behaviour.
    void Member(std::string_view key, const char* text) {
        Key(key);
        Text(text);
    }
    void Null() {
        BeforeValue();
        Write("null");
    }
    void Put(char c) {
        if (used_ == buffer_.size()) Flush();
        buffer_[used_++] = c;
    }
    void Flush() {
        std::size_t done = 0;
        while (done < used_) {
            // write may accept fewer bytes than asked, so the loop goes on from where it stopped.
            // An error or a zero result ends the program with status 1.
            const ssize_t n = ::write(1, buffer_.data() + done, used_ - done);
            if (n <= 0) std::exit(1);
            done += static_cast<std::size_t>(n);
        }
        used_ = 0;
    }

private:
    void Write(std::string_view text) {
        for (char c : text)
            Put(c);
    }
    void Escaped(std::string_view bytes) {
        static constexpr char hex[] = "0123456789abcdef";
        for (const char c : bytes) {
            if (buffer_.size() - used_ < 6) Flush();
            char* d = buffer_.data() + used_;
            const auto b = static_cast<unsigned char>(c);
            // Printable ASCII, and 0x7F, pass unchanged. Bytes from 0x80 up become the two-byte
            // UTF-8 form of the same code point: 0xE9 gives 0xC3 0xA9.
            if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\') {
                *d++ = c;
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
                    *d++ = hex[b >> 4];
                    *d++ = hex[b & 0xF];
                }
            }
            used_ = static_cast<std::size_t>(d - buffer_.data());
        }
    }
    void Indent(std::size_t level) {
        for (std::size_t i = 0; i < 2 * level; ++i)
            Put(' ');
    }
    void NextItem() {
        // At the top level there is no container, so the first value starts without a line break.
        if (empty_.empty()) return;
        if (empty_.back()) {
            Put('\n');
            empty_.back() = false;
        } else {
            Write(",\n");
        }
        Indent(empty_.size());
    }
    void BeforeValue() {
        // A value after a key is already in place; only array items and the top value need the
        // separator.
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        NextItem();
    }
    void Open(char bracket) {
        BeforeValue();
        Put(bracket);
        empty_.push_back(true);
    }
    void Close(char bracket) {
        // The flag is read before the pop, and the indentation uses the depth after it, which
        // lines the bracket up with the line that opened the container. An empty container closes
        // on the same line, as "[]".
        const bool wasEmpty = empty_.back();
        empty_.pop_back();
        if (!wasEmpty) {
            Put('\n');
            Indent(empty_.size());
        }
        Put(bracket);
    }

    std::vector<char> buffer_;
    std::size_t used_ = 0;
    // One entry per open container, true until its first item is written; its size is the current
    // depth.
    std::vector<bool> empty_;
    bool afterKey_ = false;
};

} // namespace peers
