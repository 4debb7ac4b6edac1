// An editor's Add that the OS stops part-way (a file-size limit lets only
// some of the bytes through): the file must be as it was, with no piece of
// the new record and its last record cut short, if it had one, intact.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "../../tools/sample_data.h"
#include "players/editor.h"
#include "puzzles/editor.h"
#include "support/child.h"
#include "support/machine.h"
#include "support/puzzles.h"
#include "tui/keys.h"

namespace {

using testing_support::In_Child;

using testing_support::KeyScreens;

class CutShortAppendTest : public testing_support::FolderTest {
 protected:
  // Runs the editor in a child whose files may grow `room` bytes past the
  // data file's length; 0 when the failure was reported.
  int Add_In_Child(void (*editor)(), const std::string& data_name, std::size_t length,
                   std::size_t room, bool tail, const char* typed) {
    return In_Child([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit l{static_cast<rlim_t>(length + room), RLIM_INFINITY};
      if (::setrlimit(RLIMIT_FSIZE, &l) != 0) return 2;
      KeyScreens::Start();
      if (tail) machine().Type("k");  // the notice of the record cut short
      machine().Type("a");
      machine().Type(typed);
      machine().Extended(scan::kF10);
      machine().Type("y");
      machine().Type("k");  // the error window
      machine().Key(key::kEsc);
      editor();
      (void)data_name;
      if (machine().Remaining() != 0) return 3;
      return KeyScreens::Seen(std::strerror(EFBIG)) ? 0 : 4;
    });
  }
};

TEST_F(CutShortAppendTest, LeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    void (*editor)();
    const char* file;
    std::string bytes;
    std::size_t room;
    const char* typed;
  } cases[] = {
      {"puzzle, whole records", Puzzle_Editor, "PUZZLES.FIL", sample::Puzzle_Bytes(50, 1), 60,
       "PHRASE"},
      {"puzzle, a record cut short", Puzzle_Editor, "PUZZLES.FIL",
       sample::Puzzle_Bytes(50, 2) + std::string(50, 'p'), 30, "PHRASE"},
      {"player, whole records", User_Editor, "ZILVAR.USR", sample::User_Bytes(50, 3), 60,
       "NEW PLAYER"},
      {"player, a record cut short", User_Editor, "ZILVAR.USR",
       sample::User_Bytes(50, 4) + std::string(77, 'u'), 30, "NEW PLAYER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write_File(c.file, c.bytes);
    const bool tail = c.bytes.size() % (c.file[0] == 'P' ? 126 : 200) != 0;
    int code = Add_In_Child(c.editor, c.file, c.bytes.size(), c.room, tail, c.typed);
    EXPECT_EQ(code, 0) << "3: keys left over, 4: 'File too large' not shown";
    std::string now = Read_File(c.file);
    EXPECT_TRUE(now == c.bytes) << "the file is " << now.size() << " bytes, was " << c.bytes.size();
  }
}

}  // namespace
