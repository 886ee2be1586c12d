// The command's message description: what each key means for the message written.
#include "command_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using command_test::RunVelm;
using command_test::TempDir;
using Json = nlohmann::json;

// Writes a JSON description to a file, has velm compose turn it into a message and returns the raw
// text, which the tests search for headers and encoded bodies. The spec and the message share a
// temporary directory that lasts for this one call, so the result is read before returning. A
// failed run is recorded as a test failure, but the text is still returned.
std::string ComposeFromSpec(const Json& spec) {
    TempDir dir;
    { std::ofstream(dir / "spec.json") << spec.dump(); }
    const auto composed = RunVelm({"compose", "--spec", dir / "spec.json", "-o", dir / "m.eml"});
    EXPECT_EQ(composed.status, 0) << composed.err;
    return command_test::ReadWhole(dir / "m.eml");
}

TEST(VelmComposeSpec, EntityFormatMissingOrNullMeansNone) {
    struct Case {
        const char* name;
        Json format; // a discarded value stands for a missing key
        const char* contentType;
        const char* encodedBody;
    };
    // The format decides how the line break is encoded. As octet-stream the CR and LF are data and
    // become =0D=0A; as plain text they stay a real line break.
    const Case cases[] = {
        {"missing", Json(Json::value_t::discarded), "Content-Type: application/octet-stream\r\n",
         "a=0D=0Ab"},
        {"null", nullptr, "Content-Type: application/octet-stream\r\n", "a=0D=0Ab"},
        {"plain", "plain", "Content-Type: text/plain; charset=US-ASCII\r\n", "a\r\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json entity = {{"body", "a\r\nb"}, {"encoding", "qp"}};
        // The key is left out altogether here, whereas the null row stores an explicit null; both
        // must give the same result.
        if (!c.format.is_discarded()) entity["format"] = c.format;
        const std::string text =
            ComposeFromSpec({{"to", {{{"address", "ann@example.com"}}}},
                             {"entities", {entity, {{"body", "second"}, {"format", "plain"}}}}});
        const auto part = text.find("Content-Transfer-Encoding: quoted-printable\r\n");
        ASSERT_NE(part, std::string::npos) << text;
        // The encoding header belongs to the first entity, as the second sets no encoding.
        // Searching back and forward from it for a boundary line cuts out that one entity, so the
        // second one's text/plain cannot satisfy the checks.
        const auto header = text.rfind("\r\n--", part);
        ASSERT_NE(header, std::string::npos);
        const std::string entityText = text.substr(header, text.find("\r\n--", part) - header);
        EXPECT_NE(entityText.find(c.contentType), std::string::npos) << entityText;
        EXPECT_NE(entityText.find(std::string("\r\n\r\n") + c.encodedBody), std::string::npos)
            << entityText;
    }
}

TEST(VelmComposeSpec, BodyWithoutFormatStaysPlain) {
    const std::string text =
        ComposeFromSpec({{"to", {{{"address", "ann@example.com"}}}}, {"body", {{"text", "hello"}}}});
    EXPECT_NE(text.find("Content-Type: text/plain"), std::string::npos) << text;
}

TEST(VelmCommand, VersionPrintsOneLineAndSucceeds) {
    const auto outcome = RunVelm({"--version"});
    EXPECT_EQ(outcome.status, 0);
    // VELM_VERSION has to be a string literal, because the compiler joins it to its neighbours.
    EXPECT_EQ(outcome.out, "velm " VELM_VERSION "\n");
}

} // namespace
