/*
 * Parses registry text into a map from case-folded path to key, answers look-ups and edits on that
 * map, and writes it back as text. Parse goes through the same CreateKey and SetValue as later
 * edits, so repeated keys and names merge by the same rules. Because the map is sorted by folded
 * path, subtree operations start at the path plus a backslash and walk on while that prefix lasts.
 * Lines that cannot be read are kept only as numbers, so callers must check UnreadableLines before
 * they write Serialise's result over the source.
 */
#include "registry_file.h"
#include "guid_text.h"

#include <algorithm>
#include <cstdio>

namespace velm::registry {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";

// Drops a carriage return at the end, so files with CRLF line ends read the same as those with LF.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

bool EqualsFolded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto f = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
               return f(x) == f(y);
           });
}

// A quoted string from s at its opening quote; advances s past the closing quote.
std::optional<std::string> ReadQuoted(std::string_view& s) {
    if (s.empty() || s.front() != '"') return std::nullopt;
    std::string out;
    for (size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return std::nullopt;
            out += s[++i];
        } else if (c == '"') {
            s.remove_prefix(i + 1);
            return out;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

// The inverse of ReadQuoted: a\b"c is written as "a\\b\"c".
std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

// Expects a trimmed line that is not empty, since it looks at the first character at once. The @
// form leaves name empty, which is how the default value is stored.
std::optional<std::pair<std::string, Value>> ReadValueLine(std::string_view line) {
    std::string name;
    if (line.front() == '@') {
        line.remove_prefix(1);
    } else {
        auto quoted = ReadQuoted(line);
        if (!quoted) return std::nullopt;
        name = std::move(*quoted);
    }
    line = Trim(line);
    if (line.empty() || line.front() != '=') return std::nullopt;
    line = Trim(line.substr(1));
    Value value;
    if (!line.empty() && line.front() == '"') {
        auto text = ReadQuoted(line);
        // Anything but blanks after the closing quote makes the line unreadable.
        if (!text || !Trim(line).empty()) return std::nullopt;
        value.text = std::move(*text);
    } else if (line.size() == 14 && EqualsFolded(line.substr(0, 6), "dword:")) {
        // The length of 14 tested above is six characters of "dword:" plus eight digits, so
        // "dword:10" is refused and "dword:00000010" gives 16.
        const auto n = com::HexNumber(line.substr(6)); // eight digits
        if (!n) return std::nullopt;
        value.type = Value::Type::Dword;
        value.number = static_cast<uint32_t>(*n);
    } else {
        return std::nullopt;
    }
    return std::make_pair(std::move(name), std::move(value));
}

} // namespace

// Parse cuts the text at each line feed before it looks at quotes, so a line break inside a name
// or value would split it into two broken lines.
bool CanStore(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

// Changes ASCII capitals only and keeps the length, so an offset into a folded path also fits the
// path as written. Subkeys depends on this.
std::string RegistryFile::Fold(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

RegistryFile RegistryFile::Parse(std::string_view text) {
    RegistryFile file;
    // Points into keys_. Adding to a std::map does not move its elements, so the pointer holds
    // while more keys are created.
    Key* current = nullptr;
    bool headerSeen = false;
    size_t number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == ';') continue;
        // The first line that is neither blank nor a comment must be the header. If it is a key
        // line instead, it is counted as unreadable and then still read as a key.
        if (!headerSeen) {
            headerSeen = true;
            if (line == kHeader) continue;
            file.unreadable_.push_back(number); // and read on: the keys below may still be fine
            if (line.front() != '[') continue;
        }
        if (line.front() == '[') {
            // Cleared first, so values under a bad key line are reported as unreadable rather than
            // added to the key before it.
            current = nullptr;
            if (line.size() < 3 || line.back() != ']' || line[1] == '-') {
                file.unreadable_.push_back(number);
                continue;
            }
            const std::string_view path = line.substr(1, line.size() - 2);
            file.CreateKey(path);
            // Looked up again by folded path because the key may have existed already; a second
            // section for a key adds to the first.
            current = &file.keys_.find(Fold(path))->second;
            continue;
        }
        auto value = current ? ReadValueLine(line) : std::nullopt;
        if (!value) {
            file.unreadable_.push_back(number);
            continue;
        }
        // When a name is repeated, the last value wins, in the place and spelling of the first.
        file.SetValue(current->path, value->first, std::move(value->second));
    }
    return file;
}

// Keys come out sorted by folded path, with comments and the original blank lines gone. Values
// keep the order in which they were added.
std::string RegistryFile::Serialise() const {
    std::string out(kHeader);
    out += "\n";
    for (const auto& [folded, key] : keys_) {
        out += "\n[" + key.path + "]\n";
        for (const auto& [name, value] : key.values) {
            out += name.empty() ? std::string("@") : Quote(name);
            if (value.type == Value::Type::String) {
                out += "=" + Quote(value.text) + "\n";
            } else {
                char number[16];
                // Pads to eight digits, the one width ReadValueLine accepts.
                std::snprintf(number, sizeof number, "%08x", value.number);
                out += std::string("=dword:") + number + "\n";
            }
        }
    }
    return out;
}

// A key also exists when only a deeper one is listed: [A\B\C] alone makes A and A\B present. Find
// and the iteration in Serialise see listed keys only.
bool RegistryFile::HasKey(std::string_view path) const {
    const std::string folded = Fold(path);
    if (keys_.count(folded)) return true;
    const auto below = keys_.lower_bound(folded + "\\");
    return below != keys_.end() && below->first.starts_with(folded + "\\");
}

// The pointer leads into this object, so it must not be kept across changes to the key's values.
const Value* RegistryFile::Find(std::string_view path, std::string_view name) const {
    const auto key = keys_.find(Fold(path));
    if (key == keys_.end()) return nullptr;
    for (const auto& [n, value] : key->second.values)
        if (EqualsFolded(n, name)) return &value;
    return nullptr;
}

std::vector<std::string> RegistryFile::Subkeys(std::string_view path) const {
    const std::string prefix = Fold(path) + "\\";
    std::vector<std::string> names;
    for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix);
         ++it) {
        // For path A and the entry A\Bc\D the prefix has length 2, the rest is Bc\D and the name
        // Bc. Entries A\Bc and A\Bc\D both give Bc, hence the test for duplicates.
        const std::string_view rest = std::string_view(it->second.path).substr(prefix.size());
        const std::string name(rest.substr(0, rest.find('\\')));
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return EqualsFolded(n, name); }))
            names.push_back(name);
    }
    return names;
}

void RegistryFile::CreateKey(std::string_view path) {
    const std::string folded = Fold(path);
    // An existing key keeps its values and first spelling.
    if (!keys_.count(folded)) keys_.emplace(folded, Key{std::string(path), {}});
}

void RegistryFile::SetValue(std::string_view path, std::string_view name, Value value) {
    CreateKey(path);
    Key& key = keys_.find(Fold(path))->second;
    for (auto& [n, v] : key.values) {
        if (EqualsFolded(n, name)) {
            v = std::move(value);
            return;
        }
    }
    key.values.emplace_back(std::string(name), std::move(value));
}

// Does nothing when the key or value is missing. The key stays even when its last value goes.
void RegistryFile::DeleteValue(std::string_view path, std::string_view name) {
    const auto key = keys_.find(Fold(path));
    if (key == keys_.end()) return;
    auto& values = key->second.values;
    std::erase_if(values, [&](const auto& entry) { return EqualsFolded(entry.first, name); });
}

void RegistryFile::DeleteTree(std::string_view path) {
    const std::string folded = Fold(path);
    // Erased apart from the run below, since other keys can sort in between: a space sorts before
    // a backslash, so "a\b c" lies between "a\b" and "a\b\d".
    keys_.erase(folded);
    // The trailing backslash limits the run to real descendants: deleting a\b leaves a\bc alone.
    const std::string prefix = folded + "\\";
    auto it = keys_.lower_bound(prefix);
    while (it != keys_.end() && it->first.starts_with(prefix))
        it = keys_.erase(it);
}

} // namespace velm::registry
