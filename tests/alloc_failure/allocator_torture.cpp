// The failing allocator itself: it fails exactly the allocation it was told to, once.
#include "failing_allocator.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>

namespace velm::alloc_failure {
namespace {

TEST(FailingAllocator, FailsTheNthAllocationOnly) {
    std::unique_ptr<int> first, second, third, fourth;
    bool thirdFailed = false;
    // Counting starts here: allocations 1 and 2 succeed, the third throws, and the fourth succeeds
    // although nothing was disarmed in between.
    FailAllocation(3);
    first = std::make_unique<int>(1);
    second = std::make_unique<int>(2);
    // Outcomes wait in locals until FailAllocation(0), which keeps GoogleTest's own allocations
    // out of the armed stretch.
    const bool failedEarly = FailureHappened();
    try {
        third = std::make_unique<int>(3);
    } catch (const std::bad_alloc&) {
        thirdFailed = true;
    }
    const bool failedNow = FailureHappened();
    fourth = std::make_unique<int>(4);
    FailAllocation(0);
    EXPECT_FALSE(failedEarly);
    EXPECT_TRUE(thirdFailed);
    EXPECT_TRUE(failedNow);
    EXPECT_EQ(third, nullptr);
    EXPECT_EQ(*first + *second + *fourth, 7);
}

TEST(FailingAllocator, NothrowFormsReturnNull) {
    FailAllocation(1);
    // When nothrow new yields null the initialiser is skipped, so the 5 is not written anywhere.
    int* block = new (std::nothrow) int(5);
    FailAllocation(0);
    EXPECT_EQ(block, nullptr);
}

TEST(FailingAllocator, DisarmedAllocatesAsUsual) {
    // 0 arms nothing, so even a 100-character string, too long for a short-string buffer, gets its
    // memory.
    const auto armed =
        CallFailing(0, [] { return static_cast<int32_t>(std::string(100, 'x').size()); });
    EXPECT_EQ(armed.result, 100);
    EXPECT_FALSE(armed.failed);
}

} // namespace
} // namespace velm::alloc_failure
