#include "message.h"
#include "registry_scratch.h"

#include <velm/com_ptr.h>
#include <velm/message.h>
#include <velm/message_file.h>
#include <velm/query.h>

#include <gtest/gtest.h>

#include <filesystem>

using velm::com::Bstr;
using velm::com::ComPtr;

namespace {

TEST(CreateMessageObject, WrapsAParsedMessageAndTakesItsHandle) {
    const auto folder = velm::testing::MakeScratchFolder();
    velm::testing::WriteFile(folder / "m.eml", "Subject: Wrapped\r\n\r\nBody\r\n");
    EmlHandle* parsed = nullptr;
    ASSERT_EQ(EmlMsgLoad(&parsed, (folder / "m.eml").c_str()), 1);
    ComPtr<IVELMMessage> message;
    ASSERT_EQ(velm::automation::CreateMessageObject(parsed, message.put()), 1);
    Bstr subject;
    ASSERT_EQ(message->get_Subject(subject.put()), S_OK);
    EXPECT_EQ(subject.view(), u"Wrapped");
    std::filesystem::remove_all(folder);
}

TEST(CreateMessageObject, RefusesWhatIsNoParsedMessageAndDestroysIt) {
    EmlHandle* composed = nullptr;
    ASSERT_EQ(EmlMsgCreate(&composed), 1);
    ComPtr<IVELMMessage> message;
    EXPECT_EQ(velm::automation::CreateMessageObject(composed, message.put()), -100);
    EXPECT_EQ(message.get(), nullptr);
    EXPECT_EQ(velm::automation::CreateMessageObject(nullptr, message.put()), -100);
    EmlHandle* parsed = nullptr;
    const auto folder = velm::testing::MakeScratchFolder();
    velm::testing::WriteFile(folder / "m.eml", "Subject: x\r\n\r\n");
    ASSERT_EQ(EmlMsgLoad(&parsed, (folder / "m.eml").c_str()), 1);
    EXPECT_EQ(velm::automation::CreateMessageObject(parsed, nullptr), -14);
    std::filesystem::remove_all(folder);
}

} // namespace
