// Content-Type and Content-Disposition bodies: type, subtype or disposition type, parameters.
//
// Names and values are stored as written; every comparison on them ignores letter case.
// RFC 2231 continuations and charsets are not joined or decoded: "name*=utf-8''a" is kept as
// the parameter "name*" with the value "utf-8''a".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// A parameter; the value is empty when the parameter has none.
struct FieldParameter {
    std::string name;
    std::string value;

    friend bool operator==(const FieldParameter&, const FieldParameter&) = default;
};

// What ParseMediaType reads from a Content-Type body.
struct MediaValue {
    std::optional<std::string> type;
    std::optional<std::string> subtype;
    std::vector<FieldParameter> parameters;
};

struct MediaField : MediaValue {
    std::optional<std::string> sourceText;
};

// What ParseDisposition reads from a Content-Disposition body.
struct DispositionValue {
    std::optional<std::string> dispositionType;
    std::vector<FieldParameter> parameters;
};

struct DispositionField : DispositionValue {
    std::optional<std::string> sourceText;
};

// Replaces list by the parameters of text, separated by semicolons outside quoted strings; a
// leading ";" is allowed. Pieces that do not parse are dropped. Returns 0 for absent text,
// else 1.   "; charset=\"utf-8\"; format=flowed" -> {charset utf-8}, {format flowed}
int32_t ParseParameterList(std::optional<std::string_view> text, std::vector<FieldParameter>& list);

// One parameter "name=value" (value quoted or not); none when there is no "=" outside quoted
// strings, nothing before it, or the text is shorter than two bytes. A quoted value runs to
// its closing quote (or the end) and loses its backslashes; an unquoted one is trimmed.
//   " name = \"a\\\"b\" x" -> {name, a"b};   "x=" -> {x, ""};   "=v" -> none
std::optional<FieldParameter> ParseParameter(std::string_view text);

// Fills type, subtype and parameters from field's source text. Returns 1 when a type and a
// subtype were found, else 0 (what was found stays).
//   "text/plain; charset=us-ascii (x)" -> 1, text, plain, {charset us-ascii}
//   "text/" -> 0, type text;   "text" -> 0;   "/plain" -> 0
int32_t ParseMediaType(MediaField& field);
// The same from source.
int32_t ParseMediaType(std::string_view source, MediaValue& field);

// Fills the disposition type and parameters from field's source text. Returns 1 when a
// disposition type was found.   "attachment; filename=a.txt" -> 1;  "; filename=a" -> 0
int32_t ParseDisposition(DispositionField& field);
// The same from source.
int32_t ParseDisposition(std::string_view source, DispositionValue& field);

// The value of the first parameter named name (letter case ignored); none when there is none
// or name is absent.
std::optional<std::string_view> FindParameter(const std::vector<FieldParameter>& list,
                                              std::optional<std::string_view> name) noexcept;

// Replaces each of \ / : * ? " < > | in the value of the first "filename" parameter by "_".
// Returns 1 when there is such a parameter, else 0.   "a:b?.txt" -> "a_b_.txt"
int32_t SanitizeFilenameParameter(DispositionValue& field) noexcept;

} // namespace velm
