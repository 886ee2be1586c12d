/*
 * Splits the text of content header fields into a type, a subtype and a list of parameters, and
 * looks up or alters those parameters. The media type and disposition parsers clear their results,
 * normalize the source and hand the rest to one shared routine, which cuts at the first unquoted
 * semicolon and passes what follows to the parameter list parser. Pieces that are not parameters
 * are dropped without failing the whole.
 */
#include "content_fields.h"

#include "header_scanner.h"

#include <cstddef>

namespace velm {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Content fields protect quoted strings only, and find their separators escaped or not.
constexpr QuoteRules kContentRules{.skipLiterals = false, .unescapedOnly = false};

// Separators inside quoted strings are skipped, so the semicolon in name="a;b" does not split the
// parameter.
std::size_t FindSeparator(std::string_view text, char c, std::size_t from = 0) noexcept {
    return FindUnquoted(text, c, from, kContentRules);
}

// The first unescaped double quote after the "=" at equals; npos when none.
std::size_t FindOpeningQuote(std::string_view text, std::size_t equals) noexcept {
    bool escaped = false; // what follows the "=" starts unescaped
    const std::size_t from = equals + 1;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '"' && !escaped) return i;
        // A backslash that is itself escaped does not escape what follows, so after two
        // backslashes a double quote counts as an opening one.
        escaped = (text[i] == '\\' && !escaped);
    }
    return npos;
}

// The type before the first unquoted ";" of text and the parameters after it. Returns 1 when
// a type was taken (the parameters' result), 0 when text is empty or starts with ";".
int32_t ParseTypeAndParameters(std::string_view text, std::optional<std::string>& type,
                               std::vector<FieldParameter>& parameters) {
    if (text.empty()) return 0;
    const std::size_t semicolon = FindSeparator(text, ';');
    if (semicolon == 0) return 0;
    type = std::string(TrimRight(text.substr(0, semicolon)));
    if (semicolon == npos) return 1;
    // The text passed on still starts with the semicolon, which ParseParameterList removes.
    return ParseParameterList(text.substr(semicolon), parameters);
}

} // namespace

int32_t ParseParameterList(std::optional<std::string_view> text,
                           std::vector<FieldParameter>& list) {
    list.clear();
    if (!text) return 0;
    std::string_view rest = TrimSpaces(*text);
    if (!rest.empty() && rest.front() == ';') rest.remove_prefix(1);
    if (rest.empty()) return 1;
    std::size_t from = 0;
    // Each round takes one piece: a=1;;b=2 gives "a=1", an empty piece and "b=2", and the empty
    // one is dropped. After a trailing semicolon from equals the length, where substr is still
    // allowed and gives empty text.
    while (true) {
        const std::size_t semicolon = FindSeparator(rest, ';', from);
        const std::string_view piece =
            rest.substr(from, semicolon == npos ? npos : semicolon - from);
        if (auto parameter = ParseParameter(piece)) list.push_back(std::move(*parameter));
        if (semicolon == npos) return 1;
        from = semicolon + 1;
    }
}

std::optional<FieldParameter> ParseParameter(std::string_view text) {
    // The shortest parameter is a name and "=", such as a=, which is kept with an empty value.
    if (text.size() < 2) return std::nullopt;
    const std::size_t equals = FindSeparator(text, '=');
    if (equals == 0 || equals == npos) return std::nullopt;
    FieldParameter parameter;
    parameter.name = std::string(TrimSpaces(text.substr(0, equals)));
    if (parameter.name.empty()) return std::nullopt;
    if (equals + 1 == text.size()) return parameter;

    const std::size_t open = FindOpeningQuote(text, equals);
    if (open != npos) {
        // Only what lies between the quotes is kept; text between "=" and the opening quote, or
        // after the closing one, is ignored.
        const std::size_t close = QuotedEnd(text, open);
        parameter.value = std::string(text.substr(open + 1, close - open - 1));
    } else {
        parameter.value = std::string(TrimSpaces(text.substr(equals + 1)));
    }
    // Backslashes must go last, since QuotedEnd needs them to tell an escaped quote from the
    // closing one.
    if (!parameter.value.empty()) RemoveBackslashes(parameter.value);
    return parameter;
}

int32_t ParseMediaType(MediaField& field) {
    if (!field.sourceText) {
        field.type.reset();
        field.subtype.reset();
        field.parameters.clear();
        return 0;
    }
    return ParseMediaType(*field.sourceText, field);
}

int32_t ParseMediaType(std::string_view source, MediaValue& field) {
    field.type.reset();
    field.subtype.reset();
    field.parameters.clear();
    // Must outlive text, which may be a view into it.
    std::string scratch;
    const std::string_view text = NormalizedView(source, scratch);
    const std::size_t slash = FindSeparator(text, '/');
    if (slash == 0 || slash == npos) return 0;
    field.type = std::string(TrimRight(text.substr(0, slash)));
    // A failure here does not undo the type: "text/" returns 0 with type "text" and no subtype.
    return ParseTypeAndParameters(TrimSpaces(text.substr(slash + 1)), field.subtype,
                                  field.parameters) == 1 &&
                   field.subtype
               ? 1
               : 0;
}

int32_t ParseDisposition(DispositionField& field) {
    if (!field.sourceText) {
        field.dispositionType.reset();
        field.parameters.clear();
        return 0;
    }
    return ParseDisposition(*field.sourceText, field);
}

int32_t ParseDisposition(std::string_view source, DispositionValue& field) {
    field.dispositionType.reset();
    field.parameters.clear();
    std::string scratch;
    // The result is not needed, because a disposition type is set exactly when one was found.
    ParseTypeAndParameters(NormalizedView(source, scratch), field.dispositionType,
                           field.parameters);
    return field.dispositionType ? 1 : 0;
}

std::optional<std::string_view> FindParameter(const std::vector<FieldParameter>& list,
                                              std::optional<std::string_view> name) noexcept {
    if (!name) return std::nullopt;
    // The first of several equal names wins. The view points into the list and is good only while
    // that parameter is unchanged.
    for (const FieldParameter& parameter : list) {
        if (EqualsIgnoringCase(parameter.name, *name)) return std::string_view(parameter.value);
    }
    return std::nullopt;
}

int32_t SanitizeFilenameParameter(DispositionValue& field) noexcept {
    for (FieldParameter& parameter : field.parameters) {
        if (!EqualsIgnoringCase(parameter.name, "filename")) continue;
        for (char& c : parameter.value) {
            // One character replaces one, so the length stays the same and nothing is allocated:
            // a/b:c.txt becomes a_b_c.txt. The function returns 1 once a filename is found, even
            // if nothing had to change.
            if (std::string_view("\\/:*?\"<>|").find(c) != npos) c = '_';
        }
        return 1;
    }
    return 0;
}

} // namespace velm
