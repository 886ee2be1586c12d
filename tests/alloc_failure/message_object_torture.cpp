// Loading into a VELMMessage while memory runs out: the load fails with 20001 and leaves the
// object empty, every object made for the half-built tree is released (the module's count
// comes back) and nothing leaks; the round without failure builds the whole tree.
#include "message.h"
#include "module_lock.h"
#include "torture.h"

#include <velm/com_ptr.h>

#include <gtest/gtest.h>

#include <string>

namespace velm::alloc_failure {
namespace {

using automation::Message;

LONG AttachmentCount(IVELMMessage* message) {
    com::ComPtr<IVMimeEntities> attachments;
    if (FAILED(message->get_Attachments(attachments.put()))) return -1;
    LONG count = -1;
    attachments->get_Count(&count);
    return count;
}

TEST(MessageObjectTorture, AFailedLoadLeavesTheObjectEmptyAndReleasesTheTree) {
    const std::string path = std::string(VELM_TEST_DATA) + "/parser/mixed_with_message.eml";
    const std::u16string wide(path.begin(), path.end());
    const int32_t baseline = automation::ModuleLockCount();
    const int64_t rounds = TortureAllocations([&](int64_t n) {
        Message* raw = nullptr;
        if (FAILED(Message::CreateObject(&raw))) return false;
        com::ComPtr<IVELMMessage> message(raw);
        BSTR name = SysAllocString(wide.c_str());
        SHORT value = 0;
        const ArmedResult armed = CallFailing(n, [&] {
            message->LoadMessage(name, &value);
            return int32_t{value};
        });
        SysFreeString(name);
        if (armed.failed) {
            EXPECT_EQ(armed.result, 20001);
            com::Bstr subject;
            EXPECT_EQ(message->get_Subject(subject.put()), E_FAIL);
            EXPECT_LE(AttachmentCount(message.get()), 0);
        } else {
            EXPECT_EQ(armed.result, 1);
            com::ComPtr<IVMessages> inner;
            EXPECT_EQ(message->get_EncapsulatedMessages(inner.put()), S_OK);
            LONG count = 0;
            inner->get_Count(&count);
            EXPECT_EQ(count, 1);
        }
        message = com::ComPtr<IVELMMessage>();
        EXPECT_EQ(automation::ModuleLockCount(), baseline);
        return armed.failed;
    });
    EXPECT_GT(rounds, 10);
}

} // namespace
} // namespace velm::alloc_failure
