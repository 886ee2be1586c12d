/*
 * Runs the velm command's dump and compose actions as a user would and checks exit status, output,
 * error text and the files left behind. Dump is tested on stored fixtures, mostly through its
 * JSON, which `DumpJson` parses and `Bytes` turns back into raw bytes. Compose is tested by
 * writing a message into a `TempDir` and, where its content matters, reading it back with dump, so
 * those tests depend on both actions. Status 0 means success, 1 that the work failed, and 2 that
 * the command line or spec was wrong.
 */
#include "command_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using command_test::RunVelm;
using command_test::TempDir;
using Json = nlohmann::json;

std::string Fixture(const std::string& name) {
    return std::string(VELM_TEST_DATA) + "/" + name;
}

// The exact bytes a JSON string carries (every code point is one byte).
std::string Bytes(const Json& text) {
    std::string bytes;
    const std::string utf8 = text.get<std::string>();
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Below 0x80 a code point is its own byte, NUL included. Those from U+0080 to U+00FF take
        // two bytes in UTF-8, and both are used up here: C3 BF gives (0x03 << 6) | 0x3F, which is
        // 0xFF. Code points above U+00FF do not occur in such strings and would not survive this.
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
        } else {
            bytes.push_back(static_cast<char>(((c & 0x1F) << 6) | (utf8[++i] & 0x3F)));
        }
    }
    return bytes;
}

// Options go before the path. A bad status is reported with EXPECT because googletest's ASSERT
// macros need a function that returns void. Parsing therefore still runs after a failure, and
// output that is not JSON throws and ends the test.
Json DumpJson(const std::string& path, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"dump", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    const auto outcome = RunVelm(args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return Json::parse(outcome.out);
}

TEST(VelmDump, JsonShowsMailboxesGroupsAndFieldsInOrder) {
    const Json m = DumpJson(Fixture("queries/addresses.eml"));
    EXPECT_EQ(m["subject"], "Groups");
    ASSERT_EQ(m["authors"].size(), 1u); // groups never count as authors
    EXPECT_EQ(m["authors"][0]["display_name"], "Joe Public");
    EXPECT_EQ(m["authors"][0]["address"], "joe@example.com");
    // Plain mailboxes first, then the group members.
    std::vector<std::string> to;
    for (const auto& mailbox : m["to"])
        to.push_back(mailbox["address"]);
    EXPECT_EQ(to, (std::vector<std::string>{"a@example.com", "d@example.com", "b@example.com",
                                            "c@example.com"}));
    ASSERT_EQ(m["groups"]["to"].size(), 1u);
    EXPECT_EQ(m["groups"]["to"][0]["name"], "Team");
    EXPECT_EQ(m["groups"]["to"][0]["members"][0]["display_name"], "Bee, B");
    EXPECT_EQ(m["groups"]["reply_to"][0]["members"].size(), 2u);
    // An absent date is an empty string, while one that is present but unreadable is null, as the
    // next test shows.
    EXPECT_EQ(m["date"], ""); // no Date field
    EXPECT_EQ(m["header_fields"][0]["name"], "From");
    EXPECT_EQ(m["textual_body"]["text"], "Body\r\n");
}

TEST(VelmDump, JsonCarriesDecodedBytesAndTheNestedTree) {
    const Json m = DumpJson(Fixture("queries/mixed.eml"));
    EXPECT_TRUE(m["date"].is_null()); // "32 Jan" cannot be read
    // Checked before index 0 is used: reading past the end of a const JSON array is undefined, not
    // an error that the test could report.
    ASSERT_GE(m["attachments"].size(), 1u);
    const Json& data = m["attachments"][0];
    EXPECT_EQ(data["filename"], "a:b?.bin"); // as written, not sanitised
    // The length is given because the literal starts with a NUL; without it the expected string
    // would be empty.
    EXPECT_EQ(Bytes(data["decoded_body"]), std::string("\x00\x01\x02\xff", 4));
    EXPECT_EQ(m["encapsulated_messages"].size(), 1u);
    EXPECT_EQ(m["encapsulated_messages"][0]["subject"], "Inside");
    bool sawAlternative = false;
    for (const auto& entity : m["mime_entities"])
        if (entity["content_subtype"] == "alternative") {
            sawAlternative = true;
            EXPECT_EQ(entity["mime_entities"].size(), 2u);
        }
    EXPECT_TRUE(sawAlternative);
}

TEST(VelmDump, ReadsStandardInputAndPrintsText) {
    const auto outcome = RunVelm({"dump", "-"}, Fixture("queries/addresses.eml"));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("Subject:   Groups"), std::string::npos) << outcome.out;
    // A group is printed in address syntax, as its name, a colon, the members and a semicolon,
    // after the plain mailboxes. The comma within "Bee, B" is printed without quotes.
    EXPECT_NE(outcome.out.find("To:        a@example.com, d@example.com, Team: Bee, B "
                               "<b@example.com>, c@example.com;\n"),
              std::string::npos)
        << outcome.out;
}

TEST(VelmDump, MissingFileFailsWithTheEngineText) {
    const auto outcome = RunVelm({"dump", "/nonexistent/message.eml"});
    EXPECT_EQ(outcome.status, 1);
    // The command line is well formed, so this is status 1 and not the 2 of a usage error.
    EXPECT_EQ(outcome.err, "velm: The function failed to continue (20005)\n");
}

TEST(VelmCompose, SimpleOptionsRoundTripThroughDump) {
    TempDir dir;
    { std::ofstream(dir / "notes.txt", std::ios::binary) << "line one\r\nline two\r\n"; }
    const auto composed = RunVelm({"compose", "--from", "Joe Q. Public <joe@example.com>", "--to",
                                   "ann@example.com", "--cc", "Bob <bob@example.com>", "--subject",
                                   "Hello there", "--body", "Hi Ann", "--header", "X-Mailer: velm",
                                   "--attach", dir / "notes.txt", "-o", dir / "out.eml"});
    ASSERT_EQ(composed.status, 0) << composed.err;
    const Json m = DumpJson(dir / "out.eml");
    EXPECT_EQ(m["authors"][0]["display_name"], "Joe Q. Public");
    EXPECT_EQ(m["to"][0]["address"], "ann@example.com");
    EXPECT_EQ(m["cc"][0]["display_name"], "Bob");
    EXPECT_EQ(m["subject"], "Hello there");
    EXPECT_EQ(m["textual_body"]["text"], "Hi Ann");
    ASSERT_EQ(m["attachments"].size(), 1u);
    EXPECT_EQ(m["attachments"][0]["filename"], "notes.txt");
    // The CRLF line ends must come back unchanged, so the attachment is compared as bytes.
    EXPECT_EQ(Bytes(m["attachments"][0]["decoded_body"]), "line one\r\nline two\r\n");
    bool sawMailer = false;
    // The position of the added field among the others is not fixed by this test, so the whole
    // list is searched.
    for (const auto& field : m["header_fields"])
        sawMailer |= field["name"] == "X-Mailer" && field["body"] == "velm";
    EXPECT_TRUE(sawMailer);
}

TEST(VelmCompose, SpecFileBuildsGroupsBodyAndEntities) {
    TempDir dir;
    // The library reads a braced list of pairs that start with a string as an object, and any
    // other list as an array. The extra pair of braces round an author, a group or a member is
    // thus what makes an array of one or more objects.
    const Json spec = {
        {"authors", {{{"address", "joe@example.com"}, {"display_name", "Joe, the boss"}}}},
        {"groups",
         {{{"kind", "to"},
           {"name", "Team"},
           {"members", {{{"address", "a@example.com"}}, {{"address", "b@example.com"}}}},
           {"disclose", true}}}},
        {"subject", "Plans"},
        {"entities",
         {{{"body", "plain part"}, {"format", "plain"}, {"alternative", true}},
          {{"body", "<p>html part</p>"}, {"format", "html"}, {"alternative", true}}}}};
    { std::ofstream(dir / "spec.json") << spec.dump(); }
    const auto composed = RunVelm({"compose", "--spec", dir / "spec.json", "-o", dir / "m.eml"});
    ASSERT_EQ(composed.status, 0) << composed.err;
    // The message offers the same text in two formats, and --prefer decides which one becomes the
    // textual body. Group members are also counted among the To mailboxes, hence two below.
    const Json m = DumpJson(dir / "m.eml", {"--prefer", "html"});
    EXPECT_EQ(m["groups"]["to"][0]["name"], "Team");
    EXPECT_EQ(m["to"].size(), 2u);
    EXPECT_EQ(m["authors"][0]["display_name"], "Joe, the boss");
    EXPECT_EQ(m["content_subtype"], "alternative");
    EXPECT_EQ(m["textual_body"]["text"], "<p>html part</p>");
}

TEST(VelmCompose, BadAddressPrintsTheFailureAndLeavesNoFile) {
    TempDir dir;
    const auto outcome = RunVelm({"compose", "--to", "not an address", "-o", dir / "never.eml"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "velm: Invalid email address (20013)\n");
    // Opening a file for reading does not create it, so a stream that is not good shows that
    // nothing was left at the target.
    EXPECT_FALSE(std::ifstream(dir / "never.eml").good());
}

TEST(VelmCompose, ExistingFileIsKeptWithoutOverwrite) {
    TempDir dir;
    { std::ofstream(dir / "kept.eml") << "precious"; }
    const auto outcome = RunVelm({"compose", "--to", "a@example.com", "-o", dir / "kept.eml"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(command_test::ReadWhole(dir / "kept.eml"), "precious");
    // The same command with only --overwrite added succeeds, so the refusal above was due to the
    // existing file alone.
    EXPECT_EQ(
        RunVelm({"compose", "--to", "a@example.com", "-o", dir / "kept.eml", "--overwrite"}).status,
        0);
    EXPECT_NE(command_test::ReadWhole(dir / "kept.eml"), "precious");
}

TEST(VelmCompose, WritesATargetWhoseNameIsAsLongAsTheFolderAllows) {
    TempDir dir;
    for (const size_t length : {248u, 249u, 255u}) {
        // The extension takes four of the characters, so 255 means 251 times "n" plus ".eml". 255
        // bytes is the limit for a name on the usual Linux file systems, which leaves no room for
        // a longer temporary name made from the target's.
        const std::string name = std::string(length - 4, 'n') + ".eml";
        const auto outcome =
            RunVelm({"compose", "--to", "a@example.com", "--subject", "long", "-o", dir / name});
        ASSERT_EQ(outcome.status, 0) << length << outcome.err;
        EXPECT_NE(command_test::ReadWhole(dir / name).find("Subject: long"), std::string::npos);
    }
}

// The engine's texts end at NUL: a value holding one would lose what follows without a word.
TEST(VelmCompose, SpecValueWithNulIsAUsageErrorNamingItsKey) {
    struct Row {
        const char* spec;
        const char* key;
    };
    const Row rows[] = {
        {R"({"to": [{"address": "b@example.com\u0000, everyone@example.com"}]})", "address"},
        {R"({"to": [{"address": "b@example.com"}], "body": {"text": "Pay 100 EUR\u0000 -- do NOT pay"}})",
         "text"},
        {R"({"to": [{"address": "b@example.com"}], "subject": "\u0000"})", "subject"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        { std::ofstream(dir / "spec.json") << row.spec; }
        const auto outcome = RunVelm({"compose", "--spec", dir / "spec.json", "-o", dir / "m.eml"});
        EXPECT_EQ(outcome.status, 2) << row.spec;
        EXPECT_NE(outcome.err.find(std::string("velm: ") + row.key + " holds a NUL"),
                  std::string::npos)
            << outcome.err;
        EXPECT_FALSE(std::ifstream(dir / "m.eml").good()) << row.spec;
    }
}

TEST(VelmCommand, UsageErrorsExitTwo) {
    // No action, an action without its file, and compose without an output are all refused alike.
    // Asking for help is not an error, so dump needs no file there and the status is 0.
    EXPECT_EQ(RunVelm({}).status, 2);
    EXPECT_EQ(RunVelm({"dump"}).status, 2);
    EXPECT_EQ(RunVelm({"compose", "--to", "a@example.com"}).status, 2); // no -o
    EXPECT_EQ(RunVelm({"dump", "--help"}).status, 0);
}

} // namespace
