// list, clean, sort and init: the menu's own operations, without windows.
#include <cerrno>
#include <string>

#include "cli/commands.h"
#include "cli/report.h"
#include "platform/dosfile.h"
#include "players/listing.h"
#include "players/player_file.h"
#include "puzzles/cleanup.h"
#include "puzzles/listing.h"
#include "puzzles/puzzle_file.h"
#include "puzzles/sort.h"

namespace dos = platform::dos;

namespace cli {
namespace {

// Opens a data file, saying why not, and tells of a record cut short at its end.
template <typename Record>
bool Open_Data(RecordFile<Record>& file, const FileKind& kind) {
  // The error is reported here, so callers just return kFailed. A partial record at the end is
  // mentioned but doesn't stop the work.
  if (FileError e = file.Open()) {
    Report_Error(e);
    return false;
  }
  Report_Partial(kind.Names.Data, file.Partial_Bytes(), kind.Noun);
  return true;
}

// Runs one listing for either record type. The write callback gets a null sink for the default
// listing file, or a sink into Output when -o named a place; errors from both ways meet in e and
// are reported once.
template <typename Record, typename Write>
int Write_List(const FileKind& kind, const std::string& output, std::string_view default_name,
               Write write) {
  RecordFile<Record> file(kind.Names);
  if (!Open_Data(file, kind)) return kFailed;
  // The menu lists no player file without a whole player in it.
  if (&kind == &Players() && file.Record_Count() == 0) {
    Report(kind.Names.Data, "holds no whole player; nothing to list");
    return kFailed;
  }
  int64_t count = file.Record_Count();
  // A total of 0 makes the progress line show seconds instead of a percentage.
  Progress progress("listing " + std::string(kind.Names.Data), 0);
  FileError e;
  std::string name(default_name);
  if (output.empty()) {
    e = write(file, nullptr);
  } else {
    // Lives only in this block: if write fails, Commit is skipped and the destructor removes the
    // temporary file, which leaves an earlier listing in place.
    Output out;
    e = out.Begin(output);
    if (!e) {
      // The sink points back at out, so it must not be used after this block.
      Listing_Sink sink = out.Sink();
      e = write(file, &sink);
    }
    if (!e) e = out.Commit();
    name = out.Name();
  }
  (void)file.Close();
  if (e) {
    Report_Error(e);
    return kFailed;
  }
  Tell("listed " + std::to_string(count) + " " + std::string(kind.Noun) + "s of " +
       std::string(kind.Names.Data) + " to " + name);
  return kOk;
}

}  // namespace

int List(const FileKind& kind, const std::string& output) {
  // The kind's address picks the record type the template reads with; anything but the puzzles
  // object is read as UserRecord.
  if (&kind == &Puzzles())
    return Write_List<PuzzleRecord>(
        kind, output, kPuzzleListingName, [](PuzzleFile& f, const Listing_Sink* sink) {
          return sink ? Write_Puzzle_Listing(f, *sink) : Write_Puzzle_Listing(f);
        });
  return Write_List<UserRecord>(
      kind, output, kUserListingName, [](UserFile& f, const Listing_Sink* sink) {
        return sink ? Write_User_Listing(f, *sink) : Write_User_Listing(f);
      });
}

namespace {

// The frame shared by clean and sort: open, count, run work on the open file, close, report. work
// takes the PuzzleFile and answers a FileError.
template <typename Work>
int Rebuild_Puzzles(std::string_view doing, std::string_view done, Work work) {
  PuzzleFile file(kPuzzleFileNames);
  if (!Open_Data(file, Puzzles())) return kFailed;
  // Counted before work runs, so the closing message tells how many whole puzzles were there at
  // the start.
  int64_t count = file.Record_Count();
  FileError e;
  {
    // The inner block ends the progress thread and clears its line before an error or the closing
    // message is printed.
    Progress progress(std::string(doing) + " PUZZLES.FIL", 0);
    e = work(file);
  }
  // Nothing is written through this handle: a failing close loses nothing.
  (void)file.Close();
  if (e) {
    Report_Error(e);
    return kFailed;
  }
  Tell(std::string(done) + " " + std::to_string(count) + " puzzles in PUZZLES.FIL");
  return kOk;
}

}  // namespace

int Clean() {
  return Rebuild_Puzzles("cleaning", "cleaned", Clean_Puzzle_File);
}

int Sort(const std::string& by) {
  // Whatever isn't type, author or date sorts by title; the parser has already limited the word to
  // those four.
  SortKey key = by == "type"     ? SortKey::Type
                : by == "author" ? SortKey::Author
                : by == "date"   ? SortKey::Date
                                 : SortKey::Title;
  return Rebuild_Puzzles("sorting", "sorted",
                         [key](PuzzleFile& f) { return Sort_Puzzles(f, key); });
}

// A failure with one file is remembered in status and the loop goes on, so the other file still
// gets its turn.
int Init() {
  int status = kOk;
  bool made = false;
  for (const FileKind* kind : {&Puzzles(), &Players()}) {
    std::string_view name = kind->Names.Data;
    // Any entry of that name, in any case, counts: a link too, even a broken one.
    if (!dos::Find_Entry(name).empty()) {
      Tell(std::string(name) + " is there already; left as it is");
      continue;
    }
    dos::File file;
    std::string path = dos::Upper_Name(name);
    int err = dos::Create_Exclusive(path, 0666, file);
    // The sync runs only after a successful create, so err holds the first failure.
    if (err == 0) err = dos::Sync(file);
    if (err) {
      FileError e = File_Failure("create", name, err);
      Report_Error(e);
      status = kFailed;
      continue;
    }
    made = true;
    Tell("created " + path + " (empty)");
  }
  if (made) {
    // Syncing a file doesn't promise that its name in the folder reaches the disk, so the folder
    // is flushed too, once for both files and only if one was created.
    if (int err = dos::Sync_Directory(".")) {
      Report_Error(File_Failure("flush the folder of", "the data files", err));
      status = kFailed;
    }
  }
  return status;
}

}  // namespace cli
