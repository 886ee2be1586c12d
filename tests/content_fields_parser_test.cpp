/*
 * Feeds header values to the media type and disposition parsers and compares both the return code
 * and what they store. Each of these parsers reads sourceText from a field object and writes the
 * type parts and the parameter list back into that same object, returning 1 or 0. The smaller
 * helpers for one parameter, a whole list and a lookup are also called directly. Filename cleaning
 * edits the list in place, so it needs a list filled by an earlier parse or set by hand.
 */
#include "content_fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velm {

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it must stay in
// the namespace of FieldParameter. Elsewhere, failures would fall back to the default printing.
void PrintTo(const FieldParameter& p, std::ostream* os) {
    *os << "{" << p.name << " = " << p.value << "}";
}

} // namespace velm

namespace {

using velm::FieldParameter;
using Params = std::vector<FieldParameter>;
using Opt = std::optional<std::string>;

// Success needs a type, a slash and a subtype; bad parameters are dropped without changing the
// result. A failure can still leave something behind: "text/" returns 0 with the type set, while
// "text" returns 0 with nothing stored.
TEST(ContentFields, ParseMediaTypeReadsTypeSubtypeAndParameters) {
    struct Case {
        const char* name;
        Opt body;
        int32_t result;
        // An empty {} in a row is std::nullopt, so the part must be left unset; an empty string
        // would not compare equal to it.
        Opt type, subtype;
        Params parameters;
    };
    // In "text/plain; =x; novalue; ; a=; b = c " the first three pieces go because they lack a
    // name, an equals sign or any content. "a=" stays with an empty value, and "b = c" is trimmed
    // on both sides. When a value holds a quoted part, only that part counts: x"p\"q"y gives p"q,
    // without the x and y.
    const Case cases[] = {
        {"quoted charset",
         R"(text/plain; charset="us-ascii")",
         1,
         "text",
         "plain",
         {{"charset", "us-ascii"}}},
        {"comment after a value",
         "text/plain; charset=utf-8 (the usual)",
         1,
         "text",
         "plain",
         {{"charset", "utf-8"}}},
        {"quoted semicolon in boundary",
         R"(multipart/mixed; boundary="a;b"; x=y)",
         1,
         "multipart",
         "mixed",
         {{"boundary", "a;b"}, {"x", "y"}}},
        {"spaces around the slash", "text / html", 1, "text", "html", {}},
        {"case kept", "TEXT/Plain; CharSet=UTF-8", 1, "TEXT", "Plain", {{"CharSet", "UTF-8"}}},
        {"no slash", "text", 0, {}, {}, {}},
        {"slash and nothing else", "text/", 0, "text", {}, {}},
        {"leading slash", "/plain", 0, {}, {}, {}},
        {"semicolon right after the slash", "text/;charset=x", 0, "text", {}, {}},
        {"absent", {}, 0, {}, {}, {}},
        {"only a comment", "(none)", 0, {}, {}, {}},
        {"RFC 2231 name kept literal",
         "application/x; name*=utf-8''a%20b; name*0=c",
         1,
         "application",
         "x",
         {{"name*", "utf-8''a%20b"}, {"name*0", "c"}}},
        {"bad parameters dropped",
         "text/plain; =x; novalue; ; a=; b = c ",
         1,
         "text",
         "plain",
         {{"a", ""}, {"b", "c"}}},
        {"quoted value with escapes and text around",
         R"(text/plain; a=x"p\"q"y)",
         1,
         "text",
         "plain",
         {{"a", R"(p"q)"}}},
        {"unclosed quoted value runs to the end",
         R"(text/plain; a="p; q)",
         1,
         "text",
         "plain",
         {{"a", "p; q"}}},
        {"folded", "text/plain;\r\n\tcharset=x", 1, "text", "plain", {{"charset", "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velm::MediaField field;
        field.sourceText = c.body;
        // The list starts with a leftover entry so that the rows expecting no parameters, failures
        // included, prove that the parser replaces the list instead of adding to it.
        field.parameters = {{"stale", "x"}};
        EXPECT_EQ(velm::ParseMediaType(field), c.result);
        EXPECT_EQ(field.type, c.type);
        EXPECT_EQ(field.subtype, c.subtype);
        EXPECT_EQ(field.parameters, c.parameters);
    }
}

// A disposition needs only its type, so "inline" alone succeeds. With the type missing, as in ";
// filename=a", the result is 0 and the filename is not stored either.
TEST(ContentFields, ParseDispositionReadsTypeAndParameters) {
    struct Case {
        const char* name;
        Opt body;
        int32_t result;
        Opt type;
        Params parameters;
    };
    const Case cases[] = {
        {"attachment with filename",
         R"(attachment; filename="a b.txt")",
         1,
         "attachment",
         {{"filename", "a b.txt"}}},
        {"type only", "inline", 1, "inline", {}},
        {"semicolon first", "; filename=a", 0, {}, {}},
        {"empty", "", 0, {}, {}},
        {"absent", {}, 0, {}, {}},
        {"trailing spaces removed from type",
         "attachment  ; size=3",
         1,
         "attachment",
         {{"size", "3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velm::DispositionField field;
        field.sourceText = c.body;
        EXPECT_EQ(velm::ParseDisposition(field), c.result);
        EXPECT_EQ(field.dispositionType, c.type);
        EXPECT_EQ(field.parameters, c.parameters);
    }
}

TEST(ContentFields, ParameterListAndSingleParameters) {
    Params list = {{"old", "1"}};
    // Absent text is a failure, but blank text is a valid list with no entries: it returns 1 and
    // the old entry is gone afterwards.
    EXPECT_EQ(velm::ParseParameterList(std::nullopt, list), 0);
    EXPECT_EQ(velm::ParseParameterList("   ", list), 1);
    EXPECT_TRUE(list.empty());
    // The blank piece before the first semicolon is skipped, and the semicolon inside the quotes
    // does not split, so two entries result.
    EXPECT_EQ(velm::ParseParameterList(" ; a=1;b=\"2;3\"", list), 1);
    EXPECT_EQ(list, (Params{{"a", "1"}, {"b", "2;3"}}));

    EXPECT_EQ(velm::ParseParameter("x="), (FieldParameter{"x", ""}));
    EXPECT_EQ(velm::ParseParameter("=v"), std::nullopt);
    EXPECT_EQ(velm::ParseParameter("a"), std::nullopt);
    EXPECT_EQ(velm::ParseParameter("  =v"), std::nullopt); // the name trims to nothing
    // An equals sign inside quotes does not end the name, and a quoted name keeps its quotes,
    // unlike a quoted value.
    EXPECT_EQ(velm::ParseParameter(R"("a=b"=c)"), (FieldParameter{R"("a=b")", "c"}));
    // Backslash escapes are resolved in unquoted values too: two backslashes become one.
    EXPECT_EQ(velm::ParseParameter(R"(v=a\\b)"), (FieldParameter{"v", R"(a\b)"}));
}

// List order decides between names that differ only in case. An entry with an empty value is still
// found, so callers must tell "" from std::nullopt, which means there is no such entry or no name
// was given.
TEST(ContentFields, FindParameterIgnoresCaseAndTakesTheFirst) {
    const Params list = {{"Name", "one"}, {"name", "two"}, {"empty", ""}};
    EXPECT_EQ(velm::FindParameter(list, "NAME"), "one");
    EXPECT_EQ(velm::FindParameter(list, "empty"), "");
    EXPECT_EQ(velm::FindParameter(list, "other"), std::nullopt);
    EXPECT_EQ(velm::FindParameter(list, std::nullopt), std::nullopt);
}

// The name match ignores case, so FileName is the entry that gets changed, and the search stops
// there: the later filename keeps its slash. The other entries and their order stay as parsed.
TEST(ContentFields, SanitizeReplacesPathCharactersInTheFirstFilename) {
    velm::DispositionField field;
    field.sourceText = R"(attachment; size=1; FileName="a:b?.txt"; filename="c/d")";
    ASSERT_EQ(velm::ParseDisposition(field), 1);
    EXPECT_EQ(velm::SanitizeFilenameParameter(field), 1);
    EXPECT_EQ(field.dispositionType, "attachment");
    EXPECT_EQ(field.parameters,
              (Params{{"size", "1"}, {"FileName", "a_b_.txt"}, {"filename", "c/d"}}));

    // Nine characters are replaced one for one by underscores, so the length of the value does not
    // change; the x shows that ordinary characters stay.
    field.parameters = {{"filename", R"(\/:*?"<>|x)"}};
    velm::SanitizeFilenameParameter(field);
    EXPECT_EQ(field.parameters[0].value, "_________x");

    // With no filename entry the result is 0, and a colon in another parameter is left alone.
    field.parameters = {{"name", "a:b"}};
    EXPECT_EQ(velm::SanitizeFilenameParameter(field), 0);
    EXPECT_EQ(field.parameters[0].value, "a:b");
}

} // namespace
