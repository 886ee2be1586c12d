// One registry file in the REGEDIT4 text layout:
//
//   REGEDIT4
//
//   [HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32]
//   @="/usr/lib/x86_64-linux-gnu/libvelm.so.2"
//   "ThreadingModel"="Apartment"
//   "Flags"=dword:00000000
//
// Key paths and value names compare ignoring ASCII letter case and keep the case they were
// written in. Reading never fails: a line that cannot be read is remembered (for the error a
// write must give) and skipped, and the lines after it are read as if it were not there.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm::registry {

struct Value {
    enum class Type { String, Dword } type = Type::String;
    std::string text;    // String
    uint32_t number = 0; // Dword
    bool operator==(const Value&) const = default;
};

struct Key {
    std::string path;                                  // as first written
    std::vector<std::pair<std::string, Value>> values; // "" is the default value
};

class RegistryFile {
public:
    static RegistryFile Parse(std::string_view text);
    std::string Serialise() const;

    // The numbers (from 1) of the lines Parse could not read.
    const std::vector<size_t>& UnreadableLines() const { return unreadable_; }

    bool HasKey(std::string_view path) const;
    const Value* Find(std::string_view path, std::string_view name) const;
    // Direct subkey names of path, in the order the file lists them (sorted, ignoring case).
    std::vector<std::string> Subkeys(std::string_view path) const;

    // Creates the key (and so, implicitly, its parents) when missing.
    void CreateKey(std::string_view path);
    void SetValue(std::string_view path, std::string_view name, Value value);
    void DeleteValue(std::string_view path, std::string_view name);
    // Removes the key and everything below it.
    void DeleteTree(std::string_view path);

private:
    static std::string Fold(std::string_view path);
    std::map<std::string, Key> keys_; // by folded path: a key's subtree is one contiguous run
    std::vector<size_t> unreadable_;
};

// Text of a value or key name that the layout cannot hold (a line break): refused on write.
bool CanStore(std::string_view text);

} // namespace velm::registry
