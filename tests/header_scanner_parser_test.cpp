/*
 * Exercises the text scanning that header parsing rests on: finding escaped characters, stepping
 * over quoted strings and domain literals, and removing comments, line breaks, tabs and surplus
 * spaces. The editing functions change a string in place, and RunEdits drives most of them from
 * tables that hold the expected text and return value. NormalizeStructured combines these edits,
 * while NormalizedView has to give the same text without editing input that needs no change.
 * Positions are byte indexes from zero.
 */
#include "header_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using velm::IsEscaped;
using velm::SkipQuoted;

// The backslashes directly before the position are counted, and an odd number means escaped. One
// before the quote escapes it, two are an escaped backslash followed by a plain quote, and three
// escape it again. A position outside the text is never escaped, even right after a final
// backslash.
TEST(HeaderScanner, EscapeNeedsAnOddRunOfBackslashes) {
    EXPECT_TRUE(IsEscaped(R"(a\"b)", 2));
    EXPECT_FALSE(IsEscaped(R"(a\\"b)", 3));
    EXPECT_TRUE(IsEscaped(R"(\\\")", 3));
    EXPECT_FALSE(IsEscaped("\"", 0));
    EXPECT_FALSE(IsEscaped(R"(a\)", 2)); // outside the text
    EXPECT_FALSE(IsEscaped(R"(a\)", -1));
}

TEST(HeaderScanner, SkipQuotedFindsTheClosingCharacter) {
    struct Case {
        const char* name;
        std::string_view text;
        // Both s and e are inclusive, so e may be at most the last index. The result is the index
        // of the closing character, e + 1 when none is found up to e, s itself when no quoted run
        // opens there, and -1 for a bad range.
        int32_t s, e, expected;
    };
    // In the second row the quote at index 3 follows a backslash and is passed over, so the run
    // closes at 5. In the row with e = 2 the search stops before the quote at 3 and reports e + 1.
    const Case cases[] = {
        {"quoted string", R"("a,b",c)", 0, 6, 4},
        {"escaped quote inside", R"("a\"b",c)", 0, 7, 5},
        {"unclosed runs past the end", R"("abc)", 0, 3, 4},
        {"closing quote beyond e is not seen", R"("ab"c)", 0, 2, 3},
        {"domain literal", "[1.2]x", 0, 5, 4},
        {"escaped opener is plain", R"(\"ab")", 1, 4, 1},
        {"other character", "abc", 1, 2, 1},
        {"start after end", "abc", 2, 1, -1},
        {"end outside", "abc", 0, 3, -1},
        {"start negative", "abc", -1, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SkipQuoted(c.text, c.s, c.e), c.expected);
    }
}

// One in-place operation applied to an input: the text after it and the operation's result.
struct EditCase {
    const char* name;
    std::string input;
    std::string expected;
    // The meaning depends on the operation: RemoveComments gives 1 or 0 for closed or unclosed
    // comments, while the others that return a value give a count of changes.
    int32_t result;
};

// The operation works on a copy, so the case table stays as written. The return value and the
// edited text are checked separately, and one mismatch does not stop the remaining cases.
template <class Operation> void RunEdits(const EditCase* begin, const EditCase* end, Operation op) {
    for (const EditCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        std::string text = c->input;
        EXPECT_EQ(op(text), c->result);
        EXPECT_EQ(text, c->expected);
    }
}

TEST(HeaderScanner, RemoveCommentsDeletesNestedCommentsOutsideQuotes) {
    // Nesting is counted, so in the unclosed case the single closing parenthesis only ends the
    // inner comment and everything from the first opening one is cut. Quotes protect parentheses
    // outside a comment but mean nothing inside one.
    const EditCase cases[] = {
        {"simple", "a(x)b", "ab", 1},
        {"nested", "a(x(y)z)b", "ab", 1},
        {"quoted parentheses stay", R"~("(x)" y)~", R"~("(x)" y)~", 1},
        {"escaped parenthesis is not a comment", R"~(a\(x\)b)~", R"~(a\(x\)b)~", 1},
        {"escaped close inside comment", R"~(a(x\)y)b)~", "ab", 1},
        {"quote inside comment not recognised", R"~(a(x"y)b"c)~", R"(ab"c)", 1},
        {"unclosed comment cuts the text", "a b (c (d)", "a b ", 0},
        {"two comments", "(a)x(b)", "x", 1},
        {"even backslashes before comment", R"~(a\\(x)"b")~", R"(a\\"b")", 1},
    };
    RunEdits(std::begin(cases), std::end(cases),
             [](std::string& t) { return velm::RemoveComments(t); });
}

TEST(HeaderScanner, LineBreaksTabsAndSpaces) {
    // Only the pair CR LF is removed, in a single pass. In the last row the inner pair goes and
    // the outer CR and LF become neighbours; this new pair is kept and the count stays 1.
    const EditCase breaks[] = {
        {"folded line keeps its space", "a\r\n b\r\n\tc", "a b\tc", 2},
        {"lone CR and LF stay", "a\rb\nc", "a\rb\nc", 0},
        {"CR CR LF LF", "\r\r\n\n", "\r\n", 1},
    };
    RunEdits(std::begin(breaks), std::end(breaks),
             [](std::string& t) { return velm::RemoveLineBreaks(t); });

    const EditCase tabs[] = {
        {"inside quotes too", "a\t\"b\tc\"", "a \"b c\"", 2},
    };
    RunEdits(std::begin(tabs), std::end(tabs),
             [](std::string& t) { return velm::TabsToSpaces(t); });

    // The result counts the inner runs that were shortened, not the spaces trimmed at either end:
    // the first row has runs between a, b and c, hence 2, and a text of spaces alone gives 0.
    const EditCase spaces[] = {
        {"trims and collapses", "  a   b  c ", "a b c", 2},
        {"single spaces are no run", "a b", "a b", 0},
        {"quoted runs stay", "a  \"x   y\"  b", "a \"x   y\" b", 2},
        {"domain literals are not protected", "[a   b]", "[a b]", 1},
        {"only spaces", "    ", "", 0},
        {"escaped quote opens nothing", R"(a\"  b)", R"(a\" b)", 1},
    };
    RunEdits(std::begin(spaces), std::end(spaces),
             [](std::string& t) { return velm::CollapseSpaces(t); });
}

TEST(HeaderScanner, NormalizeStructuredUnfoldsAndCleans) {
    // Without line breaks, tab and comment, three spaces are left between the name and the
    // address. Collapsing therefore has to follow the removal of comments, or a double space would
    // remain.
    std::string text = "  Joe\r\n\t(the\r\n man)  <jp@x>  ";
    velm::NormalizeStructured(text);
    EXPECT_EQ(text, "Joe <jp@x>");
}

// Text that normalising would not change is used as it is: the view agrees with the edit.
TEST(HeaderScanner, NormalizedViewAgreesWithNormalizeStructured) {
    // The third row is flagged although its double space is inside quotes and the edit leaves it
    // as it is. A true value may thus be a false alarm, but a false value must mean that the text
    // would not change.
    const struct {
        const char* name;
        std::string_view text;
        bool changes;
    } cases[] = {
        {"plain", "text/plain; charset=us-ascii", false},
        {"empty", "", false},
        {"single spaces and quotes", R"(a "b  c" d)", true},
        {"leading space", " a", true},
        {"trailing space", "a ", true},
        {"two spaces", "a  b", true},
        {"comment", "a(b)", true},
        {"unclosed comment", "a (b", true},
        {"tab", "a\tb", true},
        {"line break", "a\r\n b", true},
        {"lone line feed", "a\nb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velm::NeedsNormalizing(c.text), c.changes);
        std::string edited(c.text);
        velm::NormalizeStructured(edited);
        // The string is declared outside the comparison because the returned view may refer to it.
        std::string scratch;
        EXPECT_EQ(velm::NormalizedView(c.text, scratch), edited);
        if (!c.changes) {
            EXPECT_EQ(edited, c.text);
        }
    }
}

TEST(HeaderScanner, RemoveBackslashesKeepsTheEscapedCharacter) {
    // Each backslash is dropped and the character after it is taken literally, even another
    // backslash. With three before x, the first two leave one and the third disappears.
    const EditCase cases[] = {
        {"escaped quote", R"(a\"b)", R"(a"b)", 0},
        {"doubled backslash leaves one", R"(a\\b)", R"(a\b)", 0},
        {"final lone backslash goes", R"(ab\)", "ab", 0},
        {"triple", R"(\\\x)", R"(\x)", 0},
    };
    // RemoveBackslashes is used here without a return value, so the wrapper supplies the 0 that
    // the table expects.
    RunEdits(std::begin(cases), std::end(cases), [](std::string& t) {
        velm::RemoveBackslashes(t);
        return 0;
    });
}

// By default quoted strings, bracketed literals and escaped characters are all passed over, and
// the options switch off the last two separately. In the first line the comma at 2 is inside
// quotes, so the answer is 9. An unclosed quote hides the rest of the text, which gives npos.
TEST(HeaderScanner, FindUnquotedSkipsQuotesLiteralsAndEscapes) {
    EXPECT_EQ(velm::FindUnquoted(R"("a,b" <c>, d)", ','), 9u);
    EXPECT_EQ(velm::FindUnquoted("[a,b],c", ','), 5u);
    EXPECT_EQ(velm::FindUnquoted("[a,b],c", ',', 0, {.skipLiterals = false}), 2u);
    EXPECT_EQ(velm::FindUnquoted(R"(a\,b,c)", ','), 4u);
    EXPECT_EQ(velm::FindUnquoted(R"(a\,b,c)", ',', 0, {.unescapedOnly = false}), 2u);
    EXPECT_EQ(velm::FindUnquoted(R"("a,b)", ','), std::string_view::npos);
}

TEST(HeaderScanner, TrimRemovesSpacesOnly) {
    // The tab stops the trimming, so only the space behind it is removed.
    EXPECT_EQ(velm::TrimSpaces("  a b \t "), "a b \t");
    EXPECT_EQ(velm::TrimSpaces("   "), "");
    EXPECT_EQ(velm::TrimRight(" a  "), " a");
    EXPECT_TRUE(velm::EqualsIgnoringCase("Content-TYPE", "content-type"));
    EXPECT_FALSE(velm::EqualsIgnoringCase("abc", "abd"));
}

} // namespace
