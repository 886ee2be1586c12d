// Buffered writing to a file descriptor, for output that may be far larger than memory should
// hold: what is printed goes out in large writes as it is produced.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace velm::cli {

// Thrown when the output can no longer be written (a closed pipe, a full disk).
struct OutputFailure : std::runtime_error {
    OutputFailure() : std::runtime_error("cannot write the output") {}
};

class OutputStream {
public:
    explicit OutputStream(int fd);
    // Whatever is still buffered is written; a failure then is lost, so call Flush first.
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    void Write(std::string_view text) {
        if (text.size() > buffer_.size() - used_) {
            WriteLarge(text);
            return;
        }
        text.copy(buffer_.data() + used_, text.size());
        used_ += text.size();
    }
    void Put(char c) {
        if (used_ == buffer_.size()) Flush();
        buffer_[used_++] = c;
    }
    void Spaces(std::size_t count);

    // Room for at least count bytes (count at most kMaxSpace): write them there, then Commit.
    static constexpr std::size_t kMaxSpace = 64 * 1024;
    char* Space(std::size_t count) {
        if (count > buffer_.size() - used_) Flush();
        return buffer_.data() + used_;
    }
    void Commit(std::size_t count) { used_ += count; }

    // Writes out what is buffered. Throws OutputFailure.
    void Flush();

private:
    void WriteLarge(std::string_view text);
    void WriteOut(const char* data, std::size_t size);

    int fd_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

} // namespace velm::cli
