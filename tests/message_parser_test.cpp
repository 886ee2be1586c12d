/*
 * Checks how message text is split into header fields, bodies and multipart parts, how the parts
 * are sorted by kind, and how fields and delimiter lines are matched. Most tests give a node its
 * raw text first, then split or analyse it, then compare fields and bodies with exact bytes. Small
 * inputs are written inline and go through Split, while larger ones come from fixture files
 * through Analyze. Later tests split the resulting entities again and compare pointers, to prove
 * that nested parts share one index of delimiter lines.
 */
#include "message_parser.h"
#include "message_queries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <optional>
#include <string>
#include <vector>

namespace velm {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HeaderFieldItem. PrintToString shows line breaks and tabs in the body as escapes, which keeps a
// failed folding case readable.
void PrintTo(const HeaderFieldItem& f, std::ostream* os) {
    *os << "{" << f.name << ": " << testing::PrintToString(f.body) << "}";
}

} // namespace velm

namespace {

using velm::HeaderFieldItem;
using velm::MimeNode;
using Fields = std::vector<HeaderFieldItem>;

// Raw text has to be set before SplitEntity runs, because the split works on what the node holds.
// Callers also pass temporary strings and read the node afterwards, so the returned node must not
// depend on the caller's buffer.
MimeNode Split(std::string_view text, bool headerOnly = false) {
    MimeNode node;
    velm::SetRawText(node, text);
    velm::SplitEntity(node, headerOnly);
    return node;
}

TEST(MessageParser, SplitEntitySeparatesHeaderFieldsAndBody) {
    struct Case {
        const char* name;
        std::string_view text;
        Fields fields;
        // Absent and empty differ: a header whose empty line ends the text expects nullopt, not an
        // empty string.
        std::optional<std::string_view> body;
    };
    // Only CR LF counts as a line end. In the bare LF case the whole text is therefore a single
    // line: the first colon ends the name A, one space is dropped, and the rest, later colons
    // included, is the value. In the last case the header ends at the first empty line, which
    // leaves exactly two bytes, CR LF, as the body.
    const Case cases[] = {
        {"fields and body", "A: 1\r\nB:2\r\n\r\nbody\r\n", {{"A", "1"}, {"B", "2"}}, "body\r\n"},
        {"folded field keeps its break",
         "Subject: a\r\n\tb\r\n c\r\n\r\nx",
         {{"Subject", "a\r\n\tb\r\n c"}},
         "x"},
        {"header and empty line only", "A: 1\r\n\r\n", {{"A", "1"}}, std::nullopt},
        {"no empty line", "A: 1\r\nB: 2", {{"A", "1"}, {"B", "2"}}, std::nullopt},
        {"starts with CR LF: no header", "\r\nA: 1\r\n\r\nx", {}, "A: 1\r\n\r\nx"},
        {"spaces then CR LF: no header", "  \r\nbody", {}, "body"},
        {"only CR LF", "\r\n", {}, std::nullopt},
        {"empty", "", {}, std::nullopt},
        {"lines without colon are ignored",
         "junk\r\n: x\r\n  : y\r\nA:\r\n\r\nb",
         {{"A", ""}},
         "b"},
        {"one space removed, trailing white space kept",
         "A:  x \t\r\n\r\nb",
         {{"A", " x \t"}},
         "b"},
        {"name trimmed", " A : x\r\n\r\nb", {{"A", "x"}}, "b"},
        {"bare LF is one field",
         "A: 1\nB: 2\n\nbody\n",
         {{"A", "1\nB: 2\n\nbody\n"}},
         std::nullopt},
        {"a body of one line break is kept", "A: 1\r\n\r\n\r\n", {{"A", "1"}}, "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MimeNode node = Split(c.text);
        EXPECT_EQ(node.headerFields, c.fields);
        EXPECT_EQ(node.Body(), c.body);
        // Splitting uses up the raw text: afterwards a node offers fields and perhaps a body, even
        // when the input was empty.
        EXPECT_FALSE(node.RawText().has_value());
    }
}

TEST(MessageParser, HeaderOnlyKeepsNoBody) {
    // The header still ends at the empty line in this mode; the text after it is dropped, also
    // when the message starts with CR LF and has no fields.
    EXPECT_EQ(Split("A: 1\r\n\r\nbody", true).Body(), std::nullopt);
    EXPECT_EQ(Split("\r\nbody", true).Body(), std::nullopt);
    EXPECT_EQ(Split("A: 1\r\n\r\nbody", true).headerFields, (Fields{{"A", "1"}}));
}

TEST(MessageParser, FindFieldByNameAndOccurrence) {
    const MimeNode node = Split("To: a\r\nSubject: s\r\nto: b\r\nX: \r\n\r\n");
    EXPECT_EQ(velm::FindField(node, "TO"), "a");
    EXPECT_EQ(velm::FindField(node, "To", 1), "b");
    // With two To fields this looks like counting from the end, but the long header test below
    // shows that -1 gives the second match even when there are three.
    EXPECT_EQ(velm::FindField(node, "To", -1), "b");
    EXPECT_EQ(velm::FindField(node, "To", 2), std::nullopt);
    // INT32_MIN has no positive counterpart in 32 bits, so code that negates the occurrence must
    // handle it apart; the answer here is no match.
    EXPECT_EQ(velm::FindField(node, "To", INT32_MIN), std::nullopt);
    // A field that is present with nothing after its colon gives an empty string, which callers
    // can tell from the nullopt of a missing field.
    EXPECT_EQ(velm::FindField(node, "X"), "");
    EXPECT_EQ(velm::FindField(node, std::nullopt), std::nullopt);
}

// A long header is searched through a table of its names: the same answers as a short one,
// and its content fields are the first ones of their names, whatever their letter case.
TEST(MessageParser, FindsFieldsOfALongHeaderLikeAShortOne) {
    std::string header;
    // Names repeat every 40 fields, so X-Field-7 occurs with the values 7, 47 and 87, and the
    // highest number in use is X-Field-39.
    for (int i = 0; i < 100; ++i)
        header += "X-Field-" + std::to_string(i % 40) + ": " + std::to_string(i) + "\r\n";
    // Two content type fields with different kinds of media show which one decides: image/png
    // comes first, so the node must count as discrete and not as text.
    header += "content-TYPE: image/png\r\nContent-Type: text/plain\r\nTO: a\r\n";
    header += "CONTENT-DISPOSITION: attachment\r\ncontent-transfer-encoding: (x) BASE64\r\n";
    const MimeNode node = Split(header + "to: b\r\n\r\nbody");
    // 100 numbered fields, three from the first appended line, two from the second and the last To
    // field make 106.
    ASSERT_EQ(node.headerFields.size(), 106u);
    EXPECT_EQ(velm::FindField(node, "x-field-7"), "7");
    EXPECT_EQ(velm::FindField(node, "X-FIELD-7", 2), "87");
    // Of 7, 47 and 87 the expected value is the middle one, so a negative occurrence does not mean
    // the last match here.
    EXPECT_EQ(velm::FindField(node, "X-Field-7", -1), "47");
    EXPECT_EQ(velm::FindField(node, "X-Field-7", 3), std::nullopt);
    EXPECT_EQ(velm::FindField(node, "X-Field-40"), std::nullopt);
    EXPECT_EQ(velm::FindField(node, "To", 1), "b");
    EXPECT_EQ(velm::MediaKind(node), velm::kMediaDiscrete);
    EXPECT_EQ(velm::DispositionKind(node), velm::kDispositionAttachment);
    // The comment (x) before the value has to be skipped and the letter case ignored for BASE64 to
    // match.
    EXPECT_TRUE(velm::HasTransferEncoding(node, "base64"));
}

} // namespace

namespace {

using velm::ParsedMessage;
using Indices = std::vector<int32_t>;

// Binary mode keeps CR LF and bare LF as they are on disk, which the parsing rules depend on. The
// check is EXPECT because ASSERT needs a function that returns void, so an unreadable file is
// reported and the test goes on with an empty string.
std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(VELM_TEST_DATA) + "/parser/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the full analysis on a fixture and returns the message by value, so that each test owns its
// own and can change it or let it go.
ParsedMessage Analyze(const std::string& fixture) {
    ParsedMessage message;
    velm::SetRawText(message.node, ReadFixture(fixture));
    velm::AnalyzeMessage(message, true);
    return message;
}

TEST(MessageParser, SortsEntitiesByMediaAndDispositionKind) {
    struct Case {
        const char* fixture;
        std::size_t entities;
        // Positions in message.entities, not copies of the parts. In each row below an entity
        // appears in exactly one of the three lists, so the list sizes add up to the entity count.
        Indices textual, attachments, encapsulated;
    };
    // Rows with zero entities are messages in which no body or part is found. In nested.eml the
    // inner multipart stays one entity among the attachments: analysis opens the outermost level
    // only, and SplitMultipart opens deeper ones on demand.
    const Case cases[] = {
        {"text_html.eml", 1, {0}, {}, {}},
        {"no_content_type.eml", 1, {0}, {}, {}},
        {"no_type.eml", 1, {0}, {}, {}},
        {"image.eml", 1, {}, {0}, {}},
        {"text_as_attachment.eml", 1, {}, {0}, {}},
        {"message.eml", 1, {}, {}, {0}},
        {"other_type.eml", 1, {}, {0}, {}},
        {"uuencoded_text.eml", 1, {}, {0}, {}},
        {"header_only.eml", 0, {}, {}, {}},
        {"starts_with_crlf.eml", 1, {0}, {}, {}},
        {"bare_lf.eml", 0, {}, {}, {}},
        {"mixed.eml", 3, {0}, {1, 2}, {}},
        {"mixed_attached_text_first.eml", 2, {1}, {0}, {}},
        {"alternative.eml", 4, {0, 1}, {3}, {2}},
        {"digest.eml", 5, {2}, {3, 4}, {0, 1}},
        {"nested.eml", 2, {}, {0, 1}, {}},
        {"mixed_with_message.eml", 2, {0}, {}, {1}},
        {"unrecognised_part.eml", 2, {1}, {0}, {}},
        {"base64_multipart.eml", 1, {}, {0}, {}},
        {"no_boundary.eml", 1, {}, {0}, {}},
        {"no_close_delimiter.eml", 2, {0}, {1}, {}},
        {"no_delimiter.eml", 0, {}, {}, {}},
        {"boundary_forms.eml", 3, {0}, {1, 2}, {}},
        {"empty_part_first.eml", 2, {0}, {1}, {}},
        {"one_part.eml", 1, {0}, {}, {}},
        {"prefix_boundaries.eml", 3, {0}, {1, 2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const ParsedMessage message = Analyze(c.fixture);
        EXPECT_EQ(message.entities.size(), c.entities);
        EXPECT_EQ(message.textualBodies, c.textual);
        EXPECT_EQ(message.attachments, c.attachments);
        EXPECT_EQ(message.encapsulatedMessages, c.encapsulated);
        // After analysis the content is reached through the entities; the top node keeps its
        // header fields but neither a body nor raw text.
        EXPECT_FALSE(message.node.Body().has_value());
        EXPECT_FALSE(message.node.RawText().has_value());
    }
}

// A message that is not split into parts still gets one entity, with the same fields as the top
// node, so callers can walk the entities without a special case.
TEST(MessageParser, SingleEntityIsTheWholeMessage) {
    const ParsedMessage message = Analyze("text_html.eml");
    ASSERT_EQ(message.entities.size(), 1u);
    EXPECT_EQ(message.entities[0].headerFields, message.node.headerFields);
    EXPECT_EQ(message.entities[0].Body(), "<p>hi</p>\r\n");
    // The leading CR LF ends an empty header at once, so the line that looks like a From field
    // belongs to the body.
    EXPECT_EQ(Analyze("starts_with_crlf.eml").entities[0].Body(), "From: not a header\r\n\r\nbody");
}

TEST(MessageParser, PartsKeepTheirOwnFieldsAndBodies) {
    const ParsedMessage mixed = Analyze("mixed.eml");
    ASSERT_EQ(mixed.entities.size(), 3u);
    EXPECT_EQ(mixed.entities[0].headerFields, (Fields{{"Content-Type", "text/plain"}}));
    // The line break before the next delimiter line belongs to the delimiter, so the body is
    // "first" without CR LF.
    EXPECT_EQ(mixed.entities[0].Body(), "first");
    EXPECT_EQ(mixed.entities[2].Body(), "R0lG");

    const ParsedMessage open = Analyze("no_close_delimiter.eml");
    ASSERT_EQ(open.entities.size(), 2u);
    // With no close delimiter the last part runs to the end of the text, and there its final line
    // break is kept.
    EXPECT_EQ(open.entities[1].Body(), "two\r\nlast line\r\n");

    const ParsedMessage forms = Analyze("boundary_forms.eml");
    ASSERT_EQ(forms.entities.size(), 3u);
    EXPECT_EQ(forms.entities[0].Body(), "one");
    // A part with neither fields nor a body still counts as an entity, so the indices of the parts
    // after it do not shift.
    EXPECT_TRUE(forms.entities[1].headerFields.empty());
    EXPECT_FALSE(forms.entities[1].Body().has_value());
    EXPECT_EQ(forms.entities[2].Body(), "three");

    const ParsedMessage nested = Analyze("nested.eml");
    ASSERT_EQ(nested.entities.size(), 2u);
    // The inner delimiter lines stay in the body untouched, which is what lets this entity be
    // split later. The final CR LF is its own, because the outer delimiter takes away only the
    // line break directly before it.
    EXPECT_EQ(
        nested.entities[0].Body(),
        "--b2\r\nContent-Type: text/plain\r\n\r\np\r\n--b2\r\nContent-Type: text/html\r\n\r\nh"
        "\r\n--b2--\r\n");
}

// The name ends at the first colon and everything after it becomes the value. As no empty line is
// found, there is no body, which agrees with the zero entities expected for this fixture above.
TEST(MessageParser, BareLineFeedsMakeOneHeaderField) {
    const ParsedMessage message = Analyze("bare_lf.eml");
    EXPECT_EQ(message.node.headerFields, (Fields{{"From", "a@x\nTo: b@x\n\nbody\n"}}));
}

TEST(MessageParser, AddressFieldsReadTheFirstFieldOfEachName) {
    const ParsedMessage message = Analyze("two_to_fields.eml");
    const velm::AddressField& from = *message.AddressFieldOf(1);
    ASSERT_EQ(from.mailboxes.size(), 1u);
    // The comma inside the display name must not split the mailbox in two.
    EXPECT_EQ(from.mailboxes[0], (velm::MailboxItem{"j@x", "Doe, J"}));
    const velm::AddressField& to = *message.AddressFieldOf(4);
    EXPECT_EQ(to.sourceText, "a@x, Team: t1@x, t2@x;");
    // In "a@x, Team: t1@x, t2@x;" only a@x is a mailbox of its own; the two addresses of Team are
    // counted in the group's members and not here.
    ASSERT_EQ(to.mailboxes.size(), 1u);
    ASSERT_EQ(to.groups.size(), 1u);
    EXPECT_EQ(to.groups[0].members.size(), 2u);
    EXPECT_EQ(message.AddressFieldOf(5)->mailboxes.size(), 1u);
    // A known address field that the header lacks still gives an object, with no source text,
    // whereas the numbers 0 and 7 give a null pointer. Callers with a number from elsewhere must
    // check for null.
    EXPECT_FALSE(message.AddressFieldOf(2)->sourceText.has_value());
    EXPECT_EQ(message.AddressFieldOf(0), nullptr);
    EXPECT_EQ(message.AddressFieldOf(7), nullptr);
    // Folding is not undone: the line break and the space after it stay in the value.
    EXPECT_EQ(velm::FindField(message.node, "subject"), "fold\r\n ed");
    EXPECT_EQ(velm::FindField(message.node, "To", 1), "second@x");
}

// The first analysis leaves three entities, two attachments and a From address. The new text has
// one To field and a body, so anything left over from the first run would show in the lists or in
// address field 1.
TEST(MessageParser, AnalysingAgainStartsFromScratch) {
    ParsedMessage message = Analyze("mixed.eml");
    velm::SetRawText(message.node, std::string_view("To: z\r\n\r\nx"));
    velm::AnalyzeMessage(message, true);
    EXPECT_EQ(message.entities.size(), 1u);
    EXPECT_EQ(message.textualBodies, Indices{0});
    EXPECT_TRUE(message.attachments.empty());
    EXPECT_TRUE(message.AddressFieldOf(1)->mailboxes.empty());
    EXPECT_EQ(message.AddressFieldOf(4)->mailboxes.size(), 1u);
}

TEST(MessageParser, EntitiesOutliveTheirMessage) {
    MimeNode kept;
    MimeNode top;
    {
        // The inner block destroys the message and its entities, so the two copies must keep the
        // text alive by themselves.
        ParsedMessage message = Analyze("mixed.eml");
        kept = message.entities[1];
        top = message.node;
    }
    EXPECT_EQ(kept.Body(), "second");
    // The fields are read from the message's text, which the copies keep.
    EXPECT_EQ(kept.headerFields, (Fields{{"Content-Type", "text/plain"}}));
    EXPECT_EQ(velm::FindField(top, "to"), "b@x");
    EXPECT_EQ(velm::FindField(top, "Content-Type"), "multipart/mixed; boundary=\"b1\"");
}

TEST(MessageParser, SplitMultipartOnDemand) {
    const ParsedMessage message = Analyze("nested.eml");
    // SplitMultipart takes a node it may change and the message is const, so the test splits a
    // copy.
    MimeNode copy = message.entities[0];
    std::vector<MimeNode> children;
    // The result 1 says that the node was split as a multipart and is not the number of parts,
    // which is two here. The last argument is false for a node whose header and body are already
    // separated, and true for one that still holds raw text.
    EXPECT_EQ(velm::SplitMultipart(copy, children, false), 1);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[1].headerFields, (Fields{{"Content-Type", "text/html"}}));
    EXPECT_EQ(children[1].Body(), "h");

    MimeNode image = message.entities[1];
    EXPECT_EQ(velm::SplitMultipart(image, children, false), 0);
    // The two children of the previous call are gone: a node that is not a multipart also empties
    // the output vector.
    EXPECT_TRUE(children.empty());

    // A close delimiter line straight after a delimiter line starts the part, so it ends
    // nothing: the part runs to the next delimiter line, and the parts after it still count.
    MimeNode early;
    // The first part holds only "--b--", a line without a colon, so it has no fields. The second
    // part has no delimiter after it and runs to the end of the text.
    velm::SetRawText(early, std::string_view("Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                                             "\r\n--b\r\n--b--\r\n--b\r\nA: 1\r\n\r\nx"));
    EXPECT_EQ(velm::SplitMultipart(early, children, true), 1);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_TRUE(children[0].headerFields.empty());
    EXPECT_EQ(children[1].headerFields, (Fields{{"A", "1"}}));
    EXPECT_EQ(children[1].Body(), "x");

    // A boundary that carries an escaped line break: its delimiter spans two lines, and a
    // line that only begins like it does not split.
    MimeNode twoLines;
    // The backslash escapes the LF, so the delimiter is "--a", CR LF, "--a". The pair "--a", "--x"
    // matches only its first half and stays in the body.
    velm::SetRawText(twoLines,
                     std::string_view("Content-Type: multipart/mixed; boundary=\"a\r\\\n--a\"\r\n"
                                      "\r\n--a\r\n--a\r\n\r\none\r\n--a\r\n--x\r\n"
                                      "--a\r\n--a--\r\n"));
    EXPECT_EQ(velm::SplitMultipart(twoLines, children, true), 1);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].Body(), "one\r\n--a\r\n--x");

    // Splitting from the raw text, and a body too short for any delimiter.
    MimeNode raw;
    velm::SetRawText(raw, std::string_view("Content-Type: multipart/mixed; boundary=q\r\n\r\n--q"));
    // The node is still reported as a multipart although no part was found, so callers must check
    // the vector as well as the result.
    EXPECT_EQ(velm::SplitMultipart(raw, children, true), 1);
    EXPECT_TRUE(children.empty());
}

// A delimiter line is the delimiter alone, with spaces or tabs at most before its line end, so
// a part whose own boundary begins with its parent's (a common pattern of mail programs) stays
// one part.
TEST(MessageParser, BoundaryThatBeginsWithAnotherDoesNotSplitIt) {
    struct Case {
        const char* name;
        const char* boundary;
        std::string_view body;
        std::vector<std::string_view> bodies;
    };
    // In the first case "--CwM-5" begins with the delimiter "--CwM" but goes on with "-5", so it
    // is ordinary text and the first part keeps all the inner lines. Only the next bare "--CwM"
    // line ends it.
    const Case cases[] = {
        {"a longer boundary inside a part",
         "CwM",
         "--CwM\r\n\r\n--CwM-5\r\n\r\ninner\r\n--CwM-5--\r\n--CwM\r\n\r\ntwo\r\n--CwM--\r\n",
         {"--CwM-5\r\n\r\ninner\r\n--CwM-5--", "two"}},
        {"text after the delimiter on its line",
         "b",
         "--b\r\n\r\none\r\n--b and more\r\nstill one\r\n--b--\r\n",
         {"one\r\n--b and more\r\nstill one"}},
        {"a close line with text after it ends nothing",
         "b",
         "--b\r\n\r\none\r\n--b--x\r\n--b\r\n\r\ntwo\r\n--b--\r\n",
         {"one\r\n--b--x", "two"}},
        {"white space after the delimiters",
         "b",
         "--b\t\r\n\r\none\r\n--b  \r\n\r\ntwo\r\n--b-- \t\r\nepilogue",
         {"one", "two"}},
        {"a first line that only begins like the delimiter is preamble",
         "b",
         "--bb\r\n\r\npreamble\r\n--b\r\n\r\none\r\n--b--",
         {"one"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MimeNode node;
        velm::SetRawText(node, "Content-Type: multipart/mixed; boundary=\"" +
                                   std::string(c.boundary) + "\"\r\n\r\n" + std::string(c.body));
        std::vector<MimeNode> children;
        ASSERT_EQ(velm::SplitMultipart(node, children, true), 1);
        // Checked before the loop because it indexes the expected bodies by the number of children
        // found.
        ASSERT_EQ(children.size(), c.bodies.size());
        for (std::size_t i = 0; i < children.size(); ++i)
            EXPECT_EQ(children[i].Body(), c.bodies[i]) << i;
    }

    const ParsedMessage message = Analyze("prefix_boundaries.eml");
    ASSERT_EQ(message.entities.size(), 3u);
    // Entity 1 is a multipart of its own, and splitting it afterwards must still find both inner
    // parts, although its boundary resembles the outer one.
    MimeNode alternative = message.entities[1];
    std::vector<MimeNode> inner;
    ASSERT_EQ(velm::SplitMultipart(alternative, inner, false), 1);
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(inner[0].Body(), "p");
    EXPECT_EQ(inner[1].Body(), "h");
    EXPECT_EQ(message.entities[2].Body(), "png");
}

TEST(MessageParser, MatchDelimiterTellsDelimiterFromClose) {
    struct Case {
        const char* name;
        std::string_view body;
        std::size_t position;
        // 0 means no delimiter line at this position, 1 a delimiter and 2 a close delimiter. The
        // delimiter passed in includes its two leading hyphens.
        int32_t expected;
    };
    // After the delimiter, and after the two hyphens of a close, only spaces and tabs may follow
    // up to CR LF or the end of the body. So "--b-" is neither form, and a lone CR does not end
    // the line. Position 3 in the first case is just past "x" and CR LF; position 5 lies beyond a
    // body of three bytes and must simply not match.
    const Case cases[] = {
        {"delimiter", "x\r\n--b\r\n", 3, 1},
        {"close", "--b--\r\n", 0, 2},
        {"other case", "--B\r\n", 0, 1},
        {"at the very end", "--b", 0, 1},
        {"close at the very end", "--b--", 0, 2},
        {"spaces and tabs before the line end", "--b \t \r\nx", 0, 1},
        {"spaces and tabs after the close", "--B--\t \r\n", 0, 2},
        {"spaces up to the end of the body", "--b  ", 0, 1},
        {"longer boundary", "--bb\r\n", 0, 0},
        {"longer boundary with a hyphen", "--b-5\r\n", 0, 0},
        {"longer boundary with a dot", "--b.REL--\r\n", 0, 0},
        {"one hyphen after", "--b-", 0, 0},
        {"text after the close", "--b--x\r\n", 0, 0},
        {"text after spaces", "--b x\r\n", 0, 0},
        {"a lone CR", "--b\rx\r\n", 0, 0},
        {"different", "--c\r\n", 0, 0},
        {"too short", "--", 0, 0},
        {"outside", "--b", 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velm::MatchDelimiter(c.body, c.position, "--b"), c.expected);
    }
}

TEST(MessageParser, EncodingAndKinds) {
    struct Case {
        const char* name;
        std::string_view header;
        // As the cases show, media is 1 without a content type, 4 for image, audio and video
        // alike, 6 for a multipart without a subtype, 7 for alternative and 8 for digest.
        // Disposition is 1 without the field, 2 when the field names no type, 3 for inline and 5
        // for an unknown type.
        int32_t media, disposition;
        // A missing encoding field is not unrecognised, but one that is present and empty is.
        bool unrecognised;
    };
    const Case cases[] = {
        {"nothing", "X: 1", 1, 1, false},
        {"alternative", "Content-Type: Multipart/ALTERNATIVE; boundary=x", 7, 1, false},
        {"digest", "Content-Type: multipart/digest", 8, 1, false},
        {"multipart without subtype", "Content-Type: multipart/", 6, 1, false},
        {"audio inline", "Content-Type: audio/x\r\nContent-Disposition: INLINE", 4, 3, false},
        {"video with other disposition", "Content-Type: video/x\r\nContent-Disposition: form-data",
         4, 5, false},
        {"no disposition type", "Content-Disposition: ; filename=a", 1, 2, false},
        {"first field decides", "Content-Type: image/x\r\nContent-Type: text/plain", 4, 1, false},
        {"encoding with comment and case", "Content-Transfer-Encoding: (x) Quoted-Printable ", 1, 1,
         false},
        {"unknown encoding", "Content-Transfer-Encoding: x-uue", 1, 1, true},
        {"empty encoding", "Content-Transfer-Encoding:", 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the header is kept, which shows that the kinds are found from the fields alone.
        const MimeNode node = Split(std::string(c.header) + "\r\n\r\nbody", true);
        EXPECT_EQ(velm::MediaKind(node), c.media);
        EXPECT_EQ(velm::DispositionKind(node), c.disposition);
        EXPECT_EQ(velm::IsUnrecognisedEncoding(node), c.unrecognised);
    }
    const MimeNode plain = Split("X: 1\r\n\r\n");
    // Without an encoding field the node counts as 7bit, the default of MIME, and the comparison
    // ignores letter case.
    EXPECT_TRUE(velm::HasTransferEncoding(plain, "7BIT"));
    EXPECT_FALSE(velm::HasTransferEncoding(plain, "8bit"));
}

// Each level a multipart/mixed whose one part is the next level; the deepest a text part.
std::string NestedMultiparts(int depth) {
    std::string head = "From: a@example.org\r\n";
    std::string tail;
    for (int level = 0; level < depth; ++level) {
        // The equals sign is not allowed in an unquoted parameter value, hence the quotes below.
        // The numbers also make some boundaries begin with others, such as =_level1 and =_level10,
        // so lines must be matched whole.
        const std::string boundary = "=_level" + std::to_string(level);
        head += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" +
                boundary + "\r\n";
        // Head grows at its end and tail at its front, so the closing lines come innermost first.
        // For a depth of 2 the tail closes =_level1 and then =_level0.
        tail = "\r\n--" + boundary + "--\r\n" + tail;
    }
    return head + "Content-Type: text/plain\r\n\r\nleaf" + tail;
}

// Nested multiparts are found from one reading of the message: every level shares the index of
// its delimiter lines that the message made, rather than searching its own body again.
TEST(MessageParser, NestedMultipartsShareOneReadingOfTheText) {
    constexpr int kDepth = 3000;
    ParsedMessage message;
    velm::SetRawText(message.node, NestedMultiparts(kDepth));
    velm::AnalyzeMessage(message, true);
    ASSERT_EQ(message.entities.size(), 1u);
    // A plain pointer is enough for comparing identity: the entity stays in message during the
    // loop and keeps the index alive.
    const auto* index = message.entities[0].delimiterLines.get();
    ASSERT_NE(index, nullptr);

    MimeNode node = message.entities[0];
    // Starts at 1 because the analysis has already opened level 0. The 2999 multiparts left each
    // add one, and the text part then returns 0 and ends the loop at 3000.
    int depth = 1;
    for (std::vector<MimeNode> children; velm::SplitMultipart(node, children, false) == 1;
         ++depth) {
        ASSERT_EQ(children.size(), 1u) << depth;
        ASSERT_EQ(children[0].delimiterLines.get(), index) << depth;
        // Moving the child out first keeps the node independent of the vector that the next
        // SplitMultipart call refills.
        node = std::move(children[0]);
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(node.headerFields, (Fields{{"Content-Type", "text/plain"}}));
    EXPECT_EQ(node.Body(), "leaf");
}

// A message encapsulated in a part is split from the index of the text around it, so that
// nesting through encapsulated messages does not read the inner bytes again either.
TEST(MessageParser, EncapsulatedMessagesShareTheIndexOfTheirText) {
    const std::string text = "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
                             "--o\r\nContent-Type: message/rfc822\r\n\r\n"
                             "Content-Type: multipart/mixed; boundary=i\r\n\r\n"
                             "--i\r\n\r\ninner\r\n--i--\r\n--o--\r\n";
    ParsedMessage message;
    velm::SetRawText(message.node, std::string_view(text));
    velm::AnalyzeMessage(message, true);
    ASSERT_EQ(message.entities.size(), 1u);
    const auto inner = velm::EncapsulatedMessageOf(message.entities[0]);
    ASSERT_EQ(inner->entities.size(), 1u);
    EXPECT_EQ(inner->entities[0].Body(), "inner");
    // Compares the pointers and not the contents: an equal index built a second time would fail
    // here.
    EXPECT_EQ(inner->entities[0].delimiterLines, message.entities[0].delimiterLines);
}

// Parts split from one index keep every rule of a delimiter line: letter case, white space
// after it, a longer boundary, and one spanning two lines
// (searched for on its own).
TEST(MessageParser, NestedPartsSplitFromTheSharedIndexLikeOnTheirOwn) {
    // The first part opens with "--IN " and closes with "--iN--" and a tab, while "--In-x" stays
    // text. The second has the boundary Outer, which begins with the outer boundary Out, so its
    // lines must not end the part around it. The escaped LF in the third gives the delimiter
    // "--q", CR LF, "--q".
    const std::string text = "Content-Type: multipart/mixed; boundary=\"Out\"\r\n\r\n"
                             "--out\r\nContent-Type: multipart/mixed; boundary=In\r\n\r\n"
                             "--IN \r\n\r\na\r\n--In-x\r\n--in\r\n\r\nb\r\n--iN--\t\r\n"
                             "--OUT\r\nContent-Type: multipart/mixed; boundary=\"Outer\"\r\n\r\n"
                             "--Outer\r\n\r\nc\r\n--Outer--\r\n"
                             "--Out\r\nContent-Type: multipart/mixed; boundary=\"q\r\\\n--q\"\r\n"
                             "\r\n--q\r\n--q\r\n\r\nd\r\n--q\r\n--q--\r\n"
                             "--Out--\r\n";
    ParsedMessage message;
    velm::SetRawText(message.node, std::string_view(text));
    velm::AnalyzeMessage(message, true);
    ASSERT_EQ(message.entities.size(), 3u);
    // One list for each entity in order, holding the bodies of its inner parts; "--In-x" is still
    // part of the first body.
    const std::vector<std::vector<std::string_view>> bodies = {{"a\r\n--In-x", "b"}, {"c"}, {"d"}};
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE(i);
        MimeNode entity = message.entities[i];
        std::vector<MimeNode> children;
        ASSERT_EQ(velm::SplitMultipart(entity, children, false), 1);
        ASSERT_EQ(children.size(), bodies[i].size());
        for (std::size_t j = 0; j < children.size(); ++j)
            EXPECT_EQ(children[j].Body(), bodies[i][j]) << j;
    }
}

} // namespace
