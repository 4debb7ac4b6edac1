// An undo stopped dead before each of its file calls in turn (the process
// gone, as by SIGKILL, at every step): after the next open the file is the
// one before the undo or the undone one, never a mix; no journal is left;
// an undone file has no undo record left; and where the file is as before,
// an undo record still there still undoes it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "../../tools/sample_data.h"
#include "common/journal.h"
#include "platform/dosfile.h"
#include "platform/threads.h"
#include "puzzles/puzzle_file.h"
#include "puzzles/sort.h"
#include "support/machine.h"

namespace {

namespace fs = std::filesystem;
namespace dos = platform::dos;

// f in a child with no helper threads; its exit code, or -signal.
int In_Child(const std::function<int()>& f) {
  pid_t pid = ::fork();
  if (pid == 0) {
    platform::Set_No_Helpers(true);
    Set_Journal_Prompts(
        {[](const JournalMessage&) {}, [](const JournalMessage&) { return false; }});
    ::_exit(f());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

constexpr int kUndone = 0, kKilled = 9;

int Undo_In_Child(dos::Call call, int nth) {
  return In_Child([&] {
    if (nth > 0) dos::Before_Call(call, nth, [] { ::_exit(kKilled); });
    PuzzleFile f(kPuzzleFileNames);
    if (f.Open()) return 2;
    UndoResult r = f.Undo();
    return r.What == UndoResult::Done::Undone && !r.Error ? kUndone : 3;
  });
}

class UndoKillTest : public testing_support::FolderTest {};

TEST_F(UndoKillTest, TheFileIsAsBeforeTheUndoOrUndoneAfterAKillAtAnyStep) {
  // A sort to undo, over a file longer than a chunk, ending in a record cut
  // short; then a node's append after it, which the undo moves along.
  const std::string original = sample::Puzzle_Bytes(12000, 5) + "cut";
  Write_File("PUZZLES.FIL", original);
  ASSERT_EQ(In_Child([] {
              PuzzleFile f(kPuzzleFileNames);
              if (f.Open()) return 2;
              return Sort_Puzzles(f, SortKey::Title) ? 1 : 0;
            }),
            0);
  const std::string theirs(126, 'N');
  const std::string sorted = Read_File("PUZZLES.FIL") + theirs;
  const std::string undone = original + theirs;
  ASSERT_NE(sorted, undone);
  const std::string record = Read_File("PUZZLES.UND");
  ASSERT_FALSE(record.empty());

  int killed = 0;
  for (dos::Call call : {dos::Call::Open, dos::Call::Read, dos::Call::Write, dos::Call::Fsync,
                         dos::Call::Truncate, dos::Call::Remove, dos::Call::Lock}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("call " + std::to_string(static_cast<int>(call)) + ", " + std::to_string(nth));
      Write_File("PUZZLES.FIL", sorted);
      Write_File("PUZZLES.UND", record);
      const int code = Undo_In_Child(call, nth);
      ASSERT_TRUE(code == kUndone || code == kKilled) << code;
      // The next open puts back what a journal holds.
      ASSERT_EQ(In_Child([] {
                  PuzzleFile f(kPuzzleFileNames);
                  return f.Open() ? 1 : 0;
                }),
                0);
      const std::string now = Read_File("PUZZLES.FIL");
      ASSERT_TRUE(now == sorted || now == undone) << "neither before nor undone: " << now.size();
      EXPECT_FALSE(fs::exists("PUZZLES.JNL"));
      if (now == undone) {
        EXPECT_FALSE(fs::exists("PUZZLES.UND"));
      }
      if (now == sorted && fs::exists("PUZZLES.UND")) {
        EXPECT_EQ(Undo_In_Child(call, 0), kUndone);
        EXPECT_EQ(Read_File("PUZZLES.FIL"), undone);
      }
      if (code == kUndone) break;
      ++killed;
    }
  }
  EXPECT_GT(killed, 10);
}

}  // namespace
