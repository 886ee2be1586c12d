// The text an SMTP client sends in the data phase.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velm {

// The end-of-data line.
inline constexpr std::string_view kEndOfData = ".\r\n";

// The message text as it goes out after DATA: every bare CR and every bare LF becomes CR LF (so
// no server can find an end of data the sender did not mean), every line starting with "." gets
// one more in front, a final CR LF is added when missing, then the end-of-data line.
//   "a\r\n.b\r\n"  -> "a\r\n..b\r\n.\r\n"       "x"   -> "x\r\n.\r\n"
//   "a\n.\r\nb"    -> "a\r\n..\r\nb\r\n.\r\n"   ""    -> "\r\n.\r\n"
// Made piece by piece, so that a large message is never held twice: Next gives the next
// min(max, Left()) bytes. The text must outlive the object.
class DataTextWriter {
public:
    explicit DataTextWriter(std::string_view text) noexcept;

    // The length of the whole data text, counted in one pass at construction.
    std::size_t Size() const noexcept { return size_; }
    std::size_t Left() const noexcept { return size_ - given_; }

    // Makes room for pieces of up to max bytes, so that Next with no larger max never
    // allocates. Throws std::bad_alloc.
    void Reserve(std::size_t max);

    // The next bytes; valid until the next call. Throws std::bad_alloc (not after Reserve).
    std::string_view Next(std::size_t max);

private:
    // Finds the next CR or LF of a text. It remembers the next LF and the next CR it found, so
    // that the searches over a text never cover the same bytes twice, whatever its line ends.
    class BreakFinder {
    public:
        explicit BreakFinder(std::string_view text) noexcept : text_(text) {}
        // The position of the first CR or LF at or after from (which never moves back), or
        // the text's length when there is none.
        std::size_t Next(std::size_t from) noexcept;

    private:
        std::size_t Find(char c, std::size_t from, std::size_t to) const noexcept;

        std::string_view text_;
        bool started_ = false;
        std::size_t lf_ = 0; // the first LF at or after the last from, or the length
        std::size_t cr_ = 0; // the first CR at or after the last from, or lf_ when none is before
    };

    // A piece overshoots what was asked for by at most a stuffed dot, two line ends and the
    // end-of-data line.
    static constexpr std::size_t kSlack = 16;

    void Produce(std::size_t wanted);

    std::string_view text_;
    BreakFinder breaks_;
    std::size_t size_ = 0;
    std::size_t given_ = 0;
    std::size_t read_ = 0; // input consumed so far
    bool ended_ = false;   // the final line end and the end-of-data line are out
    std::string piece_;    // produced and not yet given, from pieceStart_
    std::size_t pieceStart_ = 0;
};

// The whole data text at once (for tests and small texts). Throws std::bad_alloc.
std::string DataText(std::string_view text);

} // namespace velm
