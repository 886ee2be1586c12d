// Helpers shared by the query tests: loading fixtures and reading texts in two steps.
#pragma once

#include <velm/message_file.h>
#include <velm/query.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace query_test {

// Owns a handle for the length of a test.
class Handle {
public:
    Handle() = default;
    explicit Handle(EmlHandle* handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Reset(); }

    EmlHandle* get() const { return handle_; }
    EmlHandle** out() {
        Reset();
        return &handle_;
    }
    void Reset() {
        if (handle_) EmlHandleDestroy(&handle_);
    }

private:
    EmlHandle* handle_ = nullptr;
};

inline std::string FixturePath(const char* name) {
    return std::string(VELM_TEST_DATA) + "/queries/" + name;
}

// Loads tests/data/queries/<name> as a parsed message.
inline EmlHandle* Load(const char* name) {
    EmlHandle* handle = nullptr;
    const int32_t result = EmlMsgLoad(&handle, FixturePath(name).c_str());
    EXPECT_EQ(result, EML_SUCCESS) << name;
    return handle;
}

// Reads a text the way callers do: ask for the size, allocate it, fetch the text. query is
// called as query(buffer, size) and must return 1 both times.
template <class Query> std::string ReadText(Query query) {
    int32_t size = 0;
    EXPECT_EQ(query(nullptr, &size), EML_SUCCESS);
    if (size < 1) {
        ADD_FAILURE() << "size needed " << size;
        return {};
    }
    std::string buffer(static_cast<size_t>(size), '#');
    int32_t capacity = size;
    EXPECT_EQ(query(buffer.data(), &capacity), EML_SUCCESS);
    EXPECT_LT(capacity, size);
    EXPECT_EQ(buffer[static_cast<size_t>(capacity)], '\0');
    return buffer.substr(0, static_cast<size_t>(capacity));
}

// The size a query reports without a buffer.
template <class Query> int32_t SizeNeeded(Query query) {
    int32_t size = 0;
    EXPECT_EQ(query(nullptr, &size), EML_SUCCESS);
    return size;
}

} // namespace query_test
