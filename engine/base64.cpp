#include "base64.h"

#include "large_buffer.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELM_NO_SIMD)
#include <immintrin.h>
#endif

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
// Spare output bytes for the decoder's wide stores.
constexpr std::size_t kDecodeSlack = 8;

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

// 57 bytes to one line of 76 characters; returns the end of the line.
inline char* EncodeLine(const unsigned char* in, char* out) {
    for (std::size_t g = 0; g < kGroupsPerLine; ++g)
        out = EncodeGroup(in + 3 * g, out);
    return out;
}

// Whole lines of 57 bytes, each followed by CR LF when more input follows; leaves fewer
// than 57 bytes.
char* EncodeLines(const unsigned char*& in, std::size_t& left, char* out) {
    while (left >= kBase64LineBytes) {
        out = EncodeLine(in, out);
        in += kBase64LineBytes;
        left -= kBase64LineBytes;
        if (left == 0) break;
        *out++ = '\r';
        *out++ = '\n';
    }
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

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELM_NO_SIMD)
#define VELM_BASE64_AVX2 1

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Six-bit values of 3-byte groups to their characters, 32 (or 16) at once.
__attribute__((target("avx2"))) inline __m256i ToChars(__m256i values) {
    const __m256i offsets =
        _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4,
                         -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    __m256i index = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    index = _mm256_sub_epi8(index, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
    return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, index));
}

// Spreads the 12 bytes at the start of each 128-bit lane over 16 six-bit values.
__attribute__((target("avx2"))) inline __m256i ToSixBits(__m256i bytes) {
    const __m256i spread = _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3,
                                5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    const __m256i high = _mm256_mulhi_epu16(_mm256_and_si256(spread, _mm256_set1_epi32(0x0FC0FC00)),
                                            _mm256_set1_epi32(0x04000040));
    const __m256i low = _mm256_mullo_epi16(_mm256_and_si256(spread, _mm256_set1_epi32(0x003F03F0)),
                                           _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(high, low);
}

__attribute__((target("avx2"))) inline __m256i Load12x2(const unsigned char* a,
                                                        const unsigned char* b) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

// One line: bytes 0-23 and 24-47 as two 32-character blocks, then bytes 45-56 as 16
// characters at 60-75 (60-63 are written twice, alike). Reads and writes stay in the line.
__attribute__((target("avx2"))) inline char* EncodeLineAvx2(const unsigned char* in, char* out) {
    auto* o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, ToChars(ToSixBits(Load12x2(in, in + 12))));
    _mm256_storeu_si256(o + 1, ToChars(ToSixBits(Load12x2(in + 24, in + 36))));
    // Bytes 41-56 loaded, moved down by four so that 45-56 start the lane.
    const __m128i last =
        _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 41)), 4);
    const __m256i chars = ToChars(ToSixBits(_mm256_castsi128_si256(last)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 60), _mm256_castsi256_si128(chars));
    return out + kBase64LineChars;
}

// EncodeLines with AVX2.
__attribute__((target("avx2"))) char* EncodeLinesAvx2(const unsigned char*& in, std::size_t& left,
                                                      char* out) {
    while (left >= kBase64LineBytes) {
        out = EncodeLineAvx2(in, out);
        in += kBase64LineBytes;
        left -= kBase64LineBytes;
        if (left == 0) break;
        *out++ = '\r';
        *out++ = '\n';
    }
    return out;
}

// Checks 32 characters (16 per lane) and turns them into 12 bytes per lane, placed side by
// side in the low 24 bytes; false when any character is outside the alphabet.
__attribute__((target("avx2"))) inline bool DecodeChars(__m256i chars, __m256i& bytes) {
    const __m256i lowBits =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i highBits =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i shift =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i slash = _mm256_set1_epi8(0x2F);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), slash);
    const __m256i low = _mm256_and_si256(chars, slash);
    if (!_mm256_testz_si256(_mm256_shuffle_epi8(lowBits, low), _mm256_shuffle_epi8(highBits, high)))
        return false;
    const __m256i isSlash = _mm256_cmpeq_epi8(chars, slash);
    chars = _mm256_add_epi8(chars, _mm256_shuffle_epi8(shift, _mm256_add_epi8(isSlash, high)));
    const __m256i pairs = _mm256_maddubs_epi16(chars, _mm256_set1_epi32(0x01400140));
    bytes = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    bytes = _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1,
                                                        -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14,
                                                        13, 12, -1, -1, -1, -1));
    bytes = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    return true;
}

__attribute__((target("avx2"))) inline __m256i Load32(const unsigned char* in) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
}

// A whole line of 76 valid characters and its CR LF to 57 bytes: characters 0-31 and 32-63,
// then 60-75 (bytes 45-47 are written twice, alike). Stores reach 4 bytes past the line.
__attribute__((target("avx2"))) inline bool DecodeLineAvx2(const unsigned char* in, char* out) {
    __m256i a, b, c;
    if (!DecodeChars(Load32(in), a) || !DecodeChars(Load32(in + 32), b) ||
        !DecodeChars(
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 60))),
            c))
        return false;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 45), _mm256_castsi256_si128(c));
    return true;
}

// Whole lines, then blocks of 32 valid characters, as long as they last. Stores reach 8
// bytes past the output.
__attribute__((target("avx2"))) const unsigned char*
DecodeValidBlocksAvx2(const unsigned char* p, const unsigned char* end, char*& out) {
    constexpr std::size_t kLine = kBase64LineChars + 2;
    while (static_cast<std::size_t>(end - p) >= kLine && p[kLine - 2] == '\r' &&
           p[kLine - 1] == '\n' && DecodeLineAvx2(p, out)) {
        p += kLine;
        out += kBase64LineBytes;
    }
    __m256i bytes;
    while (end - p >= 32 && DecodeChars(Load32(p), bytes)) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
        p += 32;
        out += 24;
    }
    return p;
}
#endif

} // namespace

std::string EncodeBase64(std::string_view bytes) {
    std::string text = NewLargeString(EncodedSize(bytes.size()));
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    char* out = text.data();
#if defined(VELM_BASE64_AVX2)
    if (HasAvx2()) out = EncodeLinesAvx2(in, left, out);
#endif
    out = EncodeLines(in, left, out);
    EncodeTail(in, left, out);
    return text;
}

std::string DecodeBase64(std::string_view text) {
    // At most three bytes per four characters, and two from an unfinished group.
    std::string bytes = NewLargeString(text.size() / 4 * 3 + 2 + kDecodeSlack);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    char* out = bytes.data();
    DecodeState state;
#if defined(VELM_BASE64_AVX2)
    const bool avx2 = HasAvx2();
#endif
    while (p < end) {
        if (state.count == 0) {
            const auto* start = p;
#if defined(VELM_BASE64_AVX2)
            if (avx2) p = DecodeValidBlocksAvx2(p, end, out);
#endif
            const auto* after = DecodeValidGroups(p, end, out);
            if (after != start) state.lastEndedInPad = false;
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
