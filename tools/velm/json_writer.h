// JSON written as it is produced, laid out exactly as nlohmann::json's dump(2) lays it out, with
// every string carrying its bytes as U+0000..U+00FF (byte_text.h).
#pragma once

#include "output_stream.h"

#include <string_view>
#include <vector>

namespace velm::cli {

class JsonWriter {
public:
    // Indentation stops growing past this many levels of nesting, so that a deeply nested
    // value does not print a number of spaces that grows with the square of its depth.
    static constexpr std::size_t kMaxIndentLevel = 64;

    explicit JsonWriter(OutputStream& out) : out_(out) {}

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    // The name of the next member of the innermost object (a name without escapes).
    void Key(std::string_view name);
    void Bytes(std::string_view bytes);
    void Null();
    void Bool(bool value);

private:
    void BeforeValue();
    void NextItem();
    void Open(char bracket);
    void Close(char bracket);
    void Indent(std::size_t level);

    OutputStream& out_;
    std::vector<bool> empty_; // for each open object or array: nothing in it yet
    bool afterKey_ = false;
};

} // namespace velm::cli
