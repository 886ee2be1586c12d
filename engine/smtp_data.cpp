#include "smtp_data.h"

namespace velm {

namespace {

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

DataTextWriter::DataTextWriter(std::string_view text) noexcept : text_(text) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '.') ++size; // the stuffed dot
        std::size_t end = i;
        while (end < text.size() && !IsLineBreak(text[end]))
            ++end;
        size += end - i;
        if (end == text.size()) break;
        size += 2;
        i = BreakEnd(text, end);
    }
    size_ = size + (NeedsFinalBreak(text) ? 2 : 0) + kEndOfData.size();
}

// Appends to piece_ until it holds at least wanted bytes from pieceStart_ or all is produced.
// Each round takes whole lines of input (a long line in slices), so a piece stays small.
void DataTextWriter::Produce(std::size_t wanted) {
    const std::size_t n = text_.size();
    while (piece_.size() - pieceStart_ < wanted && !ended_) {
        if (read_ == n) {
            if (NeedsFinalBreak(text_)) piece_ += "\r\n";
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
        std::size_t end = read_;
        const std::size_t limit = read_ + (wanted - (piece_.size() - pieceStart_));
        while (end < n && end < limit && !IsLineBreak(text_[end]))
            ++end;
        piece_.append(text_, read_, end - read_);
        read_ = end;
        if (end < n && IsLineBreak(text_[end])) {
            piece_ += "\r\n";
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
