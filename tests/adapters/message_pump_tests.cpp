// The pumping wait on several objects, under Wine, as the table of shared
// runs waits for an offer or for one of the tools to end: which object it
// answers with, the messages it pumps meanwhile, and when it gives up.
#include <windows.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shared/win/message_pump.h"
#include "shared/win/unique_handle.h"

namespace zelvane::win {
namespace {

constexpr UINT kSignalSecond = WM_APP + 1;

struct Events {
  UniqueKernelHandle first{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  UniqueKernelHandle second{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::vector<HANDLE> Handles() const { return {first.get(), second.get()}; }
};

// A message to this thread whose handling signals the second event: seen
// only by a wait that pumps.
TEST(WaitPumpingMessages, PumpsWhileItWaitsAndAnswersWithTheObjectSignalled) {
  Events events;
  ASSERT_TRUE(events.first && events.second);
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), kSignalSecond, 0, 0));
  int pumps = 0;
  const DWORD result = WaitPumpingMessages(events.Handles(), 5000, [&] {
    ++pumps;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == kSignalSecond) SetEvent(events.second.get());
    }
  });
  EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
  EXPECT_GE(pumps, 1);
}

TEST(WaitPumpingMessages, GivesUpAtTheTimeLimitOrWhenToldToStop) {
  Events events;
  const DWORD start = GetTickCount();
  EXPECT_EQ(WaitPumpingMessages(events.Handles(), 200, [] { PumpMessages(); }), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_GE(GetTickCount() - start, 150u);

  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0));
  EXPECT_EQ(WaitPumpingMessages(
                events.Handles(), INFINITE, [] { PumpMessages(); }, [] { return true; }),
            kWaitStopped);
}

// A mutex whose holder ended without releasing it, behind an event that is
// never signalled.
TEST(WaitPumpingMessages, AnAbandonedMutexAnswersWithItsIndex) {
  Events events;
  UniqueKernelHandle mutex(CreateMutexW(nullptr, FALSE, nullptr));
  ASSERT_TRUE(mutex);
  std::thread([&] { WaitForSingleObject(mutex.get(), INFINITE); }).join();
  const std::vector<HANDLE> handles = {events.first.get(), mutex.get()};
  EXPECT_EQ(WaitPumpingMessages(handles, 5000, [] { PumpMessages(); }), WAIT_ABANDONED_0 + 1);
  ReleaseMutex(mutex.get());
}

}  // namespace
}  // namespace zelvane::win
