#include "smtp_data.h"

#include <algorithm>
#include <cstring>

namespace velm {

namespace {

constexpr std::string_view kCrLf = "\r\n";

bool IsLineBreak(char c) noexcept {
    return c == '\r' || c == '\n';
}

// Where the line break at i ends: behind CR LF, or behind a bare CR or LF.
std::size_t BreakEnd(std::string_view text, std::size_t i) noexcept {
    return i + (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1);
}

// A text that ends in a line break goes out ending in CR LF; any other needs one added.
bool NeedsFinalBreak(std::string_view text) noexcept {
    return text.empty() || !IsLineBreak(text.back());
}

} // namespace

std::size_t DataTextWriter::BreakFinder::Find(char c, std::size_t from,
                                              std::size_t to) const noexcept {
    const void* found = std::memchr(text_.data() + from, c, to - from);
    return found == nullptr
               ? to
               : static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
}

std::size_t DataTextWriter::BreakFinder::Next(std::size_t from) noexcept {
    // A break right here needs no search (texts made of line ends alone); what is remembered
    // stays true for the later positions.
    if (from < text_.size() && IsLineBreak(text_[from])) return from;
    if (!started_ || lf_ < from) lf_ = Find('\n', from, text_.size());
    if (!started_ || cr_ < from) cr_ = Find('\r', from, lf_);
    started_ = true;
    return cr_ < lf_ ? cr_ : lf_;
}

DataTextWriter::DataTextWriter(std::string_view text) noexcept : text_(text), breaks_(text) {
    // Every transformation adds one byte: a stuffed dot, or the LF or CR that completes a
    // bare CR or LF.
    BreakFinder breaks(text);
    std::size_t added = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '.') ++added;
        const std::size_t end = breaks.Next(i);
        if (end == text.size()) break;
        i = BreakEnd(text, end);
        if (i - end == 1) ++added;
    }
    size_ = text.size() + added + (NeedsFinalBreak(text) ? 2 : 0) + kEndOfData.size();
}

// Appends to piece_ until it holds at least wanted bytes from pieceStart_ or all is produced.
// Each round takes whole lines of input (a long line in slices), so a piece stays small.
void DataTextWriter::Produce(std::size_t wanted) {
    const std::size_t n = text_.size();
    while (piece_.size() - pieceStart_ < wanted && !ended_) {
        if (read_ == n) {
            if (NeedsFinalBreak(text_)) piece_.append(kCrLf);
            piece_ += kEndOfData;
            ended_ = true;
            break;
        }
        const bool lineStart = read_ == 0 || IsLineBreak(text_[read_ - 1]);
        if (lineStart && text_[read_] == '.') {
            piece_ += ".."; // the dot goes out with its stuffing at once, never stuffed twice
            ++read_;
            continue;
        }
        const std::size_t lineEnd = breaks_.Next(read_);
        const std::size_t end = std::min(lineEnd, read_ + (wanted - (piece_.size() - pieceStart_)));
        if (end > read_) piece_.append(text_.data() + read_, end - read_);
        read_ = end;
        if (end == lineEnd && end < n) {
            piece_.append(kCrLf);
            read_ = BreakEnd(text_, end);
        }
    }
}

void DataTextWriter::Reserve(std::size_t max) {
    piece_.reserve(max + kSlack);
}

std::string_view DataTextWriter::Next(std::size_t max) {
    if (pieceStart_ == piece_.size()) {
        piece_.clear();
        pieceStart_ = 0;
    } else if (pieceStart_ > 0) {
        piece_.erase(0, pieceStart_); // the little left from the last piece
        pieceStart_ = 0;
    }
    const std::size_t wanted = max < Left() ? max : Left();
    Produce(wanted);
    const std::string_view out = std::string_view(piece_).substr(pieceStart_, wanted);
    pieceStart_ += out.size();
    given_ += out.size();
    return out;
}

std::string DataText(std::string_view text) {
    DataTextWriter writer(text);
    std::string out;
    out.reserve(writer.Size());
    while (writer.Left() > 0)
        out += writer.Next(writer.Left());
    return out;
}

} // namespace velm
