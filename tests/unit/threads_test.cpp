// The pool of helper threads: work gets done with no helper at all, and a
// wait for a helper that stops answering ends with an error, never a hang.
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/dosfile.h"

namespace {

using namespace std::chrono_literals;
namespace dos = platform::dos;

// A gate a piece of work blocks on until the test opens it (or a minute
// passes: a test never hangs on it).
struct Gate {
  std::mutex Mutex;
  std::condition_variable Cv;
  bool Open = false, Reached = false;
  void Block() {
    std::unique_lock<std::mutex> lock(Mutex);
    Reached = true;
    Cv.notify_all();
    Cv.wait_for(lock, 60s, [this] { return Open; });
  }
  bool Wait_Reached() {
    std::unique_lock<std::mutex> lock(Mutex);
    return Cv.wait_for(lock, 60s, [this] { return Reached; });
  }
  void Let_Go() {
    std::lock_guard<std::mutex> lock(Mutex);
    Open = true;
    Cv.notify_all();
  }
};

class ThreadsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::Set_No_Helpers(false);
    platform::Set_Wait_Bound(60s);
  }
};

// Every t once, whatever the count and whether helpers can be had.
TEST_F(ThreadsTest, OnThreadsRunsEachPieceOnceWithOrWithoutHelpers) {
  for (bool none : {false, true}) {
    platform::Set_No_Helpers(none);
    for (std::size_t threads : {0, 1, 2, 15, 64}) {
      std::vector<std::atomic<int>> runs(std::max<std::size_t>(threads, 1));
      std::atomic<int> elsewhere{0};
      const auto caller = std::this_thread::get_id();
      platform::On_Threads(threads, [&](std::size_t t) {
        ++runs[t];
        if (std::this_thread::get_id() != caller) ++elsewhere;
      });
      for (std::size_t t = 0; t < runs.size(); ++t)
        EXPECT_EQ(runs[t].load(), 1) << "piece " << t << " of " << threads << ", none=" << none;
      if (none) {
        EXPECT_EQ(elsewhere.load(), 0);
      }
    }
  }
}

// A piece a helper never gets to is done by the caller: the caller's own
// pieces are never waited for behind one that blocks.
TEST_F(ThreadsTest, OnThreadsDoesNotWaitForPiecesNoHelperStarted) {
  // Every helper held up for a moment by a group of blockers.
  auto gate = std::make_shared<Gate>();
  platform::TaskGroup blockers;
  for (std::size_t i = 0; i < platform::Pool_Threads(); ++i)
    ASSERT_TRUE(blockers.Run([gate] { gate->Block(); }));
  ASSERT_TRUE(gate->Wait_Reached());
  std::atomic<int> done{0};
  const auto t0 = std::chrono::steady_clock::now();
  platform::On_Threads(8, [&](std::size_t) { ++done; });
  EXPECT_EQ(done.load(), 8);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
  gate->Let_Go();
  EXPECT_TRUE(blockers.Wait());
}

TEST_F(ThreadsTest, AGroupCannotRunPiecesWithoutHelpers) {
  platform::Set_No_Helpers(true);
  platform::TaskGroup group;
  bool ran = false;
  EXPECT_FALSE(group.Run([&ran] { ran = true; }));
  EXPECT_TRUE(group.Wait());
  EXPECT_FALSE(ran);
  EXPECT_FALSE(group.Any_Started());
}

// The wait ends with an error once a bound goes by with a piece still
// blocked; the piece touches only what it shares, and ends later.
TEST_F(ThreadsTest, AWaitForAPieceThatDoesNotEndFailsAfterTheBound) {
  platform::Set_Wait_Bound(300ms);
  auto gate = std::make_shared<Gate>();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  {
    platform::TaskGroup group;
    ASSERT_TRUE(group.Run([gate, ended] {
      gate->Block();
      *ended = true;
    }));
    ASSERT_TRUE(gate->Wait_Reached());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(group.Wait());
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 30s);
  }  // the group goes without waiting again
  EXPECT_FALSE(ended->load());
  gate->Let_Go();
}

// A wait goes on while the pieces keep ending, however long it takes in all.
TEST_F(ThreadsTest, AWaitGoesOnWhilePiecesKeepEnding) {
  platform::Set_Wait_Bound(400ms);
  platform::TaskGroup group;
  auto started = std::make_shared<std::atomic<int>>(0);
  auto ended = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(group.Run([started, ended, i] {
      ++*started;
      std::this_thread::sleep_for(std::chrono::milliseconds(250 * (i + 1)));
      ++*ended;
    }));
  // Only pieces already started are waited for.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (started->load() < 4 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(started->load(), 4);
  EXPECT_TRUE(group.Wait());
  EXPECT_EQ(ended->load(), 4);
}

// A piece that throws (memory ran out on a helper) does not end the
// process: its waiter throws it, once every other piece has ended.
TEST_F(ThreadsTest, APieceThatThrowsIsThrownByTheWaitAfterTheOthersEnd) {
  auto slow = std::make_shared<Gate>(), thrower = std::make_shared<Gate>();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  platform::TaskGroup group;
  ASSERT_TRUE(group.Run([slow, ended] {
    slow->Block();
    *ended = true;
  }));
  ASSERT_TRUE(group.Run([thrower] {
    thrower->Block();
    throw std::bad_alloc();
  }));
  // Both started (a piece not started by the wait never starts).
  ASSERT_TRUE(slow->Wait_Reached());
  ASSERT_TRUE(thrower->Wait_Reached());
  thrower->Let_Go();
  std::thread opener([slow] {
    std::this_thread::sleep_for(50ms);  // the wait has begun meanwhile, or not: either holds
    slow->Let_Go();
  });
  EXPECT_THROW((void)group.Wait(), std::bad_alloc);
  EXPECT_TRUE(ended->load());
  opener.join();
}

// A group left without a wait, or one whose wait already threw, throws
// nothing more from its destructor.
TEST_F(ThreadsTest, AGroupGoesQuietlyAfterAPieceThrew) {
  for (bool waited : {false, true}) {
    auto gate = std::make_shared<Gate>();
    {
      platform::TaskGroup group;
      ASSERT_TRUE(group.Run([gate] {
        gate->Block();
        throw std::runtime_error("in a helper");
      }));
      ASSERT_TRUE(gate->Wait_Reached());  // started: it is waited for
      gate->Let_Go();
      if (waited) {
        EXPECT_THROW((void)group.Wait(), std::runtime_error);
      }
    }
    SUCCEED() << "waited=" << waited;
  }
}

// On_Threads: what any piece throws, on a helper or on the caller, reaches
// the caller once no piece runs any more; with helpers and without.
TEST_F(ThreadsTest, OnThreadsThrowsWhatAPieceThrewOnceAllHaveEnded) {
  for (bool none : {false, true}) {
    platform::Set_No_Helpers(none);
    std::atomic<int> running{0}, ran{0};
    EXPECT_THROW(platform::On_Threads(8,
                                      [&](std::size_t t) {
                                        ++running;
                                        ++ran;
                                        std::this_thread::sleep_for(1ms);
                                        --running;
                                        if (t % 3 == 2) throw std::bad_alloc();
                                      }),
                 std::bad_alloc)
        << "none=" << none;
    EXPECT_EQ(running.load(), 0) << "none=" << none;
    EXPECT_GE(ran.load(), 1);
  }
}

// The writer's helper stopped in a write: Wait says ETIMEDOUT after the
// bound, and nothing more is written by it once it comes back.
class WriterThreadsTest : public ThreadsTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/krov-threads-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/DATA.BIN";
  }
  void TearDown() override {
    dos::Clear_Faults();
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
    ThreadsTest::TearDown();
  }
  std::string Contents() {
    std::string s;
    if (std::FILE* f = std::fopen(path_.c_str(), "rb")) {
      char buf[4096];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
      std::fclose(f);
    }
    return s;
  }
  std::string dir_, path_;
};

TEST_F(WriterThreadsTest, WritesEveryBlockInOrderWithoutHelpers) {
  platform::Set_No_Helpers(true);
  dos::File f;
  ASSERT_EQ(dos::Create_Exclusive(path_, 0644, f), 0);
  {
    dos::Writer w(f);
    for (int i = 0; i < 6; ++i)
      w.Write(i * (1 << 20), std::vector<char>(1 << 20, static_cast<char>('a' + i)));
    w.Write(2 << 20, "XY", 2);
    EXPECT_EQ(w.Wait(), 0);
  }
  const std::string now = Contents();
  ASSERT_EQ(now.size(), 6u << 20);
  EXPECT_EQ(now[0], 'a');
  EXPECT_EQ(now.substr(2 << 20, 3), "XYc");
  EXPECT_EQ(now.back(), 'f');
}

TEST_F(WriterThreadsTest, AWriteThatDoesNotReturnEndsTheWaitWithAnError) {
  platform::Set_Wait_Bound(300ms);
  // Never freed: the helper comes back to it late.
  static dos::File& f = *new dos::File;
  ASSERT_EQ(dos::Create_Exclusive(path_, 0644, f), 0);
  auto gate = std::make_shared<Gate>();
  dos::Before_Call(dos::Call::Write, 1, [gate] { gate->Block(); });
  static const char kBytes[] = "first";
  {
    dos::Writer w(f);
    w.Write(0, kBytes, 5);
    ASSERT_TRUE(gate->Wait_Reached());
    EXPECT_EQ(w.Wait(), ETIMEDOUT);
    w.Write(100, kBytes, 5);  // after the failure: dropped
    EXPECT_EQ(w.Failed(), ETIMEDOUT);
  }
  gate->Let_Go();
}

}  // namespace
