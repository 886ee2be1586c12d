// Round trips of the real-mail readers: any UTF-8 text encoded as RFC 2047 words (B or Q, cut
// into words anywhere, even inside a character) or as RFC 2231 continuations reads back as
// itself, text in a single-byte charset converts like its UTF-8 form, and a message written
// with LF line ends reads like the same message with CR LF when loaded with the option.
#include "charset_conversion.h"
#include "content_fields.h"
#include "encoded_words.h"
#include "extended_parameters.h"
#include "load_options.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Text of code points from every UTF-8 length: ASCII, Latin, CJK, emoji.
rc::Gen<std::string> Utf8Text() {
    // The upper bounds are exclusive, so the code points are 0x20-0x7E, 0xA0-0x7FF, 0x4E00-0x9FFE
    // and 0x1F600-0x1F64F. They include no control character and no surrogate, so the bytes built
    // below are valid UTF-8.
    return rc::gen::map(rc::gen::container<std::vector<uint32_t>>(
                            rc::gen::oneOf(rc::gen::inRange<uint32_t>(0x20, 0x7F),
                                           rc::gen::inRange<uint32_t>(0xA0, 0x800),
                                           rc::gen::inRange<uint32_t>(0x4E00, 0x9FFF),
                                           rc::gen::inRange<uint32_t>(0x1F600, 0x1F650))),
                        [](const std::vector<uint32_t>& points) {
                            std::string text;
                            for (const uint32_t c : points) {
                                // Each branch puts the length marker in the lead byte and six bits
                                // in every byte after it. For example 0xE9 takes the second branch
                                // and gives C3 A9, 0x4E00 gives E4 B8 80, and 0x1F600 gives F0 9F
                                // 98 80.
                                if (c < 0x80) {
                                    text += static_cast<char>(c);
                                } else if (c < 0x800) {
                                    text += static_cast<char>(0xC0 | (c >> 6));
                                    text += static_cast<char>(0x80 | (c & 0x3F));
                                } else if (c < 0x10000) {
                                    text += static_cast<char>(0xE0 | (c >> 12));
                                    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                                    text += static_cast<char>(0x80 | (c & 0x3F));
                                } else {
                                    text += static_cast<char>(0xF0 | (c >> 18));
                                    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                                    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                                    text += static_cast<char>(0x80 | (c & 0x3F));
                                }
                            }
                            return text;
                        });
}

std::string EncodeB(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes form one 24-bit group that is read out six bits at a time, with "=" in place
        // of the digits no byte reaches: "M" is 0x4D0000, digits 19 and 16, so "TQ==". The casts
        // to unsigned char matter, because a sign-extended byte from 0x80 up would overwrite the
        // bits of its neighbours.
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
    }
    return out;
}

// Q as senders write it: printable ASCII as itself, a space as "_", the rest as "=XX".
std::string EncodeQ(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Besides bytes outside printable ASCII, "=", "?" and "_" are escaped: the first two
        // belong to the syntax of the word itself, and a bare "_" would read back as a space.
        if (byte == ' ') {
            out += '_';
        } else if (byte > 32 && byte < 127 && c != '=' && c != '?' && c != '_') {
            out += c;
        } else {
            out += '=';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::string PercentEncode(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Very little stays bare, so the ";", "'" and "%" that structure an extended parameter
        // cannot appear unescaped in the value. "A b" becomes "%41%20b".
        if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '.') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

RC_GTEST_PROP(EncodedWordProperties, WordsCutAnywhereReadBackAsTheirText, ()) {
    const std::string text = *Utf8Text();
    const auto cuts =
        *rc::gen::container<std::vector<size_t>>(rc::gen::inRange<size_t>(0, text.size() + 1));
    // With 0 and the text's length added, the sorted points cover the whole text in order. Equal
    // points give empty words, and an empty text still gives one. Cutting C3 A9 in the middle can
    // give "=?UTF-8?B?ww==?=" followed by "=?utf-8?q?=A9?=", so the decoder must join the bytes
    // before it judges them as UTF-8.
    std::vector<size_t> points = cuts;
    points.push_back(0);
    points.push_back(text.size());
    std::sort(points.begin(), points.end());
    std::string header;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const std::string piece = text.substr(points[i], points[i + 1] - points[i]);
        const bool useB = *rc::gen::arbitrary<bool>();
        // White space between two neighbouring encoded words is not part of the text, so none of
        // these separators may show up in the result.
        if (!header.empty()) header += *rc::gen::element<std::string>(" ", "\r\n ", "\t");
        header +=
            useB ? "=?UTF-8?B?" + EncodeB(piece) + "?=" : "=?utf-8?q?" + EncodeQ(piece) + "?=";
    }
    RC_ASSERT(velm::DecodeEncodedWords(header) == text);
}

RC_GTEST_PROP(EncodedWordProperties, LatinWordsReadLikeTheirUtf8, ()) {
    // Bytes 0x20-0x7E and 0xA0-0xFF: the same characters in iso-8859-15 and windows-1252.
    const auto bytes = *rc::gen::container<std::string>(
        rc::gen::oneOf(rc::gen::inRange<char>(0x20, 0x7F),
                       rc::gen::map(rc::gen::inRange<int>(0xA0, 0x100),
                                    [](int b) { return static_cast<char>(b); })));
    // The same bytes take two routes, through an encoded word and straight through the converter.
    // 0x80-0x9F stay out because windows-1252 has printable characters there where iso-8859-1 has
    // controls.
    const std::string latin1 = velm::DecodeEncodedWords("=?iso-8859-1?Q?" + EncodeQ(bytes) + "?=");
    RC_ASSERT(velm::IsValidUtf8(latin1));
    RC_ASSERT(velm::ConvertToUtf8(bytes, "windows-1252") == latin1);
}

RC_GTEST_PROP(ExtendedParameterProperties, ContinuationsReadBackAsTheirText, ()) {
    const std::string text = *rc::gen::suchThat(
        Utf8Text(), [](const std::string& t) { return t.find('\0') == std::string::npos; });
    const std::string encoded = PercentEncode(text);
    const size_t step = *rc::gen::inRange<size_t>(1, 20);
    std::vector<velm::FieldParameter> list;
    std::string field = "attachment";
    // The test on n gives an empty text its one segment. Cuts ignore the "%XX" triples: "%C3%A9"
    // with a step of 4 becomes "%C3%" and "A9", which decode only after the segments are joined.
    // The charset prefix goes on segment 0 alone.
    for (size_t at = 0, n = 0; at < encoded.size() || n == 0; at += step, ++n) {
        std::string value = encoded.substr(std::min(at, encoded.size()), step);
        if (n == 0) value = "UTF-8''" + value;
        field += "; filename*" + std::to_string(n) + "*=" + value;
    }
    RC_ASSERT(velm::ParseParameterList(field.substr(field.find(';')), list) == 1);
    RC_ASSERT(velm::ExtendedParameterValue(list, "filename") == text);
}

RC_GTEST_PROP(LoadOptionProperties, LfTextsReadAsTheirCrLfForm, ()) {
    const auto lines =
        *rc::gen::container<std::vector<std::string>>(rc::gen::container<std::string>(
            rc::gen::oneOf(rc::gen::inRange<char>(0x20, 0x7F), rc::gen::just('\t'))));
    std::string lf, crlf;
    for (const std::string& line : lines) {
        lf += line + "\n";
        crlf += line + "\r\n";
    }
    // An empty result means the text is used as it stands, which must then already equal the CR LF
    // form, as it does when there are no lines. The generated lines hold neither CR nor LF, so
    // every break comes from the loop above.
    const auto prepared = velm::PrepareLoadedText(lf, 1, nullptr);
    RC_ASSERT((prepared ? *prepared : lf) == crlf);
}

} // namespace
