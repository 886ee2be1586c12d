#include "quoted_printable.h"

#include "large_buffer.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(VELM_NO_SIMD)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELM_NO_SIMD)
#include <immintrin.h>
#endif

namespace velm {
namespace {

// A character is written only while the line holds at most this many; the 76th column is
// kept for the "=" of a soft line break (or, in text mode, for a line ending before CR LF).
constexpr unsigned kSoftLimit = kQpMaxLineChars - 1;
// A line ended by a soft line break holds at least this many characters before its "=".
constexpr unsigned kShortestSoftLine = kSoftLimit - 2;
// Spare bytes at the end of a buffer for 16-byte stores.
constexpr std::size_t kSlack = 16;

constexpr bool IsLiteral(unsigned c) {
    if (c < 33 || c > 126) return false;
    switch (c) {
    case '!':
    case '"':
    case '#':
    case '$':
    case '-':
    case '=':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
    case '~':
        return false;
    default:
        return true;
    }
}

// What each byte becomes: its characters (padded to four so one store writes them) and
// their number.
struct EncodeTable {
    std::array<std::array<char, 4>, 256> chars{};
    std::array<uint8_t, 256> width{};
};

constexpr EncodeTable kEncode = [] {
    constexpr char kHex[] = "0123456789ABCDEF";
    EncodeTable t{};
    for (unsigned c = 0; c < 256; ++c) {
        if (IsLiteral(c)) {
            t.chars[c] = {static_cast<char>(c), 0, 0, 0};
            t.width[c] = 1;
        } else {
            t.chars[c] = {'=', kHex[c >> 4], kHex[c & 15], 0};
            t.width[c] = 3;
        }
    }
    return t;
}();

// Decoding classes: bytes copied as they are, bytes dropped, and the two that need a look
// at what follows.
enum DecodeClass : uint8_t { kCopy, kDrop, kEquals, kCr };

constexpr uint8_t kNotHex = 0xFF;
struct DecodeTables {
    std::array<uint8_t, 256> cls{};
    std::array<uint8_t, 256> hex{};
};

constexpr DecodeTables kDecode = [] {
    DecodeTables t{};
    for (unsigned c = 0; c < 256; ++c) {
        t.cls[c] = (c == ' ' || c == '\t' || (c >= 33 && c <= 126)) ? kCopy : kDrop;
        t.hex[c] = kNotHex;
    }
    t.cls['='] = kEquals;
    t.cls['\r'] = kCr;
    for (unsigned d = 0; d < 10; ++d)
        t.hex['0' + d] = static_cast<uint8_t>(d);
    for (unsigned d = 0; d < 6; ++d) {
        t.hex['A' + d] = static_cast<uint8_t>(10 + d);
        t.hex['a' + d] = static_cast<uint8_t>(10 + d);
    }
    return t;
}();

inline bool CrLfAt(const unsigned char* in, std::size_t n, std::size_t i) {
    return i + 1 < n && in[i] == '\r' && in[i + 1] == '\n';
}

#if defined(__SSE2__) && !defined(VELM_NO_SIMD)
inline __m128i Load16(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Copy16(char* out, const unsigned char* in) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Load16(in));
}

inline unsigned Bits(__m128i mask) {
    return static_cast<unsigned>(_mm_movemask_epi8(mask));
}

// 0xFF for the bytes of v in low..high.
inline __m128i InRange(__m128i v, uint8_t low, uint8_t high) {
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(low)));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(high - low))), d);
}

// Sum of the 16 bytes of v.
inline unsigned Sum16(__m128i v) {
    const __m128i s = _mm_sad_epu8(v, _mm_setzero_si128());
    return static_cast<unsigned>(_mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4));
}
#endif

// --- Encoder ---------------------------------------------------------------------------

// At least the encoded size, from the number of escaped bytes and (text mode) of CR LF
// pairs: every byte's characters, CR LF pairs as two characters, and the most soft line
// breaks those characters can need (each ends a line of at least 73 of them).
std::size_t EncodedSizeBound(std::size_t n, std::size_t escaped, std::size_t crLf) {
    const std::size_t chars = n + 2 * escaped - 6 * crLf;
    return chars + 2 * crLf + 3 * (chars / kShortestSoftLine);
}

std::size_t EncodedSizeBound(const unsigned char* in, std::size_t n, QpMode mode) {
    std::size_t escaped = 0, crLf = 0;
    for (std::size_t i = 0; i < n; ++i) {
        escaped += kEncode.width[in[i]] == 3;
        crLf += CrLfAt(in, n, i);
    }
    return EncodedSizeBound(n, escaped, mode == QpMode::Text ? crLf : 0);
}

// Writes the encoded characters. Stores run up to 16 bytes past the text written so far.
class QpWriter {
public:
    explicit QpWriter(char* out) : out_(out) {}
    char* end() const { return out_; }

    void Byte(unsigned char c) {
        std::memcpy(out_, kEncode.chars[c].data(), 4);
        out_ += kEncode.width[c];
    }
    void Put(const char* s, std::size_t n) {
        std::memcpy(out_, s, n);
        out_ += n;
    }

private:
    char* out_;
};

// The encoder's position: the next input byte and the characters on the current line.
struct EncodeCursor {
    std::size_t i = 0;
    unsigned line = 0;
};

// Handles the byte at cur.i by the rules: writes it, or makes a line break after which the
// same byte comes again.
void EncodeStep(const unsigned char* in, std::size_t n, QpMode mode, EncodeCursor& cur,
                QpWriter& out) {
    const unsigned char c = in[cur.i];
    const bool text = mode == QpMode::Text;
    if (text && CrLfAt(in, n, cur.i)) {
        out.Put("\r\n", 2);
        cur.line = 0;
        cur.i += 2;
        return;
    }
    const unsigned width = kEncode.width[c];
    if (cur.line + width <= kSoftLimit) {
        out.Byte(c);
        cur.line += width;
        ++cur.i;
        return;
    }
    // The line is full. In text mode a character may still end it at column 76 when CR LF
    // follows; otherwise a soft line break.
    if (text && cur.line + width == kQpMaxLineChars && CrLfAt(in, n, cur.i + 1)) {
        out.Byte(c);
        ++cur.i;
        return;
    }
    out.Put("=\r\n", 3);
    cur.line = 0;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELM_NO_SIMD)
#define VELM_QP_SSSE3 1
#define VELM_SSSE3 __attribute__((target("ssse3"), always_inline)) inline

bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// For each low nibble, the high nibbles (0-7) that make a literal byte with it.
constexpr auto kLiteralByLowNibble = [] {
    std::array<uint8_t, 16> t{};
    for (unsigned c = 0; c < 128; ++c)
        if (IsLiteral(c)) t[c & 15] = static_cast<uint8_t>(t[c & 15] | 1u << (c >> 4));
    return t;
}();

// 0xFF for the bytes of v that are escaped, by two nibble lookups.
VELM_SSSE3 __m128i EscapedMask(__m128i v) {
    const __m128i byLow =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLiteralByLowNibble.data()));
    const __m128i highBit = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i nibble = _mm_set1_epi8(15);
    const __m128i low = _mm_shuffle_epi8(byLow, _mm_and_si128(v, nibble));
    const __m128i high = _mm_shuffle_epi8(highBit, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    return _mm_cmpeq_epi8(_mm_and_si128(low, high), _mm_setzero_si128());
}

__attribute__((target("ssse3"))) std::size_t EncodedSizeBoundSsse3(const unsigned char* in,
                                                                   std::size_t n, QpMode mode) {
    std::size_t escaped = 0, crLf = 0, i = 0;
    while (n - i > 16) { // per-lane counters, emptied before they can overflow
        const std::size_t blocks = std::min<std::size_t>((n - i - 1) / 16, 255);
        __m128i escapedLanes = _mm_setzero_si128(), crLfLanes = _mm_setzero_si128();
        for (std::size_t b = 0; b < blocks; ++b, i += 16) {
            const __m128i v = Load16(in + i);
            escapedLanes = _mm_sub_epi8(escapedLanes, EscapedMask(v));
            const __m128i cr = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
            const __m128i lf = _mm_cmpeq_epi8(Load16(in + i + 1), _mm_set1_epi8('\n'));
            crLfLanes = _mm_sub_epi8(crLfLanes, _mm_and_si128(cr, lf));
        }
        escaped += Sum16(escapedLanes);
        crLf += Sum16(crLfLanes);
    }
    for (; i < n; ++i) {
        escaped += kEncode.width[in[i]] == 3;
        crLf += CrLfAt(in, n, i);
    }
    return EncodedSizeBound(n, escaped, mode == QpMode::Text ? crLf : 0);
}

// How four input bytes, laid out as [4 bytes][4 high digits][4 low digits]["=" x 4], become
// their characters, for each pattern of escaped bytes among them: a shuffle and a length.
struct ExpandTables {
    std::array<std::array<int8_t, 16>, 16> shuffle{};
    std::array<uint8_t, 16> length{};
};

constexpr ExpandTables kExpand = [] {
    ExpandTables t{};
    for (unsigned escaped = 0; escaped < 16; ++escaped) {
        auto& p = t.shuffle[escaped];
        unsigned n = 0;
        for (int j = 0; j < 4; ++j) {
            if (escaped >> j & 1) {
                p[n++] = 12;
                p[n++] = static_cast<int8_t>(4 + j);
                p[n++] = static_cast<int8_t>(8 + j);
            } else {
                p[n++] = static_cast<int8_t>(j);
            }
        }
        t.length[escaped] = static_cast<uint8_t>(n);
        for (; n < 16; ++n)
            p[n] = -1;
    }
    return t;
}();

// Writes the characters of the first `taken` of the 16 bytes v (read from in), whose
// escaped ones are the bits of `escaped`: four bytes at a time by one shuffle each.
VELM_SSSE3 char* ExpandChunk(__m128i v, unsigned escaped, unsigned taken, const unsigned char* in,
                             char* o) {
    if (escaped == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        return o + taken;
    }
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
                                         'C', 'D', 'E', 'F');
    const __m128i nibble = _mm_set1_epi8(15);
    const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i a = _mm_unpacklo_epi32(v, high), b = _mm_unpacklo_epi32(low, equals);
    const __m128i c = _mm_unpackhi_epi32(v, high), d = _mm_unpackhi_epi32(low, equals);
    const __m128i groups[4] = {_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b),
                               _mm_unpacklo_epi64(c, d), _mm_unpackhi_epi64(c, d)};
    const unsigned whole = taken / 4;
    for (unsigned g = 0; g < whole; ++g) {
        const unsigned pattern = escaped >> (4 * g) & 15;
        const __m128i shuffle =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kExpand.shuffle[pattern].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(groups[g], shuffle));
        o += kExpand.length[pattern];
    }
    for (unsigned k = 4 * whole; k < taken; ++k) {
        std::memcpy(o, kEncode.chars[in[k]].data(), 4);
        o += kEncode.width[in[k]];
    }
    return o;
}

// Writes as many of the 16 bytes at in as fit on the line before one needs a decision (a
// CR in text mode, or a character that would pass column 75). Returns how many it wrote.
VELM_SSSE3 unsigned EncodeChunk(const unsigned char* in, QpMode mode, unsigned& line, char*& o) {
    const __m128i v = Load16(in);
    const __m128i escapedMask = EscapedMask(v);
    const __m128i width = _mm_add_epi8(_mm_and_si128(escapedMask, _mm_set1_epi8(2)),
                                       _mm_set1_epi8(1)); // 1 or 3 per byte
    const unsigned crs = mode == QpMode::Text ? Bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))) : 0;
    unsigned taken = 16, total = Sum16(width);
    if (crs != 0 || line + total > kSoftLimit) {
        __m128i sum = width; // running widths, at most 48
        sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 1));
        sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 2));
        sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 4));
        sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 8));
        const __m128i room = _mm_set1_epi8(static_cast<char>(kSoftLimit - line));
        const unsigned stop = crs | Bits(_mm_cmpgt_epi8(sum, room));
        taken = static_cast<unsigned>(__builtin_ctz(stop));
        if (taken == 0) return 0;
        alignas(16) uint8_t sums[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), sum);
        total = sums[taken - 1];
    }
    o = ExpandChunk(v, Bits(escapedMask), taken, in, o);
    line += total;
    return taken;
}

// The encoder 16 bytes at a time; the rules decide byte by byte only where a line ends.
__attribute__((target("ssse3"))) char* EncodeSsse3(const unsigned char* in, std::size_t n,
                                                   QpMode mode, char* o) {
    std::size_t i = 0;
    unsigned line = 0;
    while (i < n) {
        if (n - i >= 16) {
            const unsigned taken = EncodeChunk(in + i, mode, line, o);
            i += taken;
            if (taken == 16) continue;
        }
        EncodeCursor cur{i, line};
        QpWriter out(o);
        EncodeStep(in, n, mode, cur, out);
        i = cur.i;
        line = cur.line;
        o = out.end();
    }
    return o;
}
#endif

// --- Decoder ---------------------------------------------------------------------------

// The decoder's position: the next input byte and the next output byte. Passed and returned
// by value so that it stays in registers.
struct DecodeCursor {
    std::size_t i;
    char* out;
};

// Decodes what starts with the "=" at in[i].
DecodeCursor DecodeEquals(const unsigned char* in, std::size_t n, DecodeCursor cur) {
    const std::size_t i = cur.i;
    if (i + 1 == n) {
        *cur.out = '=';
        return {i + 1, cur.out + 1};
    }
    const unsigned char x = in[i + 1];
    const uint8_t high = kDecode.hex[x];
    if (high != kNotHex) {
        const uint8_t low = i + 2 < n ? kDecode.hex[in[i + 2]] : kNotHex;
        if (low == kNotHex) {
            *cur.out = static_cast<char>(high);
            return {i + 2, cur.out + 1};
        }
        *cur.out = static_cast<char>(high << 4 | low);
        return {i + 3, cur.out + 1};
    }
    if (x == '\r' && CrLfAt(in, n, i + 1)) return {i + 3, cur.out};
    cur.out[0] = '=';
    cur.out[1] = static_cast<char>(x);
    return {i + 2, cur.out + 2};
}

// Decodes the byte at in[i] and what it starts.
DecodeCursor DecodeStep(const unsigned char* in, std::size_t n, DecodeCursor cur) {
    const unsigned char c = in[cur.i];
    switch (kDecode.cls[c]) {
    case kCopy:
        *cur.out = static_cast<char>(c);
        return {cur.i + 1, cur.out + 1};
    case kEquals:
        return DecodeEquals(in, n, cur);
    case kCr:
        if (CrLfAt(in, n, cur.i)) {
            std::memcpy(cur.out, "\r\n", 2);
            return {cur.i + 2, cur.out + 2};
        }
        return {cur.i + 1, cur.out};
    default:
        return {cur.i + 1, cur.out};
    }
}

#if defined(__SSE2__) && !defined(VELM_NO_SIMD)
// Bits of the 16 bytes at p that are not copied as they are (all but space, tab and
// printable bytes other than "=").
inline unsigned SpecialBits(const unsigned char* p) {
    const __m128i v = Load16(p);
    const __m128i plain =
        _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('=')),
                         _mm_or_si128(InRange(v, 32, 126), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
    return ~Bits(plain) & 0xFFFF;
}

// Decodes a window of 16 bytes starting at cur.i, and whatever its last special byte
// starts; in has 32 readable bytes from cur.i. The output never runs ahead of the input,
// so its 16-byte stores stay inside a buffer as long as the input.
inline DecodeCursor DecodeWindow(const unsigned char* in, std::size_t n, DecodeCursor cur) {
    const std::size_t base = cur.i;
    unsigned special = SpecialBits(in + base);
    while (special != 0) {
        const std::size_t k = base + static_cast<unsigned>(__builtin_ctz(special));
        Copy16(cur.out, in + cur.i);
        cur.out += k - cur.i;
        const uint8_t high = kDecode.hex[in[k + 1]], low = kDecode.hex[in[k + 2]];
        if (in[k] == '=' && (high | low) < 16) { // the common escape
            *cur.out++ = static_cast<char>(high << 4 | low);
            cur.i = k + 3;
        } else {
            cur = DecodeStep(in, n, {k, cur.out});
        }
        if (cur.i >= base + 16) return cur;
        special &= ~0u << (cur.i - base);
    }
    Copy16(cur.out, in + cur.i);
    cur.out += base + 16 - cur.i;
    cur.i = base + 16;
    return cur;
}
#endif

#if defined(VELM_QP_SSSE3)
// For each 8-bit pattern of bytes to keep: the shuffle that moves them to the front.
struct CompactTables {
    std::array<std::array<int8_t, 8>, 256> shuffle{};
    std::array<uint8_t, 256> count{};
};

constexpr CompactTables kCompact = [] {
    CompactTables t{};
    for (unsigned keep = 0; keep < 256; ++keep) {
        unsigned n = 0;
        for (int j = 0; j < 8; ++j)
            if (keep >> j & 1) t.shuffle[keep][n++] = static_cast<int8_t>(j);
        t.count[keep] = static_cast<uint8_t>(n);
        for (; n < 8; ++n)
            t.shuffle[keep][n] = -1;
    }
    return t;
}();

// Hexadecimal digits' values, and 0xFF in `valid` for the bytes that are such digits.
VELM_SSSE3 __m128i HexValues(__m128i v, __m128i& valid) {
    const __m128i digit = InRange(v, '0', '9');
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20)); // A-F to a-f
    valid = _mm_or_si128(digit, InRange(folded, 'a', 'f'));
    const __m128i fromDigit = _mm_and_si128(digit, _mm_sub_epi8(v, _mm_set1_epi8('0')));
    const __m128i fromLetter =
        _mm_andnot_si128(digit, _mm_sub_epi8(folded, _mm_set1_epi8('a' - 10)));
    return _mm_or_si128(fromDigit, fromLetter);
}

// Writes 8 bytes of v picked by the bits of keep, and moves o past those kept.
VELM_SSSE3 char* Compact8(__m128i v, unsigned keep, int offset, char* o) {
    const __m128i pick = _mm_add_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompact.shuffle[keep].data())),
        _mm_set1_epi8(static_cast<char>(offset)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(v, pick));
    return o + kCompact.count[keep];
}

// The common window of 16 bytes at cur.i, decoded without a branch per byte: printable
// bytes, spaces and tabs, CR LF pairs, "=" with two hexadecimal digits and soft line breaks.
// False, and nothing done, for any other window (or a CR LF that it would split). in has
// 18 readable bytes from cur.i.
VELM_SSSE3 bool DecodePlainWindow(const unsigned char* in, DecodeCursor& cur) {
    const __m128i v = Load16(in + cur.i), next = Load16(in + cur.i + 1),
                  afterNext = Load16(in + cur.i + 2);
    // Bytes after the window that its last "=" takes, worked out from the bytes alone so
    // that the next window need not wait for the masks below.
    const unsigned carry = in[cur.i + 15] == '=' ? 2 : in[cur.i + 14] == '=' ? 1 : 0;
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    const __m128i ordinary =
        _mm_or_si128(_mm_or_si128(InRange(v, 32, 126), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (Bits(ordinary) != 0xFFFF) return false;
    const unsigned crs = Bits(_mm_cmpeq_epi8(v, cr)), lfs = Bits(_mm_cmpeq_epi8(v, lf));
    // Every CR before an LF and every LF after a CR of this window.
    if ((crs & ~Bits(_mm_cmpeq_epi8(next, lf))) != 0 || (lfs & ~(crs << 1)) != 0) return false;
    const __m128i equals = _mm_cmpeq_epi8(v, _mm_set1_epi8('='));
    const unsigned starts = Bits(equals);
    __m128i highValid, lowValid;
    const __m128i high = HexValues(next, highValid);
    const __m128i low = HexValues(afterNext, lowValid);
    const unsigned escapes = starts & Bits(_mm_and_si128(highValid, lowValid));
    const unsigned softBreaks =
        starts & Bits(_mm_cmpeq_epi8(next, cr)) & Bits(_mm_cmpeq_epi8(afterNext, lf));
    const unsigned hardCrs = crs & ~(softBreaks << 1);
    if ((starts & ~(escapes | softBreaks)) != 0 || (hardCrs & 0x8000) != 0) return false;
    const __m128i decoded =
        _mm_or_si128(_mm_and_si128(_mm_slli_epi16(high, 4), _mm_set1_epi8(-16)), low);
    const __m128i bytes = _mm_or_si128(_mm_and_si128(equals, decoded), _mm_andnot_si128(equals, v));
    // Each escape loses its two digits, each soft line break all three bytes.
    const unsigned dropped =
        escapes << 1 | escapes << 2 | softBreaks | softBreaks << 1 | softBreaks << 2;
    const unsigned keep = ~dropped & 0xFFFF;
    cur.out = Compact8(bytes, keep & 0xFF, 0, cur.out);
    cur.out = Compact8(bytes, keep >> 8, 8, cur.out);
    cur.i += 16 + carry;
    return true;
}

__attribute__((target("ssse3"))) DecodeCursor DecodeSsse3(const unsigned char* in, std::size_t n,
                                                          DecodeCursor cur) {
    while (n - cur.i >= 32)
        if (!DecodePlainWindow(in, cur)) cur = DecodeWindow(in, n, cur);
    return cur;
}
#endif

} // namespace

std::string EncodeQuotedPrintable(std::string_view bytes, QpMode mode) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
#if defined(VELM_QP_SSSE3)
    if (HasSsse3()) {
        std::string text = NewLargeString(EncodedSizeBoundSsse3(in, n, mode) + kSlack);
        text.resize(static_cast<std::size_t>(EncodeSsse3(in, n, mode, text.data()) - text.data()));
        return text;
    }
#endif
    std::string text = NewLargeString(EncodedSizeBound(in, n, mode) + kSlack);
    QpWriter out(text.data());
    for (EncodeCursor cur; cur.i < n;)
        EncodeStep(in, n, mode, cur, out);
    text.resize(static_cast<std::size_t>(out.end() - text.data()));
    return text;
}

std::string DecodeQuotedPrintable(std::string_view text) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::string bytes = NewLargeString(n); // no rule makes the output longer than the input
    DecodeCursor cur{0, bytes.data()};
#if defined(VELM_QP_SSSE3)
    if (HasSsse3()) cur = DecodeSsse3(in, n, cur);
#endif
#if defined(__SSE2__) && !defined(VELM_NO_SIMD)
    while (n - cur.i >= 32)
        cur = DecodeWindow(in, n, cur);
#endif
    while (cur.i < n)
        cur = DecodeStep(in, n, cur);
    bytes.resize(static_cast<std::size_t>(cur.out - bytes.data()));
    return bytes;
}

} // namespace velm
