/*
 * Gathers small writes in one 256 KiB buffer and passes it to write() when it fills or is flushed,
 * while text as large as the buffer or larger goes straight to the descriptor.
 */
#include "output_stream.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>

namespace velm::cli {

namespace {
constexpr std::size_t kBufferSize = 256 * 1024;
}

OutputStream::OutputStream(int fd) : fd_(fd), buffer_(kBufferSize) {}

OutputStream::~OutputStream() {
    try {
        Flush();
    } catch (const OutputFailure&) {
    }
}

void OutputStream::Spaces(std::size_t count) {
    while (count > 0) {
        if (used_ == buffer_.size()) Flush();
        const std::size_t run = std::min(count, buffer_.size() - used_);
        std::fill_n(buffer_.data() + used_, run, ' ');
        used_ += run;
        count -= run;
    }
}

void OutputStream::Flush() {
    const std::size_t size = used_;
    // Emptied before the write, so that after a failure the destructor's Flush does not send the
    // same bytes again.
    used_ = 0;
    WriteOut(buffer_.data(), size);
}

void OutputStream::WriteLarge(std::string_view text) {
    Flush();
    // Shorter text must fit in the buffer just emptied, so Write copies it and does not come back
    // here.
    if (text.size() < buffer_.size()) {
        Write(text);
        return;
    }
    WriteOut(text.data(), text.size());
}

void OutputStream::WriteOut(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw OutputFailure();
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace velm::cli
