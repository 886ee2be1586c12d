/*
 * Checks the rules for header text, addresses, tokens, quoted strings and comments by running
 * named inputs against expected answers. Tests of a plain yes-or-no rule pass their rows to one
 * shared loop, while those that need a position, a changed text or another argument type bring
 * their own. Rows often come in pairs on either side of a limit, and many tables keep absent text
 * apart from empty text. One test instead compares the quick line check with a slow version of the
 * same rule over generated texts. The tests share only constants, so they can run in any order.
 */
#include "validation.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace {

using velm::OptionalText;

// The text is optional because absent and empty are separate inputs: std::nullopt stands for the
// first and "" for the second. A row needs its name, as many of the texts are unreadable in a
// failure message.
struct Case {
    const char* name;
    OptionalText text;
    bool expected;
};

using Predicate = bool (*)(OptionalText);

// A wrong answer is reported with the name of its row and the loop goes on, so one run shows all
// the rows that fail.
void RunTable(Predicate predicate, std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(predicate(c.text), c.expected);
    }
}

// One line exactly at the limit of 78 bytes and one a single byte over it.
const std::string k78(78, 'a');
const std::string k79(79, 'a');

// A byte is escaped when an odd number of backslashes stands directly before it, since two of them
// form one literal backslash. In a\\"b the quote at 3 has two before it and is not escaped; in
// a\\\"b the quote at 4 has three and is.
TEST(Validation, IsEscapedCountsTheBackslashesBeforeThePosition) {
    // The position is signed so that a row can pass -1. Positions outside the text and absent text
    // give false, so callers get an answer without checking the range first.
    struct EscapeCase {
        const char* name;
        OptionalText text;
        std::ptrdiff_t position;
        bool expected;
    };
    const EscapeCase cases[] = {
        {"no backslash", R"(a"b)", 1, false},          {"one backslash", R"(a\"b)", 2, true},
        {"two backslashes", R"(a\\"b)", 3, false},     {"three backslashes", R"(a\\\"b)", 4, true},
        {"at the first byte", R"("b)", 0, false},      {"negative position", R"(\")", -1, false},
        {"position at the length", R"(\")", 2, false}, {"absent text", std::nullopt, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velm::IsEscaped(c.text, c.position), c.expected);
    }
}

TEST(Validation, UnstructuredTextAllowsCrlfOnlyAsAFold) {
    // A line break is allowed only if a space or tab follows and the new line then holds something
    // more than white space. "first\r\n second" passes, "first\r\n " does not, and neither does a
    // blank line between two folds. CR or LF alone fails wherever it stands.
    RunTable(velm::IsUnstructuredText, {
                                           {"absent", std::nullopt, true},
                                           {"empty", "", true},
                                           {"plain words", "Hello there", true},
                                           {"folded with a space", "first\r\n second", true},
                                           {"folded with a tab", "first\r\n\tsecond", true},
                                           {"break followed by a letter", "first\r\nsecond", false},
                                           {"break at the end", "first\r\n", false},
                                           {"fold to nothing but a space", "first\r\n ", false},
                                           {"blank line inside", "a\r\n \r\n b", false},
                                           {"lone LF", "first\n second", false},
                                           {"lone CR", "first\r second", false},
                                           {"CR as the last byte", "first\r", false},
                                           {"byte above 127", "caf\xc3\xa9", false},
                                           {"one byte passes the fold rule", " ", true},
                                       });
}

TEST(Validation, LineLevelPredicatesEachCheckTheirOwnRule) {
    // The limit lies between 127 and 128, so the delete byte still counts as seven-bit although it
    // is a control byte.
    RunTable(velm::IsSevenBit, {{"absent", std::nullopt, true},
                                {"empty", "", true},
                                {"DEL is seven-bit", "\x7f", true},
                                {"128 is not", "\x80", false}});
    // Each CR needs an LF right behind it and each LF a CR right before it. In "\r\r\n" the second
    // CR has its partner but the first has none, so the text fails.
    RunTable(velm::HasOnlyCrlfPairs, {{"absent", std::nullopt, true},
                                      {"pair at the end", "a\r\n", true},
                                      {"LF CR is two strays", "a\n\rb", false},
                                      {"CR CR LF", "\r\r\n", false}});
    // Looks only at complete CR LF pairs, so a lone CR or LF passes here. Such bytes are for
    // HasOnlyCrlfPairs to reject, and a caller that wants both rules has to ask both.
    RunTable(velm::HasOnlyFoldedBreaks, {{"absent", std::nullopt, true},
                                         {"single CR", "\r", true},
                                         {"lone LF is not its business", "a\nb", true},
                                         {"pair alone", "\r\n", false},
                                         {"pair then a folded word", "\r\n x", true},
                                         {"pair then only a space", "\r\n ", false},
                                         {"fold to a line of white space", "a\r\n \t\r\n b", false},
                                         {"white space at the end of a fold", "a\r\n \t", false},
                                         {"two folds", "a\r\n b\r\n\tc", true}});
}

TEST(Validation, MimeTokenRejectsSpecialsSpacesAndEightBitBytes) {
    // A token has at least one byte, so absent and empty both fail, unlike in the text rules
    // above. Characters that separate things in a MIME header, such as a slash, an equals sign or
    // a quote, would end the token early and are refused.
    RunTable(velm::IsMimeToken, {
                                    {"absent", std::nullopt, false},
                                    {"empty", "", false},
                                    {"charset name", "ISO-8859-1", true},
                                    {"letters digits hyphens", "utf-8", true},
                                    {"slash", "text/plain", false},
                                    {"equals sign", "a=b", false},
                                    {"space", "a b", false},
                                    {"byte above 126", "a\x7f", false},
                                    {"eight-bit byte", "a\xe9", false},
                                    {"question mark", "a?", false},
                                    {"double quote", "\"a\"", false},
                                });
}

TEST(Validation, FieldNameIsVisibleBytesWithoutAColon) {
    // Wider than a MIME token: brackets and at signs pass here. The colon is refused because it
    // marks the end of the name in a header line, and a name holding one would be cut short by a
    // reader.
    RunTable(velm::IsFieldName, {
                                    {"absent", std::nullopt, false},
                                    {"empty", "", false},
                                    {"ordinary", "X-Mailer", true},
                                    {"specials other than colon", "X-(a)@b", true},
                                    {"colon", "X:Y", false},
                                    {"space", "X Y", false},
                                    {"byte above 126", "X\x7f", false},
                                });
}

TEST(Validation, ShortSevenBitTextLimitsLinesTo78Bytes) {
    // The limit applies to each line without its break, and counting starts again after it: 78, a
    // break and 78 more pass although the text has 158 bytes. The joined texts are temporaries
    // that live until the call returns, which is enough because the rows are used only within it.
    RunTable(velm::IsShortSevenBitText, {
                                            {"absent", std::nullopt, true},
                                            {"empty", "", true},
                                            {"line of 78", k78, true},
                                            {"line of 79", k79, false},
                                            {"78 then 78", k78 + "\r\n" + k78, true},
                                            {"78 then 79", k78 + "\r\n" + k79, false},
                                            {"ends with CR LF", "hello\r\n", true},
                                            {"only CR LF pairs", "\r\n\r\n", true},
                                            {"lone LF", "a\nb", false},
                                            {"lone CR", "a\rb", false},
                                            {"CR at the end", "a\r", false},
                                            {"DEL is allowed", "\x7f", true},
                                            {"byte above 127", "\x80", false},
                                        });
}

// The rule byte by byte, as the definition reads; the engine checks long texts a word at a
// time, which must agree wherever a line break, a long line or a wide byte falls in a word.
bool ShortSevenBitByTheRule(std::string_view t) {
    // Counts the bytes of the current line. It is raised before it is compared, so with a limit of
    // 78 the 79th byte of a line gives the refusal, without waiting for the line to end.
    std::size_t lineLength = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // The cast matters where char is signed, since byte 128 would then be negative and pass as
        // small. An LF seen here is a stray one, because the LF of a proper pair is stepped over
        // below.
        if (static_cast<unsigned char>(t[i]) > 127 || t[i] == '\n') return false;
        if (t[i] == '\r') {
            // The length is tested first, so a CR in the last place is refused without reading
            // past the end.
            if (i + 1 >= t.size() || t[i + 1] != '\n') return false;
            // Steps over the LF of the pair; otherwise the next round would take it for a stray
            // and refuse the text.
            ++i;
            lineLength = 0;
        } else if (++lineLength > velm::kMaxSevenBitLine) {
            return false;
        }
    }
    return true;
}

TEST(Validation, ShortSevenBitTextAgreesWithTheRuleWhereverBytesFall) {
    // The seed is fixed, so a failure comes back on the next run with the same texts.
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // This is the number of breaks, 0 to 3, so a text has one to four lines. With 76 to 80
        // bytes each, it is 76 to 326 bytes long. Three of the five widths fit the limit and two
        // do not, so both answers occur, and the varying widths shift the later breaks to other
        // places within a word.
        const int lines = static_cast<int>(random() % 4);
        for (int l = 0; l <= lines; ++l) {
            text.append(76 + random() % 5, 'a'); // around the longest line
            if (l < lines) text += "\r\n";
        }
        if (random() % 2 == 0) {
            // Not all of these spoil the text. The delete byte is allowed, and a CR or LF can land
            // on the same byte of an existing pair and change nothing. The reference rule decides
            // what the answer should be.
            const char odd[] = {'\r', '\n', '\x80', '\xff', '\x7f'};
            // The text has at least 76 bytes here, so the remainder is not taken by zero.
            text[random() % text.size()] = odd[random() % 5];
        }
        SCOPED_TRACE(testing::PrintToString(text));
        // Stops at the first disagreement, since thousands of further rounds might report the same
        // cause.
        ASSERT_EQ(velm::IsShortSevenBitText(text), ShortSevenBitByTheRule(text));
    }
}

TEST(Validation, AddressMustHoldOneInnerAtSign) {
    // Asks for one at sign with something on both sides, in seven-bit text without a line break.
    // It does not parse the address, so "<joe@x>" and "joe smith@x" pass. Text that goes into an
    // SMTP command needs the stricter IsEnvelopeAddress.
    RunTable(velm::IsValidAddress, {
                                       {"absent", std::nullopt, false},
                                       {"empty", "", false},
                                       {"plain", "joe@example.com", true},
                                       {"angle brackets are not parsed", "<joe@x>", true},
                                       {"spaces are not parsed", "joe smith@x", true},
                                       {"at sign first", "@example.com", false},
                                       {"at sign last", "joe@", false},
                                       {"two at signs", "a@b@c", false},
                                       {"no at sign", "joe", false},
                                       {"lone at sign", "@", false},
                                       {"eight-bit byte", "j\xe9@x", false},
                                       {"line break", "joe@x\r\ny", false},
                                   });
    // A display name may be absent, empty or folded, as unstructured text may, while an address
    // has to be there.
    RunTable(velm::IsValidDisplayName, {{"absent", std::nullopt, true},
                                        {"empty", "", true},
                                        {"folded", "Joe\r\n Smith", true},
                                        {"eight-bit byte", "Jos\xe9", false}});
}

TEST(Validation, EnvelopeAddressCannotCloseItsBracketsOrAddParameters) {
    // The address is written between angle brackets in an SMTP command, so a closing bracket
    // inside it would end it early and the rest would be read as parameters. Spaces and brackets
    // are allowed only in a quoted part that starts the text and is followed directly by the at
    // sign. Control bytes fail even there, and after the quoted part the plain rules hold again,
    // so "a"@x y is refused for its space.
    RunTable(velm::IsEnvelopeAddress,
             {
                 {"absent", std::nullopt, false},
                 {"not even an address", "joe", false},
                 {"plain", "joe@example.com", true},
                 {"dots, plus and hyphen", "j.o+e-x@mail.example.com", true},
                 {"closing bracket and parameters", "a@example.com> BODY=8BITMIME AUTH=<>", false},
                 {"written in angle brackets", "<x@y>", false},
                 {"opening bracket", "a<b@x", false},
                 {"space", "joe smith@x", false},
                 {"leading space", " joe@x", false},
                 {"tab", "joe\t@x", false},
                 {"folded", "joe@x\r\n y", false},
                 {"other control byte", "jo\x01e@x", false},
                 {"delete byte", "jo\x7f@x", false},
                 {"quoted local part may hold spaces and brackets", "\"joe <smith>\"@x", true},
                 {"escaped quote inside the quoted part", "\"a\\\" b\"@x", true},
                 {"control byte inside the quoted part", "\"a\tb\"@x", false},
                 {"space after the quoted part", "\"a\"@x y", false},
                 {"quotes that are not the local part", "\"a b\"c@x", false},
                 {"unclosed quote is no quoted part", "\"a b@x", false},
             });
}

TEST(Validation, CompleteQuotedStringIsTheWholeText) {
    // The first unescaped quote after the opening one has to be the last byte. In "a\\" the two
    // backslashes belong together and the final quote closes the string. In "a\" the single
    // backslash escapes that quote, so nothing closes it. A lone quote cannot both open and close.
    const struct {
        const char* name;
        std::string_view text;
        bool expected;
    } cases[] = {
        {"quoted words", "\"a b\"", true},
        {"empty quotes", "\"\"", true},
        {"escaped quote inside", "\"a\\\"b\"", true},
        {"escaped backslash before the close", "\"a\\\\\"", true},
        {"fold inside", "\"a\r\n b\"", true},
        {"text after the close", "\"a\" b", false},
        {"space after the close", "\"a\" ", false},
        {"second quoted string", "\"a\"\"b\"", false},
        {"no closing quote", "\"a <x@y>", false},
        {"escaped last quote", "\"a\\\"", false},
        {"lone quote", "\"", false},
        {"not quoted", "a", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velm::IsCompleteQuotedString(c.text), c.expected);
    }
}

TEST(Validation, PlainDescriptionIsOneSevenBitLine) {
    // Either line break byte alone is enough to fail, so the description stays on one line.
    // Specials such as brackets and semicolons are allowed.
    RunTable(velm::IsPlainDescription, {{"absent", std::nullopt, true},
                                        {"empty", "", true},
                                        {"text with specials", "Q3 report (final); v2", true},
                                        {"CR", "a\rb", false},
                                        {"LF", "a\nb", false},
                                        {"eight-bit byte", "\xe9", false}});
}

// Comments are overwritten with spaces in place, so the length stays the same and the remaining
// bytes keep their positions. The returned value tells whether the parentheses were balanced.
TEST(Validation, BlankCommentsBlanksBalancedAndUnbalancedComments) {
    struct BlankCase {
        const char* name;
        std::string text;
        std::string blanked;
        bool balanced;
    };
    // In "a (b) c" the three bytes of the comment become spaces, which with their two neighbours
    // makes five. A stray close blanks what came before it as well: "a) b" becomes three spaces
    // and b. An unterminated quote hides the parentheses behind it, so the text stays as it is and
    // counts as balanced.
    const BlankCase cases[] = {
        {"no comment", "a b", "a b", true},
        {"one comment", "a (b) c", "a     c", true},
        {"nested", "a (b (c) d) e", "a           e", true},
        {"quote inside a comment is ordinary", "(a \" b) c", "        c", true},
        {"comment inside quotes is kept", "\"(a)\" b", "\"(a)\" b", true},
        {"escaped paren does not open", R"(a \(b)", R"(a \(b)", true},
        {"escaped close does not close", R"((a \) b) c)", std::string(9, ' ') + "c", true},
        {"escaped quote is ordinary", R"(\"(a))", R"(\"   )", true},
        {"unterminated comment", "a (b c", "a     ", false},
        {"stray close", "a) b", "   b", false},
        {"stray close after quotes", "\"x\" y) z", "       z", false},
        {"close inside quotes is not stray", "\"a)\" b", "\"a)\" b", true},
        {"unterminated quote hides the rest", "a \"(b", "a \"(b", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The call writes into its argument, so each row works on a copy and the table stays
        // constant.
        std::string text = c.text;
        EXPECT_EQ(velm::BlankComments(text), c.balanced);
        EXPECT_EQ(text, c.blanked);
    }
}

TEST(Validation, QuotedStringMayCarryCommentsAndWhiteSpaceAround) {
    // Looser than IsCompleteQuotedString: comments, spaces, tabs and a line break may stand around
    // the quoted string. Exactly one quoted string must remain once they are set aside, and an
    // unbalanced parenthesis on either side fails the text.
    RunTable(velm::IsQuotedString, {
                                       {"absent", std::nullopt, false},
                                       {"empty", "", false},
                                       {"bare quoted string", "\"a b\"", true},
                                       {"comment before, space after", "(note) \"a\" \t", true},
                                       {"comment after", "\"a\" (note)", true},
                                       {"line break before", "\r\n \"a\"", true},
                                       {"escaped quote inside", R"("a \" b")", true},
                                       {"followed by a byte", "\"a\" x", false},
                                       {"preceded by a byte", "x \"a\"", false},
                                       {"unterminated", "\"a", false},
                                       {"unbalanced comment", "(\"a\"", false},
                                       {"stray close", "\"a\" )", false},
                                       {"no quote", "abc", false},
                                       {"two quoted strings", "\"a\" \"b\"", false},
                                   });
}

TEST(Validation, TokenOrQuotedStringDecidesWhenCharsetsAreQuoted) {
    // A value that is no token can still pass once it is quoted, as "my charset" does. Quotes do
    // not help with everything: an inner quote without a backslash closes the string too early,
    // and eight-bit bytes or a bare LF stay forbidden inside.
    RunTable(velm::IsTokenOrQuotedString,
             {
                 {"absent", std::nullopt, false},
                 {"token", "US-ASCII", true},
                 {"value with a space", "my charset", false},
                 {"the same quoted", "\"my charset\"", true},
                 {"quote in the middle", "my\"charset", false},
                 {"quote in the middle, quoted", "\"my\"charset\"", false},
                 {"quoted but eight-bit", "\"caf\xe9\"", false},
                 {"quoted with a bare LF", "\"a\nb\"", false},
             });
}

TEST(Validation, TrimSpacesRemovesOnlyByte32) {
    // Only the ends are trimmed, and only of the space byte. Inner spaces and tabs stay, and a
    // text of nothing but spaces becomes empty.
    EXPECT_EQ(velm::TrimSpaces("  a b  "), "a b");
    EXPECT_EQ(velm::TrimSpaces("\ta\t"), "\ta\t");
    EXPECT_EQ(velm::TrimSpaces("   "), "");
    EXPECT_EQ(velm::TrimSpaces(""), "");
}

} // namespace
