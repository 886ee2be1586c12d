// The boundary of a composed multipart body, chosen so that no enclosed part holds it.
#include "ascii_text.h"
#include "message_file.h"
#include "message_parts.h"

#include <algorithm>

namespace velm {
namespace {

constexpr std::string_view kBoundaryForm = "_____BodyPart_=_";

// The longest number part of a boundary: a 64-bit number written twice.
constexpr std::size_t kMaxNumberPart = 2 * 20;

// What follows "--" + kBoundaryForm at the start of the lines of the text it is handed,
// piece by piece (a line may run on from one piece into the next). Only the first
// kMaxNumberPart bytes after the form are kept: no candidate is longer.
class DelimiterLikeLines {
public:
    // The next byte begins a line: the start of a part.
    void StartPart() {
        EndLine();
        atLineStart_ = true;
    }

    void Put(std::string_view piece) {
        std::size_t i = 0;
        while (i < piece.size()) {
            if (collecting_) {
                while (i < piece.size() && line_.size() < kHead && !IsBreak(piece[i]))
                    line_ += piece[i++];
                if (i < piece.size() || line_.size() == kHead) EndLine(); // the head is complete
                continue;
            }
            if (atLineStart_) {
                atLineStart_ = false;
                if (piece[i] == '-') {
                    collecting_ = true;
                    continue;
                }
            }
            while (i < piece.size() && !IsBreak(piece[i]))
                ++i;
            if (i == piece.size()) return;
            ++i; // CR and LF each end a line: a CR LF pair leaves an empty line between them
            atLineStart_ = true;
        }
    }

    // The kept tails, sorted, once every part has been put.
    std::vector<std::string> Finish() {
        EndLine();
        std::sort(tails_.begin(), tails_.end());
        return std::move(tails_);
    }

private:
    static constexpr std::size_t kHead = 2 + kBoundaryForm.size() + kMaxNumberPart;

    static bool IsBreak(char c) noexcept { return c == '\r' || c == '\n'; }

    void EndLine() {
        if (!collecting_) return;
        collecting_ = false;
        constexpr std::size_t kLead = 2 + kBoundaryForm.size();
        if (line_.size() >= kLead && line_.starts_with("--") &&
            EqualsIgnoringCase(std::string_view(line_).substr(2, kBoundaryForm.size()),
                               kBoundaryForm))
            tails_.push_back(line_.substr(kLead));
        line_.clear();
    }

    bool atLineStart_ = true;
    bool collecting_ = false;
    std::string line_; // the head of the current line while it may be delimiter-like
    std::vector<std::string> tails_;
};

// Whether the text is written unchanged, and so may hold any line, rather than in base64 or
// quoted-printable.
bool WrittenUnchanged(int32_t encoding) noexcept {
    return encoding != kEncodingBase64 && encoding != kEncodingQuotedPrintable;
}

void PutEntity(DelimiterLikeLines& lines, const ComposedEntity& e) {
    lines.StartPart();
    for (const HeaderFieldItem& field : e.headerFields) {
        lines.Put(field.name);
        lines.Put(": ");
        lines.Put(field.body.value_or(""));
        lines.Put("\r\n");
    }
    lines.Put("\r\n");
    if (e.body && WrittenUnchanged(e.encoding)) lines.Put(*e.body);
}

// Every part of the multipart body that may hold a line of the boundary's form.
std::vector<std::string> EnclosedDelimiterLikeLines(const ComposedMessage& m) {
    DelimiterLikeLines lines;
    if (!m.mimeEntities.empty()) {
        for (const ComposedEntity& entity : m.mimeEntities)
            PutEntity(lines, entity);
        return lines.Finish();
    }
    if (m.attachments.empty() && m.encapsulatedMessages.empty()) return {}; // no multipart
    if (m.textualBody && WrittenUnchanged(m.bodyEncoding)) {
        lines.StartPart();
        lines.Put(*m.textualBody);
    }
    for (const ParsedMessage& message : m.encapsulatedMessages) {
        lines.StartPart();
        ForEachSerializedPiece(message, [&lines](std::string_view piece) { lines.Put(piece); });
    }
    return lines.Finish();
}

// Whether a line whose tail (after "--" and the form) is one of tails begins with the
// boundary whose number part is number.
bool IsTaken(const std::vector<std::string>& tails, std::string_view number) {
    const auto at = std::lower_bound(tails.begin(), tails.end(), number);
    return at != tails.end() && std::string_view(*at).starts_with(number);
}

} // namespace

std::string BoundaryOfNumber(uint64_t number) {
    const std::string digits = std::to_string(number);
    return std::string(kBoundaryForm) + digits + digits;
}

std::string ChooseBoundary(const ComposedMessage& message, uint32_t ticks) {
    const std::vector<std::string> tails = EnclosedDelimiterLikeLines(message);
    // Each tail can take at most one candidate per length of the number, so the loop ends
    // after at most 21 times as many steps as there are tails.
    for (uint64_t number = ticks;; ++number) {
        const std::string digits = std::to_string(number);
        if (!IsTaken(tails, digits + digits)) return BoundaryOfNumber(number);
    }
}

} // namespace velm
