// Random bytes as PUZZLES.FIL and ZILVAR.USR (any length, length bytes above
// a field's capacity, a last record cut short), then every operation that
// reads or rebuilds them, in a fresh folder on the scripted machine:
// listings, clean-up (twice), the four sorts, both editors' deletes. Each
// result is checked against what the bytes alone say it must be.
//
// Input: byte 0 flags, bytes 1-2 the length of the puzzle file (little-
// endian, cut to what is there), then the puzzle file, then the player file.
//   flag 1: old listings are there before; 2: no PUZZLES.FIL; 4: no
//   ZILVAR.USR; 8: leave the editors out.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/pc.h"
#include "platform/scripted.h"
#include "players/editor.h"
#include "players/listing.h"
#include "puzzles/cleanup.h"
#include "puzzles/editor.h"
#include "puzzles/listing.h"
#include "puzzles/sort.h"
#include "support/expected.h"
#include "support/menu_ops.h"
#include "support/operator.h"
#include "tui/windows.h"

namespace {

namespace ts = testing_support;

// The folder of the input running now, removed when a check fails: the
// artifact (written where the fuzzer started) is what reproduces it.
std::string g_folder;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "data_files_fuzz: %s\n", what);
  if (!g_folder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
  }
  std::abort();
}

bool Exists(const char* name) {
  return ::access(name, F_OK) == 0;
}

void Put(const char* name, const std::string& bytes) {
  std::FILE* f = std::fopen(name, "wb");
  Check(f != nullptr, "cannot write a test file");
  Check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(),
        "short write of a test file");
  std::fclose(f);
}

// A folder of its own for each input, on a RAM disk where there is one:
// the rebuilds sync to disk.
class Folder {
 public:
  Folder() {
    static const std::string base = [] {
      if (const char* t = std::getenv("TMPDIR")) return std::string(t);
      if (::access("/dev/shm", W_OK) == 0) return std::string("/dev/shm");
      return std::string("/tmp");
    }();
    std::string tmpl = base + "/krovnest-fuzz-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    Check(::mkdtemp(buf.data()) != nullptr, "mkdtemp failed");
    path_ = buf.data();
    g_folder = path_;
    Check(::getcwd(old_, sizeof old_) != nullptr, "getcwd failed");
    Check(::chdir(path_.c_str()) == 0, "chdir failed");
  }
  ~Folder() {
    g_folder.clear();
    if (::chdir(old_) != 0) std::abort();
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

 private:
  std::string path_;
  char old_[4096];
};

// The whole records of a file, counted.
std::map<std::string, int> Bag(const ts::Records& r) {
  std::map<std::string, int> bag;
  for (const auto& rec : r.Whole) ++bag[rec];
  return bag;
}

// Runs an operation with the operator answering its windows; it must come
// back by itself with no window left open.
void Run(platform::ScriptedBackend& machine, void (*op)(), const char* editor_keys = "") {
  ts::Operator who(machine, editor_keys, 1);
  bool exhausted = false;
  try {
    op();
  } catch (const platform::ScriptExhausted&) {
    exhausted = true;
  }
  if (!who.Unexpected.empty()) std::fprintf(stderr, "%s", who.Unexpected.c_str());
  Check(!exhausted && who.Unexpected.empty(), "an operation waited for a key nobody could give");
  Check(Window_Count() == 0, "an operation left a window open");
  Check(!Exists("PUZZLES.JNL") && !Exists("ZILVAR.JNL") &&
            ts::Listing_Temps(".", "PUZZLES.TXT").empty() &&
            ts::Listing_Temps(".", "ZILVUSER.TXT").empty(),
        "a temporary file was left behind");
}

void Sort_Title() {
  Sort_Puzzle_File(SortKey::Title);
}
void Sort_Type() {
  Sort_Puzzle_File(SortKey::Type);
}
void Sort_Author() {
  Sort_Puzzle_File(SortKey::Author);
}
void Sort_Date() {
  Sort_Puzzle_File(SortKey::Date);
}
void (*const kSorts[4])() = {Sort_Title, Sort_Type, Sort_Author, Sort_Date};

}  // namespace

// Every input runs in a folder of its own, so the fuzzer is told to write
// its artifacts where it was started.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i)
    if (std::string((*argv)[i]).rfind("-artifact_prefix=", 0) == 0) return 0;
  static std::vector<char*> args;
  static std::string prefix;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return 0;
  prefix = std::string("-artifact_prefix=") + cwd + "/";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, prefix.data());
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  std::size_t split = data[1] | (static_cast<std::size_t>(data[2]) << 8);
  const char* rest = reinterpret_cast<const char*>(data + 3);
  const std::size_t left = size - 3;
  if (split > left) split = left;
  const std::string puzzles(rest, split), users(rest + split, left - split);
  const bool has_puzzles = !(flags & 2), has_users = !(flags & 4);

  Folder folder;
  platform::ScriptedBackend machine(true, false);
  platform::Install_Backend(&machine);
  Start_Up();
  if (has_puzzles) Put("PUZZLES.FIL", puzzles);
  if (has_users) Put("ZILVAR.USR", users);
  const std::string old_listing = "an old listing\r\n";
  if (flags & 1) {
    Put("PUZZLES.TXT", old_listing);
    Put("ZILVUSER.TXT", old_listing);
  }

  // Puzzles.
  Run(machine, Print_Puzzles);
  if (has_puzzles) {
    Check(ts::Slurp("PUZZLES.TXT") == ts::Puzzle_Listing(puzzles), "wrong puzzle listing");
  } else {
    Check(!Exists("PUZZLES.FIL"), "a puzzle file appeared");
    Check((flags & 1) ? ts::Slurp("PUZZLES.TXT") == old_listing : !Exists("PUZZLES.TXT"),
          "a listing of nothing was written");
  }

  std::string now = puzzles;
  const ts::Records original = ts::Split(puzzles, ts::kPuzzleBytes);
  Run(machine, Clean_Puzzles);
  if (has_puzzles) {
    now = ts::Slurp("PUZZLES.FIL");
    ts::Records cleaned = ts::Split(now, ts::kPuzzleBytes);
    Check(cleaned.Whole.size() == original.Whole.size(), "the clean-up changed the record count");
    Check(cleaned.Tail == original.Tail, "the clean-up changed the record cut short");
    Check(now == ts::Expected_Clean(puzzles), "the clean-up gave the wrong records");
    Run(machine, Clean_Puzzles);
    Check(ts::Slurp("PUZZLES.FIL") == now, "a second clean-up changed the file");
  }

  for (int key = 0; key < 4; ++key) {
    Run(machine, kSorts[key]);
    if (!has_puzzles) continue;
    std::string sorted = ts::Slurp("PUZZLES.FIL");
    ts::Records before = ts::Split(now, ts::kPuzzleBytes),
                after = ts::Split(sorted, ts::kPuzzleBytes);
    Check(after.Tail == before.Tail, "a sort changed the record cut short");
    Check(Bag(after) == Bag(before), "a sort is not a permutation of the records");
    ts::KeyField f = ts::kSortFields[key];
    for (std::size_t i = 1; i < after.Whole.size(); ++i)
      Check(ts::Text_At_Offset(after.Whole[i - 1], f.At, f.Cap) <=
                ts::Text_At_Offset(after.Whole[i], f.At, f.Cap),
            "a sort left keys out of order");
    Check(sorted == ts::Expected_Sort(now, key), "a sort put equal keys in the wrong order");
    now = sorted;
  }
  if (has_puzzles) {
    // Over the listing written above, after the question.
    Run(machine, Print_Puzzles);
    Check(ts::Slurp("PUZZLES.TXT") == ts::Puzzle_Listing(now), "wrong listing of the sorted file");
  }

  // Players.
  const ts::Records players = ts::Split(users, ts::kUserBytes);
  Run(machine, Print_Users);
  if (has_users && !players.Whole.empty()) {
    Check(ts::Slurp("ZILVUSER.TXT") == ts::User_Listing(users), "wrong player listing");
  } else {
    Check((flags & 1) ? ts::Slurp("ZILVUSER.TXT") == old_listing : !Exists("ZILVUSER.TXT"),
          "a listing of no players was written");
  }

  if (!(flags & 8)) {
    // N moves to the second record where there is one, D deletes what is shown.
    Run(machine, Puzzle_Editor, "nd");
    if (has_puzzles) {
      ts::Records r = ts::Split(now, ts::kPuzzleBytes);
      std::string expected =
          r.Whole.empty() ? now : ts::Expected_Puzzle_Delete(now, r.Whole.size() > 1 ? 1 : 0);
      Check(ts::Slurp("PUZZLES.FIL") == expected, "the puzzle delete gave the wrong file");
    } else {
      // The editor makes an empty one for next time.
      Check(Exists("PUZZLES.FIL") && ts::Slurp("PUZZLES.FIL").empty(),
            "no empty puzzle file was made");
    }
    Run(machine, User_Editor, "nd");
    if (has_users) {
      std::string expected =
          players.Whole.empty() ? users
                                : ts::Expected_User_Delete(users, players.Whole.size() > 1 ? 1 : 0);
      Check(ts::Slurp("ZILVAR.USR") == expected, "the player delete gave the wrong file");
    } else {
      Check(!Exists("ZILVAR.USR"), "the player editor made a player file");
    }
  }

  platform::Install_Backend(nullptr);
  return 0;
}
