// A client's interrupt check: how a signal ends a wait for a server that has stopped talking.
#include "servers/scripted_peer.h"

#include <velm/pop3.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace {

using velm::test::ScriptedPeer;

volatile sig_atomic_t gSignalled = 0;

void OnSignal(int) {
    gSignalled = 1;
}

int32_t AbortWhenSignalled(EmlClient*, void* asked) {
    ++*static_cast<std::atomic<int>*>(asked);
    return gSignalled;
}

// A handler without SA_RESTART, as a command installs for Ctrl-C.
class SignalScope {
public:
    SignalScope() {
        gSignalled = 0;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &saved_);
    }
    ~SignalScope() { sigaction(SIGUSR1, &saved_, nullptr); }

private:
    struct sigaction saved_ {};
};

TEST(ClientInterruptCheck, ASignalEndsAStalledWaitWhenTheCheckSaysSo) {
    ScriptedPeer peer;
    peer.Accept().Idle(); // never greets
    peer.Start();
    EmlClient* client = nullptr;
    ASSERT_EQ(EmlPop3Create(&client, "127.0.0.1", peer.Port()), EML_SUCCESS);
    EmlClientSetTimeout(client, 60);
    std::atomic<int> asked = 0;
    ASSERT_EQ(EmlClientSetInterruptCheck(client, AbortWhenSignalled, &asked), EML_SUCCESS);
    SignalScope scope;
    const pthread_t waiting = pthread_self();
    std::thread user([&] {
        ASSERT_TRUE(peer.WaitForSteps(1)) << peer.Failure(); // connected, waiting for a greeting
        while (asked.load() < 2) // the connect's wait, then the greeting's
            std::this_thread::yield();
        pthread_kill(waiting, SIGUSR1);
    });
    EXPECT_EQ(EmlPop3Connect(client), EML_ERROR_OPERATION_CANCELLED);
    user.join();
    EXPECT_GE(asked.load(), 3); // asked again once the signal came
    EmlPop3Destroy(&client);
}

TEST(ClientInterruptCheck, IsAskedBeforeEveryWaitAndRemovedWithNull) {
    ScriptedPeer peer;
    peer.Accept().Send("+OK hi\r\n").Read().Send("+OK\r\n").Read().Send("+OK in\r\n");
    peer.Start();
    EmlClient* client = nullptr;
    ASSERT_EQ(EmlPop3Create(&client, "127.0.0.1", peer.Port()), EML_SUCCESS);
    EmlClientSetTimeout(client, 10);
    std::atomic<int> asked = 0;
    gSignalled = 0;
    ASSERT_EQ(EmlClientSetInterruptCheck(client, AbortWhenSignalled, &asked), EML_SUCCESS);
    ASSERT_EQ(EmlPop3Connect(client), EML_SUCCESS);
    EXPECT_GE(asked.load(), 1);
    ASSERT_EQ(EmlClientSetInterruptCheck(client, nullptr, &asked), EML_SUCCESS);
    const int before = asked.load();
    gSignalled = 1; // no longer asked: the command goes on
    EXPECT_EQ(EmlPop3Login(client, "u", "p"), EML_SUCCESS);
    EXPECT_EQ(asked.load(), before);
    gSignalled = 0;
    EmlPop3Destroy(&client);
    EXPECT_EQ(EmlClientSetInterruptCheck(nullptr, AbortWhenSignalled, nullptr),
              EML_ERROR_INVALID_HANDLE);
}

} // namespace
