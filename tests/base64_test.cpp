/*
 * Pins down the Base64 encoder and decoder with fixed cases, damaged input and round trips.
 * Encoding must pad the last group and put CR LF between lines of 76 characters, with none after
 * the last. Decoding is positional: CR LF pairs vanish, but other foreign characters hold their
 * place in a group of four and cost the bytes they touch. RandomBytes feeds the larger tests from
 * fixed seeds, so a failure repeats with the same data.
 */
#include "base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace velm {
namespace {

using namespace std::string_literals;

std::string RandomBytes(std::mt19937& rng, std::size_t n) {
    std::string bytes(n, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(rng() & 0xFF);
    return bytes;
}

// Removes complete pairs only, so a lone CR or LF stays: CR CR LF keeps its first CR.
std::string WithoutCrLf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(Base64Encode, WritesExactGroupsPadsAndLines) {
    // 57 bytes are 19 groups of three and give 19 * 4 = 76 characters. With all bits set, each of
    // them is '/', the last character of the alphabet.
    const std::string line57(57, '\xFF');
    const std::string line76(76, '/');
    const Case cases[] = {
        {"empty input", "", ""},
        {"one zero byte pads twice", "\0"s, "AA=="},
        {"two bytes pad once", "AB", "QUI="},
        {"three bytes need no pad", "ABC", "QUJD"},
        {"every alphabet position",
         "\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14"
         "\x93\x51\x55\x97\x61\x96\x9b\x71\xd7\x9f\x82\x18\xa3\x92"
         "\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf\xc3\x1c\xb3\xd3\x5d\xb7"
         "\xe3\x9e\xbb\xf3\xdf\xbf"s,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
        {"57 bytes fill one line without a break after it", line57, line76},
        {"58 bytes start a second line", line57 + "\xFF", line76 + "\r\n/w=="},
        {"59 bytes", line57 + "\xFF\xFF", line76 + "\r\n//8="},
        {"114 bytes end on a full line", line57 + line57, line76 + "\r\n" + line76},
        {"115 bytes", line57 + line57 + "\xFF", line76 + "\r\n" + line76 + "\r\n/w=="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeBase64(c.input), c.expected);
    }
}

TEST(Base64Encode, BreaksEveryLineAtExactly76Characters) {
    std::mt19937 rng(7);
    for (std::size_t n : {1000u, 4096u, 57u * 40 + 13}) {
        const std::string text = EncodeBase64(RandomBytes(rng, n));
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) {
                EXPECT_LE(text.size() - start, 76u);
                // A break at the very end of the text would leave an empty last line and fail
                // here.
                EXPECT_GT(text.size() - start, 0u);
                break;
            }
            EXPECT_EQ(end - start, 76u);
            start = end + 2;
        }
        // Each started group of three bytes gives four characters: 1000 bytes make 334 groups and
        // 1336 characters.
        EXPECT_EQ(WithoutCrLf(text).size(), (n + 2) / 3 * 4);
    }
}

TEST(Base64Decode, ForgivesWhatItCannotRead) {
    // In a group c1 to c4, byte 1 needs c1 and c2, byte 2 needs c2 and c3, byte 3 needs c3 and c4.
    // In the bare LF case the LF becomes c1 of the second group, so byte 1 is lost; Q, U and J
    // (16, 20, 9) give 05 and 09, and the D left over gives nothing.
    const Case cases[] = {
        {"empty input", "", ""},
        {"padded single byte", "QQ==", "A"},
        {"unpadded single byte", "QQ", "A"},
        {"lone character gives nothing", "Q", ""},
        {"padded two bytes", "QUI=", "AB"},
        {"unpadded two bytes", "QUI", "AB"},
        {"full group", "QUJD", "ABC"},
        {"only CR LF pairs", "\r\n\r\n", ""},
        {"CR LF inside a group is skipped", "QU\r\nJD", "ABC"},
        // The space takes a position: groups "QU J" and a lone "D".
        {"space occupies a position", "QU JD", "A"},
        {"bare LF occupies a position", "QUJD\nQUJD", "ABC\x05\x09"s},
        {"lone CR occupies a position", "QU\rJD", "A"},
        {"CR CR LF skips only the pair", "QU\r\r\nJD", "A"},
        // Invalid c1 suppresses byte 1 only, invalid c4 byte 3 only.
        {"invalid first character", "*UJD", "BC"},
        {"invalid last character", "QUJ*", "AB"},
        {"pad in the middle suppresses its neighbours", "Q=JD", "C"},
        {"characters after a padded group are dropped", "QQ==QU", "A"},
        {"three characters after a padded group are dropped", "QQ==QUJ", "A"},
        {"a full group after a padded group still counts", "QQ==QUJD", "AABC"},
        {"tail after an unpadded group decodes", "QUJDQQ", "ABCA"},
        {"pad at the third position only", "QU=D", "A"},
        {"8-bit bytes take positions", "\xE9QUJD"s, "\x05\x09"s},
    };
    // The same after whole groups and lines of valid text, wherever the case then falls.
    const std::string line = EncodeBase64(std::string(57, 'x')) + "\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeBase64(c.input), c.expected);
        for (std::size_t groups = 1; groups <= 40; ++groups) {
            // Two lines give 114 bytes and each "eHh4" three more, all of them x. The prefix ends
            // on a group boundary, so it must not change how the case is read.
            std::string prefix = line + line;
            for (std::size_t g = 0; g < groups; ++g)
                prefix += "eHh4";
            SCOPED_TRACE(groups);
            ASSERT_EQ(DecodeBase64(prefix + c.input),
                      std::string(114 + 3 * groups, 'x') + c.expected);
        }
    }
}

// Replacing one character of valid text by a byte outside the alphabet loses exactly the
// bytes built from that character, at every position of a group and of a line.
TEST(Base64Decode, InvalidCharacterSuppressesOnlyItsBytes) {
    std::mt19937 rng(3);
    const std::string bytes = RandomBytes(rng, 3 * kBase64LineBytes);
    const std::string text = EncodeBase64(bytes);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int b = 0; b < 256; ++b) {
        // The bytes tried include '=', CR and LF. A CR or LF put in place of a character forms no
        // new pair, because each CR in the text is already followed by its own LF.
        if (alphabet.find(static_cast<char>(b)) != std::string::npos) continue;
        for (std::size_t at = 0, position = 0; at < text.size(); ++at) {
            if (text[at] == '\r' || text[at] == '\n') continue;
            std::string damaged = text;
            damaged[at] = static_cast<char>(b);
            const std::size_t group = position / 4, index = position % 4;
            ++position;
            std::string expected = bytes;
            // Index 0 touches byte 0, index 1 bytes 0 and 1, index 2 bytes 1 and 2, index 3 byte
            // 2. Position 6, for example, is group 1 and index 2, so first is 4 and two bytes are
            // erased.
            const std::size_t first = 3 * group + (index == 0 ? 0 : index - 1);
            expected.erase(first, index == 0 || index == 3 ? 1 : 2);
            ASSERT_EQ(DecodeBase64(damaged), expected) << "byte " << b << " at " << at;
        }
    }
}

TEST(Base64Decode, SkipsLineBreaksButNotBareLineFeeds) {
    std::mt19937 rng(11);
    const std::string bytes = RandomBytes(rng, 1000);
    const std::string text = EncodeBase64(bytes);
    EXPECT_EQ(DecodeBase64(WithoutCrLf(text)), bytes);
    std::string lf = text;
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;)
        lf.erase(at, 1);
    // Each bare LF now takes a position and shifts the groups behind it.
    EXPECT_NE(DecodeBase64(lf), bytes);
}

TEST(Base64RoundTrip, DecodesWhatItEncodes) {
    std::mt19937 rng(20240601);
    for (int round = 0; round < 400; ++round) {
        // The first 200 rounds take each length from 0 to 199, which covers empty input, several
        // line ends and all three remainders of a group.
        const std::size_t n = round < 200 ? static_cast<std::size_t>(round) : rng() % 20000;
        const std::string bytes = RandomBytes(rng, n);
        SCOPED_TRACE(n);
        ASSERT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes);
    }
}

TEST(Base64RoundTrip, DecodesWhatItEncodesInLargeBuffers) {
    std::mt19937 rng(8);
    // 6 MiB is divisible by three, so the 5 extra bytes leave a remainder of two and one pad
    // character.
    const std::string bytes = RandomBytes(rng, (std::size_t{6} << 20) + 5);
    EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes);
}

} // namespace
} // namespace velm
