// Tests of the program folder's lock: one holder at a time, bounded waits, missing folders.
#include "platform/folder_lock.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "blocked_thread.h"
#include "eventually.h"

namespace {

using namespace std::chrono_literals;

// Whether another process could take the lock now (asked from a child process).
bool OtherProcessCanLock(const std::string& folder)
{
  pid_t pid = fork();
  if (pid == 0)
    _exit(FolderLock::TryAcquire(folder) ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FolderLock, OneHolderAtATimeAndFreedWithTheObject)
{
  TempFolder folder;
  {
    std::optional<FolderLock> lock = FolderLock::TryAcquire(folder.Path());
    ASSERT_TRUE(lock);
    EXPECT_FALSE(OtherProcessCanLock(folder.Path()));
    std::string error;
    EXPECT_FALSE(FolderLock::TryAcquire(folder.Path(), &error));
    EXPECT_NE(error.find("another program"), std::string::npos) << error;
    FolderLock moved = std::move(*lock);
    lock.reset();
    EXPECT_FALSE(OtherProcessCanLock(folder.Path()));
  }
  EXPECT_TRUE(OtherProcessCanLock(folder.Path()));
}

TEST(FolderLock, WaitsBoundedForTheHolderToEnd)
{
  TempFolder folder;
  std::optional<FolderLock> held = FolderLock::TryAcquire(folder.Path());
  ASSERT_TRUE(held);
  // Released only once the waiter has found the lock taken and sleeps before its next try.
  const pid_t waiter = test_support::CurrentThreadId();
  std::atomic<bool> waiting{false};
  std::thread release([&] {
    EXPECT_TRUE(test_support::Eventually(
        [&] { return waiting && test_support::IsBlockedIn(waiter, test_support::kSleepWait); }));
    held.reset();
  });
  waiting = true;
  std::optional<FolderLock> waited = FolderLock::Acquire(folder.Path(), test_support::kPatience);
  release.join();
  EXPECT_TRUE(waited);

  auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(FolderLock::Acquire(folder.Path(), 300ms));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
}

TEST(FolderLock, MissingFolderIsAnError)
{
  std::string error;
  EXPECT_FALSE(FolderLock::TryAcquire("/nonexistent-orvane-folder", &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace
