// The registrar: replacements, then a small recursive-descent parser into a key tree, then the
// tree applied to the user's registry file in one locked write.
#include "registry_store.h"

#include <velm/registrar.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using velm::registry::RegistryFile;
using velm::registry::Value;

namespace {

// Thrown by Replace, Tokenize and Parser, and turned into E_INVALIDARG plus error information by
// VelmRegistrarRun. All three run before the registry file is opened, so a script that fails to
// parse changes nothing.
struct ScriptError {
    std::string what;
};

bool EqualsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Copies the script in one pass, putting a value in place of each %name%. Names match ignoring
// ASCII case, the first matching entry wins, and a null value inserts nothing. Inserted text is
// not searched for further % signs, but it is tokenized afterwards like the rest of the script.
std::string Replace(const std::string& script, const VelmReplacement* r, size_t count) {
    std::string out;
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] != '%') {
            out += script[i];
            continue;
        }
        const size_t end = script.find('%', i + 1);
        if (end == std::string::npos) throw ScriptError{"a % without its closing %"};
        const std::string name = script.substr(i + 1, end - i - 1);
        // Two % signs in a row enclose an empty name and stand for one literal %, so "100%%"
        // becomes "100%".
        if (name.empty()) {
            out += '%';
        } else {
            size_t k = 0;
            while (k < count && !(r[k].name && EqualsFolded(r[k].name, name)))
                ++k;
            if (k == count) throw ScriptError{"no replacement for %" + name + "%"};
            out += r[k].value ? r[k].value : "";
        }
        // Leaves i on the closing %, and the loop's ++i steps past it: in "a%X%b" i goes from 1 to
        // 3, and the next character read is the b at 4.
        i = end;
    }
    return out;
}

// The quoted flag keeps text apart from syntax: '{' in quotes is a name or value, and 'Delete' in
// quotes is a key of that name, not the flag word.
struct Token {
    std::string text;
    bool quoted = false;
};

std::vector<Token> Tokenize(const std::string& s) {
    std::vector<Token> tokens;
    size_t i = 0;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < s.size()) {
        if (space(s[i])) {
            ++i;
            continue;
        }
        Token t;
        if (s[i] == '\'') {
            t.quoted = true;
            // Inside quotes a doubled quote gives one, so 'it''s' reads as it's. Spaces and line
            // breaks are kept, and '' alone gives an empty token rather than none.
            for (++i;; ++i) {
                if (i >= s.size()) throw ScriptError{"a quoted text without its end"};
                if (s[i] == '\'') {
                    if (i + 1 < s.size() && s[i + 1] == '\'') {
                        t.text += '\'';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                t.text += s[i];
            }
        } else {
            // A bare word ends only at white space, so braces and = must stand apart: "a = s" is
            // three tokens, "a=s" is one.
            while (i < s.size() && !space(s[i]))
                t.text += s[i++];
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

// One key of the script. Here value is the key's default value, written after its name, while
// values holds the named ones from val lines.
struct Node {
    enum class Flag { None, NoRemove, ForceRemove, Delete } flag = Flag::None;
    std::string name;
    std::optional<Value> value;
    std::vector<std::pair<std::string, Value>> values; // val name = ...
    std::vector<Node> children;
};

// Recursive descent over the tokens with i_ as the cursor, which only moves forward. Is and IsWord
// look without consuming; Expect and Word consume one token or throw.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    std::vector<Node> Roots() {
        std::vector<Node> roots;
        while (i_ < t_.size()) {
            Node root;
            const std::string name = Word("a root key");
            // Both spellings are accepted and stored as kClassesRoot, so scripts using either one
            // address the same keys in the file.
            if (!EqualsFolded(name, "HKCR") && !EqualsFolded(name, "HKEY_CLASSES_ROOT"))
                throw ScriptError{"the root key " + name + " is not available"};
            root.name = velm::registry::kClassesRoot;
            Expect("{");
            // Makes Unregister visit the children but stop before it would remove the root itself.
            root.flag = Node::Flag::NoRemove;
            root.children = Keys();
            roots.push_back(std::move(root));
        }
        return roots;
    }

private:
    bool Is(const char* text) const {
        return i_ < t_.size() && !t_[i_].quoted && t_[i_].text == text;
    }
    bool IsWord(const char* text) const {
        return i_ < t_.size() && !t_[i_].quoted && EqualsFolded(t_[i_].text, text);
    }
    void Expect(const char* text) {
        if (!Is(text)) throw ScriptError{std::string("expected ") + text + Where()};
        ++i_;
    }
    std::string Where() const {
        return i_ < t_.size() ? " before \"" + t_[i_].text + "\"" : " at the end";
    }
    std::string Word(const char* what) {
        // Refuses bare punctuation, so a missing name is reported here instead of a brace becoming
        // a key name. Quoted punctuation passes.
        if (i_ >= t_.size() ||
            (!t_[i_].quoted && (t_[i_].text == "{" || t_[i_].text == "}" || t_[i_].text == "=")))
            throw ScriptError{std::string("expected ") + what + Where()};
        return t_[i_++].text;
    }
    Value ReadValue() {
        Expect("=");
        const std::string type = Word("a value type");
        const std::string text = Word("a value");
        if (EqualsFolded(type, "s")) {
            // The file holds one value per line, so a text with a line break is refused while the
            // script is still being parsed.
            if (!velm::registry::CanStore(text)) throw ScriptError{"a value with a line break"};
            return {Value::Type::String, text, 0};
        }
        if (EqualsFolded(type, "d")) {
            char* end = nullptr;
            // Base 0 takes decimal, hex and octal: "16", "0x10" and "020" all give 16. The tests
            // after it refuse empty text, trailing characters as in "12x", and, where unsigned
            // long has 64 bits, numbers such as 4294967296 that the cast would cut to 0.
            const unsigned long n = std::strtoul(text.c_str(), &end, 0);
            if (text.empty() || *end || n > 0xFFFFFFFFul) throw ScriptError{"a bad number " + text};
            return {Value::Type::Dword, "", static_cast<uint32_t>(n)};
        }
        throw ScriptError{"the value type " + type + " is not available"};
    }
    // Called with the opening brace already consumed; consumes the closing one before it returns.
    std::vector<Node> Keys() {
        std::vector<Node> keys;
        while (!Is("}")) {
            if (i_ >= t_.size()) throw ScriptError{"a { without its }"};
            keys.push_back(Key());
        }
        ++i_;
        return keys;
    }
    Node Key() {
        Node n;
        // At most one flag word is taken per key. In "ForceRemove Delete" the second word is
        // therefore the key's name.
        if (IsWord("NoRemove"))
            n.flag = Node::Flag::NoRemove;
        else if (IsWord("ForceRemove"))
            n.flag = Node::Flag::ForceRemove;
        else if (IsWord("Delete"))
            n.flag = Node::Flag::Delete;
        if (n.flag != Node::Flag::None) ++i_;
        n.name = Word("a key name");
        // A backslash separates levels in a path, so a name holding one would create several keys
        // where the tree has a single node.
        if (n.name.find('\\') != std::string::npos || !velm::registry::CanStore(n.name))
            throw ScriptError{"the key name " + n.name + " cannot be written"};
        if (Is("=")) n.value = ReadValue();
        if (Is("{")) {
            ++i_;
            while (!Is("}")) {
                if (i_ >= t_.size()) throw ScriptError{"a { without its }"};
                // A bare val starts a named value; a subkey of that name has to be quoted.
                if (IsWord("val")) {
                    ++i_;
                    std::string name = Word("a value name");
                    n.values.emplace_back(std::move(name), ReadValue());
                } else {
                    n.children.push_back(Key());
                }
            }
            ++i_;
        }
        return n;
    }

    std::vector<Token> t_;
    size_t i_ = 0;
};

// Applies a node before its children, so paths grow from the root down. ForceRemove clears the old
// subtree first and then builds the key afresh, while other keys keep the values and subkeys that
// the script does not mention. A Delete node ends here, so anything nested in it is ignored.
void Register(RegistryFile& file, const std::string& parent, const Node& n, bool root) {
    const std::string path = root ? n.name : parent + "\\" + n.name;
    if (n.flag == Node::Flag::Delete) {
        file.DeleteTree(path);
        return;
    }
    if (n.flag == Node::Flag::ForceRemove) file.DeleteTree(path);
    // The root needs no entry of its own, because a listed key below it implies it.
    if (!root) file.CreateKey(path);
    if (n.value) file.SetValue(path, "", *n.value);
    for (const auto& [name, value] : n.values)
        file.SetValue(path, name, value);
    for (const auto& child : n.children)
        Register(file, path, child, false);
}

// Undoes Register from the leaves up: children go first, so that the Subkeys test at the end sees
// what is left of them.
void Unregister(RegistryFile& file, const std::string& parent, const Node& n, bool root) {
    const std::string path = root ? n.name : parent + "\\" + n.name;
    // Register kept no copy of what it deleted, so there is nothing to put back.
    if (n.flag == Node::Flag::Delete) return;
    if (n.flag == Node::Flag::ForceRemove) {
        file.DeleteTree(path);
        return;
    }
    for (const auto& child : n.children)
        Unregister(file, path, child, false);
    // Children have been handled by now; the key itself and its values stay, including those set
    // by this script.
    if (n.flag == Node::Flag::NoRemove) return;
    for (const auto& [name, value] : n.values)
        file.DeleteValue(path, name);
    // A key that still has subkeys is kept, for instance one under which another script has
    // registered its own.
    if (file.Subkeys(path).empty()) file.DeleteTree(path);
}

} // namespace

// Parses the whole script before taking the file lock, then applies all roots to one in-memory
// file that is written once. Registering and unregistering use the same script and differ only in
// the walk over the tree.
HRESULT VelmRegistrarRun(const char* script, const VelmReplacement* replacements, size_t count,
                         BOOL registering) {
    if (!script || (count && !replacements)) return E_INVALIDARG;
    std::vector<Node> roots;
    try {
        roots = Parser(Tokenize(Replace(script, replacements, count))).Roots();
    } catch (const ScriptError& e) {
        velm::registry::ReportError("the registration script cannot be read: " + e.what);
        return E_INVALIDARG;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return velm::registry::ModifyUserFileReporting([&](RegistryFile& file) {
        for (const auto& root : roots) {
            if (registering)
                Register(file, "", root, true);
            else
                Unregister(file, "", root, true);
        }
        return S_OK;
    });
}
