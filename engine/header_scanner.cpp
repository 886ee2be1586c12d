/*
 * Searches and rewrites header text in which quotes, brackets, parentheses and backslashes change
 * what a character means. EscapeState carries the backslash parity forward, and FindCloser uses it
 * to jump from an opener to its closer; the forward searches and the quote-aware rewriters build
 * on these two. Functions that delete text copy bytes down through a write index that never passes
 * the read index, so the unread part stays intact, and then shrink the string. NormalizeStructured
 * chains four of the rewriters, but only after NeedsNormalizing has found a byte that could lead
 * to a change.
 */
#include "header_scanner.h"

#include <array>
#include <cstddef>

namespace velm {

namespace {

// Tracks whether the character at the scan position is escaped, one step at a time, so that
// scanning never counts backslash runs backwards.
class EscapeState {
public:
    bool escaped() const noexcept { return escaped_; }
    // Moves past character c, which was at the scan position.
    void Advance(char c) noexcept { escaped_ = (c == '\\' && !escaped_); }
    void Reset() noexcept { escaped_ = false; }

private:
    // Holds the parity of the backslashes just passed: over \\" it goes true, then false, so the
    // quote is unescaped; over \" it is still true at the quote.
    bool escaped_ = false;
};

// The index of the first unescaped closer after the opener at s, up to e; e + 1 when none.
std::size_t FindCloser(std::string_view text, std::size_t s, std::size_t e, char closer) noexcept {
    EscapeState state;
    state.Advance(text[s]);
    for (std::size_t i = s + 1; i <= e; ++i) {
        if (text[i] == closer && !state.escaped()) return i;
        state.Advance(text[i]);
    }
    // With e at the last index this equals text.size(), which is how the callers recognise an
    // unclosed opener.
    return e + 1;
}

// IsEscaped for any position, also beyond a 32-bit index.
bool EscapedAt(std::string_view text, std::size_t index) noexcept {
    if (index >= text.size()) return false;
    std::size_t count = 0;
    for (std::size_t i = index; i > 0 && text[i - 1] == '\\'; --i)
        ++count;
    return count % 2 == 1;
}

// The characters at which FindUnquoted looks closer: target, quotes, backslashes and "[".
bool IsScanStop(char c, char target) noexcept {
    static constexpr auto kStops = [] {
        std::array<bool, 256> table{};
        table['"'] = table['\\'] = table['['] = true;
        return table;
    }();
    // The cast keeps bytes above 127 from becoming negative indexes where char is signed. The
    // target is compared separately because it differs from call to call.
    return c == target || kStops[static_cast<unsigned char>(c)];
}

} // namespace

bool IsEscaped(std::string_view text, int32_t index) noexcept {
    return index >= 0 && EscapedAt(text, static_cast<std::size_t>(index));
}

int32_t SkipQuoted(std::string_view text, int32_t s, int32_t e) noexcept {
    const auto size = static_cast<int64_t>(text.size());
    if (s > e || s < 0 || e < 0 || s >= size || e >= size) return -1;
    const char c = text[static_cast<std::size_t>(s)];
    if ((c != '"' && c != '[') || IsEscaped(text, s)) return s;
    // A closer beyond e is not seen: for "a,b" with its quotes, s = 0 and e = 2 give 3, although
    // the closing quote is at 4.
    return static_cast<int32_t>(FindCloser(text, static_cast<std::size_t>(s),
                                           static_cast<std::size_t>(e), c == '"' ? '"' : ']'));
}

std::size_t FindUnquoted(std::string_view text, char target, std::size_t from,
                         QuoteRules rules) noexcept {
    if (from >= text.size()) return std::string_view::npos;
    EscapeState state;
    // The one look backwards, for a start just behind a backslash. Quotes before from are not
    // considered, so from must lie outside a quoted string; otherwise its closing quote would be
    // taken for an opener.
    if (EscapedAt(text, from)) state.Advance('\\');
    for (std::size_t i = from; i < text.size(); ++i) {
        if (!state.escaped()) {
            // Skip the plain characters at once: none of them changes the state.
            while (i < text.size() && !IsScanStop(text[i], target))
                ++i;
            if (i == text.size()) break;
        }
        const char c = text[i];
        if (state.escaped()) {
            // An escaped quote or "[" opens nothing; an escaped target is reported only when the
            // rules ask for it.
            if (c == target && !rules.unescapedOnly) return i;
            state.Advance(c);
            continue;
        }
        // Tested before the quote handling, so that a target of '"' or "[" is found rather than
        // skipped as an opener.
        if (c == target) return i;
        if (c == '"' || (c == '[' && rules.skipLiterals)) {
            const std::size_t close = FindCloser(text, i, text.size() - 1, c == '"' ? '"' : ']');
            // An unclosed opener protects the whole rest of the text, so no later target can
            // count.
            if (close >= text.size()) return std::string_view::npos;
            i = close; // the closer is unescaped and not a backslash
            state.Reset();
            continue;
        }
        state.Advance(c);
    }
    return std::string_view::npos;
}

std::size_t QuotedEnd(std::string_view text, std::size_t s) noexcept {
    // Also keeps text.size() - 1 below from wrapping around on empty text.
    if (s >= text.size()) return text.size();
    return FindCloser(text, s, text.size() - 1, text[s] == '[' ? ']' : '"');
}

int32_t RemoveComments(std::string& text) {
    std::size_t out = 0;
    EscapeState state; // of the written text, which is what follows a removed comment
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"' && !state.escaped()) {
            // A quoted string is copied whole, unexamined.
            const std::size_t close = FindCloser(text, i, text.size() - 1, '"');
            const std::size_t end = close < text.size() ? close + 1 : text.size();
            for (; i < end; ++i) {
                state.Advance(text[i]);
                text[out++] = text[i];
            }
            continue;
        }
        if (c == '(' && !state.escaped()) {
            std::size_t depth = 1;
            // Escapes inside the comment are tracked apart from the written text, so (a\)b) is one
            // comment that ends at the last parenthesis.
            EscapeState inner;
            inner.Advance(c);
            std::size_t j = i + 1;
            for (; j < text.size() && depth > 0; ++j) {
                if (!inner.escaped()) {
                    if (text[j] == '(') ++depth;
                    if (text[j] == ')') --depth;
                }
                inner.Advance(text[j]);
            }
            if (depth > 0) {
                text.resize(out);
                return 0;
            }
            // The loop left j one past the closing parenthesis: in a(x(y))b the depth reaches 0 at
            // index 6, and copying resumes at 7 with the b.
            i = j; // the comment is dropped; what preceded it stays as the escape context
            continue;
        }
        state.Advance(c);
        text[out++] = c;
        ++i;
    }
    text.resize(out);
    return 1;
}

int32_t RemoveLineBreaks(std::string& text) {
    std::size_t out = 0;
    int32_t removed = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR followed by another CR is copied and the second one examined afresh, so CR CR LF
        // leaves one CR and counts 1.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            ++removed;
            continue;
        }
        text[out++] = text[i];
    }
    text.resize(out);
    return removed;
}

int32_t TabsToSpaces(std::string& text) {
    int32_t replaced = 0;
    for (char& c : text) {
        if (c == '\t') {
            c = ' ';
            ++replaced;
        }
    }
    return replaced;
}

int32_t CollapseSpaces(std::string& text) {
    const std::string_view trimmed = TrimSpaces(text);
    // The trimmed view points into text, so the pointer difference is the number of leading
    // spaces. Text of spaces only gives an empty range, and the final resize empties it.
    const std::size_t first =
        trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - text.data());
    const std::size_t last = first + trimmed.size();
    std::size_t out = 0;
    int32_t runs = 0;
    EscapeState state;
    for (std::size_t i = first; i < last;) {
        const char c = text[i];
        if (c == '"' && !state.escaped()) {
            // The search stops at the trimmed end, so an unclosed quote keeps its inner spaces but
            // not the trailing ones.
            const std::size_t close = FindCloser(text, i, last - 1, '"');
            const std::size_t end = close < last ? close + 1 : last;
            for (; i < end; ++i) {
                state.Advance(text[i]);
                text[out++] = text[i];
            }
            continue;
        }
        if (c == ' ') {
            std::size_t j = i;
            while (j < last && text[j] == ' ')
                ++j;
            if (j - i >= 2) ++runs;
            text[out++] = ' ';
            // A backslash before the run escapes only its first space, so a quote after the run
            // opens a string.
            state.Reset();
            i = j;
            continue;
        }
        state.Advance(c);
        text[out++] = c;
        ++i;
    }
    text.resize(out);
    return runs;
}

bool NeedsNormalizing(std::string_view text) noexcept {
    if (text.empty()) return false;
    if (text.front() == ' ' || text.back() == ' ') return true;
    // The bytes that may start a change; anything else is skipped by one table look-up.
    static constexpr auto kMayChange = [] {
        std::array<bool, 256> table{};
        table['('] = table['\r'] = table['\t'] = table[' '] = true;
        return table;
    }();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!kMayChange[static_cast<unsigned char>(c)]) continue;
        // True is only a possibility: a "(" or a double space inside quotes, or a lone CR, also
        // gives it, and the rewriting then leaves that text alone.
        if (c != ' ' || text[i + 1] == ' ') return true; // the last byte is no space
    }
    return false;
}

// The result views either text or scratch, so both must stay alive and unchanged while it is used.
std::string_view NormalizedView(std::string_view text, std::string& scratch) {
    if (!NeedsNormalizing(text)) return text;
    scratch.assign(text);
    NormalizeStructured(scratch);
    return scratch;
}

void NormalizeStructured(std::string& text) {
    if (!NeedsNormalizing(text)) return;
    // Comments go first and spaces last, because the earlier steps create runs of spaces: "a (x)
    // b" becomes "a  b", then "a b". An unclosed comment is not reported; the text before it is
    // still normalised.
    RemoveComments(text);
    RemoveLineBreaks(text);
    TabsToSpaces(text);
    CollapseSpaces(text);
}

void RemoveBackslashes(std::string& text) {
    std::size_t out = text.find('\\');
    if (out == std::string::npos) return;
    for (std::size_t i = out; i < text.size(); ++i) {
        if (text[i] == '\\') {
            if (++i == text.size()) break;
        }
        text[out++] = text[i];
    }
    text.resize(out);
}

std::string_view TrimRight(std::string_view text) noexcept {
    const std::size_t last = text.find_last_not_of(' ');
    // For empty or all-space text the empty result still points at the start of text, not at null.
    return last == std::string_view::npos ? text.substr(0, 0) : text.substr(0, last + 1);
}

} // namespace velm
