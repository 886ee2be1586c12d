/*
 * Feeds header texts through the address parser and compares the mailboxes and groups it finds
 * with literal lists. Parse puts a text into an AddressField, has ParseAddressList fill the
 * field's lists and returns the field, while Box builds the expected items. Two tests parse one
 * field more than once, which shows that a new parse replaces the earlier lists instead of adding
 * to them.
 */
#include "address_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velm {

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads have to stay in
// namespace velm, beside their types; elsewhere a failed comparison would not use them.
void PrintTo(const MailboxItem& m, std::ostream* os) {
    *os << "{" << m.address << ", " << (m.displayName ? "\"" + *m.displayName + "\"" : "none")
        << "}";
}

void PrintTo(const ParsedGroup& g, std::ostream* os) {
    *os << g.name << ": " << testing::PrintToString(g.members);
}

} // namespace velm

namespace {

using velm::AddressField;
using velm::MailboxItem;
using velm::ParsedGroup;

// Leaving out name gives an absent display name, which is not the same as an empty one.
MailboxItem Box(std::string address, std::optional<std::string> name = std::nullopt) {
    return MailboxItem{std::move(address), std::move(name)};
}

AddressField Parse(std::string body) {
    AddressField field;
    field.sourceText = std::move(body);
    velm::ParseAddressList(field);
    return field;
}

TEST(AddressParser, ReadsMailboxesAndGroups) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<MailboxItem> mailboxes;
        std::vector<ParsedGroup> groups;
    };
    // Two rows to trace: in Team: "x;y" <c>, d; , e the quoted semicolon does not end the group
    // but the one after d does, the blank item is dropped, and e is a mailbox again. In
    // <@h1,@h2:a@x> the comma splits even inside brackets, so @h1 becomes a mailbox, and the colon
    // then makes @h2 a group holding a@x.
    const Case cases[] = {
        {"name and address", "Joe Public <jp>", {Box("jp", "Joe Public")}, {}},
        {"address in brackets only", "<jp>", {Box("jp")}, {}},
        {"bare word is an address", "John", {Box("John")}, {}},
        {"no at sign needed", "a@b, c", {Box("a@b"), Box("c")}, {}},
        {"quoted comma stays in the name",
         R"("Public, Joe" <jp@x>, b)",
         {Box("jp@x", "Public, Joe"), Box("b")},
         {}},
        {"comment removed first", "jp (Joe Public)", {Box("jp")}, {}},
        {"escaped quotes kept, backslashes lost",
         R"("Joe \"the\" Public" <jp>)",
         {Box("jp", R"(Joe "the" Public)")},
         {}},
        {"empty item between commas", "a, , c", {Box("a"), Box("c")}, {}},
        {"doubled comma", "a,,c", {Box("a"), Box("c")}, {}},
        {"trailing comma", "a,", {Box("a")}, {}},
        {"name with empty brackets", "Joe <>", {Box("", "Joe")}, {}},
        {"empty brackets alone give nothing", "<>, a", {Box("a")}, {}},
        {"group", "Team: a, c;", {}, {{"Team", {Box("a"), Box("c")}}}},
        {"empty group keeps its name", "Team:;", {}, {{"Team", {}}}},
        {"group without a name", ": a;", {}, {{"", {Box("a")}}}},
        {"empty unnamed group is dropped", ":;, b", {Box("b")}, {}},
        {"group between mailboxes", "a, Team: c;, e", {Box("a"), Box("e")}, {{"Team", {Box("c")}}}},
        {"quoted semicolon inside a group",
         R"(Team: "x;y" <c>, d; , e)",
         {Box("e")},
         {{"Team", {Box("c", "x;y"), Box("d")}}}},
        {"group without semicolon runs to the end", "G: a, b", {}, {{"G", {Box("a"), Box("b")}}}},
        {"text after the semicolon is ignored", "G: a; junk", {}, {{"G", {Box("a")}}}},
        {"folded and tabbed",
         "Joe\r\n\tPublic\t<jp>,\r\n b",
         {Box("jp", "Joe Public"), Box("b")},
         {}},
        {"domain literal protects its comma and quotes",
         R"(<a@["x,y"]>, b)",
         {Box(R"(a@["x,y"])"), Box("b")},
         {}},
        {"quotes in the address are removed", R"("j p"@x)", {Box("j p@x")}, {}},
        {"text after the closing bracket is ignored", "<a> b", {Box("a")}, {}},
        {"route address is split at its colon",
         "<@h1,@h2:a@x>",
         {Box("@h1")},
         {{"@h2", {Box("a@x")}}}},
        {"unclosed comment drops the rest", "a, b (c, d", {Box("a"), Box("b")}, {}},
        {"only a comment", "(nobody)", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AddressField field = Parse(c.body);
        EXPECT_EQ(field.mailboxes, c.mailboxes);
        EXPECT_EQ(field.groups, c.groups);
        EXPECT_EQ(field.sourceText, c.body); // the source text is kept as found
    }
}

TEST(AddressParser, AbsentSourceEmptiesBothLists) {
    AddressField field = Parse("a, G: b;");
    // The first parse left one mailbox and one group, so the lists are empty afterwards only if
    // parsing clears them even without a source.
    field.sourceText.reset();
    velm::ParseAddressList(field);
    EXPECT_TRUE(field.mailboxes.empty());
    EXPECT_TRUE(field.groups.empty());
}

TEST(AddressParser, MailboxAndGroupAlone) {
    // The escaped quotes stay in the name without their backslashes, and the escaped > does not
    // close the bracket, so the address runs on to the last one: b>c.
    EXPECT_EQ(velm::ParseMailbox(R"(\"a\" <b\>c>)"), Box("b>c", R"("a")"));
    // A single mailbox is returned even for empty text; dropping empty items, as with "<>, a"
    // above, happens when a list is parsed.
    EXPECT_EQ(velm::ParseMailbox(""), Box(""));
    // With no colon the name is empty and the whole text is read as members.
    const ParsedGroup group = velm::ParseGroup("a, b");
    EXPECT_EQ(group.name, "");
    EXPECT_EQ(group.members, (std::vector<MailboxItem>{Box("a"), Box("b")}));
}

TEST(AddressParser, ManyAddressesKeepTheirOrder) {
    std::string body;
    constexpr int kCount = 5000;
    // Builds u0@x, u1@x, ... u4999@x, each followed by a comma, so the group appended next starts
    // as an item of its own.
    for (int i = 0; i < kCount; ++i)
        body += "u" + std::to_string(i) + "@x, ";
    body += "G: g1, g2;";
    const AddressField field = Parse(body);
    ASSERT_EQ(field.mailboxes.size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(field.mailboxes[0].address, "u0@x");
    EXPECT_EQ(field.mailboxes[kCount - 1].address, "u" + std::to_string(kCount - 1) + "@x");
    ASSERT_EQ(field.groups.size(), 1u);
    EXPECT_EQ(field.groups[0].members.size(), 2u);
}

// The members of all groups are numbered on in group order, across groups without members,
// and read again from scratch when the field is parsed anew.
TEST(AddressParser, GroupMembersAreFoundByTheirNumberAcrossAllGroups) {
    struct Case {
        const char* name;
        const char* source;
        std::vector<std::string> members;
    };
    // In the third row a@x is number 0, b@x is 1 and c@x is 2: the empty groups E1 to E4 use up no
    // number, and number 3 is past the end.
    const Case cases[] = {
        {"no groups", "a@x, b@x", {}},
        {"one group", "G: a@x, b@x;", {"a@x", "b@x"}},
        {"empty groups between and around",
         "E1:;, G: a@x;, E2:;, E3:;, H: b@x, c@x;, E4:;",
         {"a@x", "b@x", "c@x"}},
        {"mailboxes between groups", "G: a@x;, m@x, H: b@x;", {"a@x", "b@x"}},
        {"only empty groups", "E1:;, E2:;", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddressField field;
        field.sourceText = c.source;
        velm::ParseAddressList(field);
        ASSERT_EQ(field.memberCount, c.members.size());
        for (std::size_t i = 0; i < c.members.size(); ++i) {
            const MailboxItem* member = field.GroupMember(i);
            ASSERT_NE(member, nullptr) << i;
            EXPECT_EQ(member->address, c.members[i]) << i;
        }
        EXPECT_EQ(field.GroupMember(c.members.size()), nullptr);
        // Adding 1 to SIZE_MAX wraps to 0, so a range check written with such a sum would let this
        // index through.
        EXPECT_EQ(field.GroupMember(SIZE_MAX), nullptr);

        // The new text has one member, so number 1, which was b@x in some rows, has to give null
        // now.
        field.sourceText = "X: z@x;";
        velm::ParseAddressList(field);
        ASSERT_EQ(field.memberCount, 1u);
        EXPECT_EQ(field.GroupMember(0)->address, "z@x");
        EXPECT_EQ(field.GroupMember(1), nullptr);
    }
}

} // namespace
