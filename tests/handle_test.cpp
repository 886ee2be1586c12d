#include "guard.h"
#include "handle.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

int gDestroyed = 0;

template <int32_t Kind> struct Probe : velm::HandleObject {
    static constexpr int32_t kKind = Kind;
    ~Probe() override { ++gDestroyed; }
};

TEST(Handle, NewHandleHasItsKindAndAZeroFlagWord) {
    EmlHandle* handle = velm::NewHandle(std::make_unique<Probe<2>>());
    EXPECT_EQ(EmlHandleKind(handle), 2);
    EXPECT_EQ(handle->flags, 0u);
    EXPECT_NE(velm::HandleAs<Probe<2>>(handle), nullptr);
    EXPECT_EQ(velm::HandleAs<Probe<3>>(handle), nullptr);
    EXPECT_EQ(velm::HandleAs<Probe<2>>(nullptr), nullptr);
    EmlHandleDestroy(&handle);
}

TEST(Handle, DestroyDestroysTheObjectOfEveryKindAndClearsTheVariable) {
    EmlHandle* handles[] = {velm::NewHandle(std::make_unique<Probe<1>>()),
                            velm::NewHandle(std::make_unique<Probe<2>>()),
                            velm::NewHandle(std::make_unique<Probe<3>>())};
    gDestroyed = 0;
    for (auto& handle : handles) {
        EXPECT_EQ(EmlHandleDestroy(&handle), EML_SUCCESS);
        EXPECT_EQ(handle, nullptr);
    }
    EXPECT_EQ(gDestroyed, 3);
}

TEST(Handle, DestroyRejectsAnAbsentVariableThenAnEmptyOne) {
    EXPECT_EQ(EmlHandleDestroy(nullptr), EML_ERROR_INVALID_PARAMETER);
    EmlHandle* empty = nullptr;
    EXPECT_EQ(EmlHandleDestroy(&empty), EML_ERROR_INVALID_HANDLE);
    EXPECT_EQ(EmlHandleKind(nullptr), EML_ERROR_INVALID_HANDLE);
}

TEST(Guard, AnyExceptionBecomesAllocationFailureAndIsRecorded) {
    EXPECT_EQ(velm::Guarded([]() -> int32_t { throw std::bad_alloc(); }), -1);
    EXPECT_EQ(velm::Guarded([]() -> int32_t { throw std::length_error("too long"); }), -1);
    EXPECT_EQ(velm::Guarded([] { return 1; }), 1);

    int32_t lastResult = 1;
    EXPECT_EQ(velm::GuardedRecord(lastResult, []() -> int32_t { throw std::bad_alloc(); }), -1);
    EXPECT_EQ(lastResult, -1);
    EXPECT_EQ(velm::GuardedRecord(lastResult, [] { return 1; }), 1);
    EXPECT_EQ(lastResult, -1);
}

} // namespace
