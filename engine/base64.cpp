#include "base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace velm {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kGroupsPerLine = kBase64LineBytes / 3;

// Two output characters for every 12-bit value, so a 3-byte group takes two lookups.
constexpr auto kPairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t v = 0; v < pairs.size(); ++v)
        pairs[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
    return pairs;
}();

// Decoding: a character's value moved to its place in the 24-bit group, or kInvalid.
constexpr uint32_t kInvalid = 0x01000000;
struct DecodeTables {
    std::array<uint8_t, 256> value{}; // 0..63, or 0xFF outside the alphabet
    std::array<std::array<uint32_t, 256>, 4> shifted{};
};
constexpr uint8_t kNoValue = 0xFF;

constexpr DecodeTables kDecode = [] {
    DecodeTables t{};
    for (auto& v : t.value)
        v = kNoValue;
    for (auto& s : t.shifted)
        s.fill(kInvalid);
    for (uint32_t v = 0; v < 64; ++v) {
        const auto c = static_cast<unsigned char>(kAlphabet[v]);
        t.value[c] = static_cast<uint8_t>(v);
        for (int k = 0; k < 4; ++k)
            t.shifted[k][c] = v << (18 - 6 * k);
    }
    return t;
}();

std::size_t EncodedSize(std::size_t n) {
    if (n == 0) return 0;
    const std::size_t chars = (n + 2) / 3 * 4;
    const std::size_t lines = (chars + kBase64LineChars - 1) / kBase64LineChars;
    return chars + 2 * (lines - 1);
}

inline char* PutPair(char* out, uint32_t twelveBits) {
    std::memcpy(out, kPairs[twelveBits].data(), 2);
    return out + 2;
}

inline char* EncodeGroup(const unsigned char* in, char* out) {
    const uint32_t v = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
    return PutPair(PutPair(out, v >> 12), v & 0xFFF);
}

// 57 bytes to one line of 76 characters.
inline char* EncodeLine(const unsigned char* in, char* out) {
    for (std::size_t g = 0; g < kGroupsPerLine; ++g)
        out = EncodeGroup(in + 3 * g, out);
    return out;
}

char* EncodeTail(const unsigned char* in, std::size_t n, char* out) {
    for (; n >= 3; n -= 3, in += 3)
        out = EncodeGroup(in, out);
    if (n == 0) return out;
    const uint32_t b1 = in[0];
    const uint32_t b2 = n == 2 ? in[1] : 0;
    *out++ = kAlphabet[b1 >> 2];
    *out++ = kAlphabet[(b1 & 3) << 4 | b2 >> 4];
    *out++ = n == 2 ? kAlphabet[(b2 & 15) << 2] : '=';
    *out++ = '=';
    return out;
}

// The decoder's state between bytes: characters of the unfinished group, and whether the
// last complete group ended in "=".
struct DecodeState {
    unsigned char group[4];
    int count = 0;
    bool lastEndedInPad = false;
};

inline bool Valid(unsigned char c) {
    return kDecode.value[c] != kNoValue;
}

// Up to three bytes from a group of four characters (or the 2 or 3 of an unfinished one),
// each only when both characters it is built from are valid.
char* DecodePartialGroup(const unsigned char* g, int count, char* out) {
    const uint32_t p = kDecode.value[g[0]], q = kDecode.value[g[1]];
    if (Valid(g[0]) && Valid(g[1])) *out++ = static_cast<char>(p << 2 | q >> 4);
    if (count < 3) return out;
    const uint32_t r = kDecode.value[g[2]];
    if (Valid(g[1]) && Valid(g[2])) *out++ = static_cast<char>((q & 15) << 4 | r >> 2);
    if (count < 4) return out;
    const uint32_t s = kDecode.value[g[3]];
    if (Valid(g[2]) && Valid(g[3])) *out++ = static_cast<char>((r & 3) << 6 | s);
    return out;
}

// Whole groups of four valid characters, as long as they last. Returns the input position
// after them.
inline const unsigned char* DecodeValidGroups(const unsigned char* p, const unsigned char* end,
                                              char*& out) {
    while (end - p >= 4) {
        const uint32_t v = kDecode.shifted[0][p[0]] | kDecode.shifted[1][p[1]] |
                           kDecode.shifted[2][p[2]] | kDecode.shifted[3][p[3]];
        if (v & kInvalid) break;
        out[0] = static_cast<char>(v >> 16);
        out[1] = static_cast<char>(v >> 8);
        out[2] = static_cast<char>(v);
        out += 3;
        p += 4;
    }
    return p;
}

} // namespace

std::string EncodeBase64(std::string_view bytes) {
    std::string text(EncodedSize(bytes.size()), '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    char* out = text.data();
    while (left >= kBase64LineBytes) {
        out = EncodeLine(in, out);
        in += kBase64LineBytes;
        left -= kBase64LineBytes;
        if (left == 0) break;
        *out++ = '\r';
        *out++ = '\n';
    }
    EncodeTail(in, left, out);
    return text;
}

std::string DecodeBase64(std::string_view text) {
    // At most three bytes per four characters, and two from an unfinished group.
    std::string bytes(text.size() / 4 * 3 + 2, '\0');
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    char* out = bytes.data();
    DecodeState state;
    while (p < end) {
        if (state.count == 0) {
            const auto* after = DecodeValidGroups(p, end, out);
            if (after != p) state.lastEndedInPad = false;
            p = after;
            if (p == end) break;
        }
        if (p[0] == '\r' && end - p >= 2 && p[1] == '\n') {
            p += 2;
            continue;
        }
        state.group[state.count++] = *p++;
        if (state.count == 4) {
            out = DecodePartialGroup(state.group, 4, out);
            state.lastEndedInPad = state.group[3] == '=';
            state.count = 0;
        }
    }
    if (state.count >= 2 && !state.lastEndedInPad)
        out = DecodePartialGroup(state.group, state.count, out);
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

} // namespace velm
