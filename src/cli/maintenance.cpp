// list, clean, sort and init: the menu's own operations, without windows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/report.h"
#include "cli/text.h"
#include "common/change_log.h"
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

// Opens a data file, saying why not (answers the status then), and tells of
// a record cut short at its end.
template <typename Record>
int Open_Data(RecordFile<Record>& file, const FileKind& kind) {
  if (FileError e = file.Open()) return Report_Open_Failure(e, kind.Names.Data);
  Report_Partial(kind.Names.Data, file.Partial_Bytes(), kind.Noun);
  return kOk;
}

// Whether the listing goes to a terminal: standard output that is one, or
// a terminal's device named with -o.
bool To_Terminal(const std::string& output) {
  if (output == "-") return ::isatty(STDOUT_FILENO) == 1;
  struct stat st;
  if (output.empty() || ::stat(output.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  int fd = ::open(output.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool tty = ::isatty(fd) == 1;
  ::close(fd);
  return tty;
}

// A listing on the sysop's terminal. The records' texts are the BBS
// callers' and may hold escape sequences (a title set, the screen cleared),
// so every byte goes out as its CP437 glyph, as the screen and export show
// it; only the listing's own line ends (CR LF) stay line ends. To a file or
// a pipe the listing keeps its own bytes.
class GlyphSink {
 public:
  explicit GlyphSink(ListingSink out) : out_(std::move(out)) {}

  FileError Write(const char* p, std::size_t n) {
    text_.clear();
    std::string_view in(p, n);
    while (!in.empty()) {
      if (cr_) {
        cr_ = false;
        if (in.front() == '\n') {
          text_ += "\r\n";
          in.remove_prefix(1);
          continue;
        }
        Append_Cp437_As_Utf8(text_, "\r");
      }
      std::size_t cr = in.find('\r');
      Append_Cp437_As_Utf8(text_, in.substr(0, cr));
      if (cr == std::string_view::npos) break;
      cr_ = true;
      in.remove_prefix(cr + 1);
    }
    return out_(text_.data(), text_.size());
  }
  // A CR that ended the listing is no line end.
  FileError Finish() {
    if (!cr_) return {};
    cr_ = false;
    text_.clear();
    Append_Cp437_As_Utf8(text_, "\r");
    return out_(text_.data(), text_.size());
  }

 private:
  ListingSink out_;
  std::string text_;
  bool cr_ = false;  // the last byte given was a CR
};

template <typename Record, typename Write>
int Write_List(const FileKind& kind, const std::string& output, std::string_view default_name,
               Write write) {
  RecordFile<Record> file(kind.Names);
  if (int status = Open_Data(file, kind)) return status;
  // The menu lists no player file without a whole player in it.
  if (&kind == &Players() && file.Record_Count() == 0) {
    Report(kind.Names.Data, "holds no whole player; nothing to list");
    return kCannot;
  }
  int64_t count = file.Record_Count();
  Progress progress("listing " + std::string(kind.Names.Data), 0);
  FileError e;
  std::string name(default_name);
  if (output.empty()) {
    e = write(file, nullptr);
  } else {
    // -v says what was done on standard error when the listing is on standard output.
    Set_Data_On_Stdout(output == "-");
    const bool terminal = To_Terminal(output);
    Output out;
    e = out.Begin(output);
    if (!e && terminal) {
      GlyphSink glyphs(out.Sink());
      ListingSink sink = [&glyphs](const char* p, std::size_t n) { return glyphs.Write(p, n); };
      e = write(file, &sink);
      if (!e) e = glyphs.Finish();
    } else if (!e) {
      ListingSink sink = out.Sink();
      e = write(file, &sink);
    }
    if (!e) e = out.Commit();
    name = out.Name();
  }
  (void)file.Close();
  if (e) {
    return Report_Error(e);
  }
  Tell("listed " + std::to_string(count) + " " + std::string(kind.Noun) + "s of " +
       std::string(kind.Names.Data) + " to " + name);
  return kOk;
}

}  // namespace

int List(const FileKind& kind, const std::string& output) {
  if (&kind == &Puzzles())
    return Write_List<PuzzleRecord>(
        kind, output, kPuzzleListingName, [](PuzzleFile& f, const ListingSink* sink) {
          return sink ? Write_Puzzle_Listing(f, *sink) : Write_Puzzle_Listing(f);
        });
  return Write_List<UserRecord>(
      kind, output, kUserListingName, [](UserFile& f, const ListingSink* sink) {
        return sink ? Write_User_Listing(f, *sink) : Write_User_Listing(f);
      });
}

namespace {

// "clean: 3 of 250 puzzles changed" (dry: "would change"), and with -v
// each of them, by number and title: counted as the rebuild plans, so a
// dry run says what the real one then does.
template <typename Work>
int Rebuild_Puzzles(std::string_view command, std::string_view logged, std::string_view doing,
                    std::string_view done, std::string_view would, bool dry_run, Work work) {
  PuzzleFile file(kPuzzleFileNames);
  if (int status = Open_Data(file, Puzzles())) return status;
  RebuildReport report;
  const ChangedRecords which(report, Puzzles());
  FileError e;
  {
    Progress progress(std::string(doing) + " PUZZLES.FIL", 0);
    e = work(file, &report, dry_run);
  }
  // Nothing is written through this handle: a failing close loses nothing.
  (void)file.Close();
  if (e) {
    return Report_Error(e);
  }
  auto counted = [&](std::string_view what, std::string_view result) {
    return Counted_Change(what, report.Changed, report.Records, "puzzle", result);
  };
  const std::string said = std::string(command) + ": ";
  if (dry_run) {
    Say(counted(said, would) + " (a dry run: PUZZLES.FIL is unchanged)");
  } else {
    Tell(counted(said, done));
    Log_Line("PUZZLES.FIL", counted(logged, done));
  }
  which.Tell_Them();
  return kOk;
}

}  // namespace

int Clean(bool dry_run) {
  return Rebuild_Puzzles("clean", "clean: ", "cleaning", "changed", "would change", dry_run,
                         [](PuzzleFile& f, RebuildReport* report, bool dry) {
                           return Clean_Puzzle_File(f, report, dry);
                         });
}

int Sort(SortKey key, bool dry_run) {
  return Rebuild_Puzzles("sort", "sort by " + std::string(Sort_Key_Info(key).Name) + ": ",
                         "sorting", "moved", "would move", dry_run,
                         [key](PuzzleFile& f, RebuildReport* report, bool dry) {
                           return Sort_Puzzles(f, key, report, dry);
                         });
}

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
    if (err == 0) err = dos::Sync(file);
    if (err) {
      FileError e = File_Failure("create", name, err);
      status = Report_Error(e);
      continue;
    }
    made = true;
    Tell("created " + path + " (empty)");
    Log_Line(path, "init: created empty");
  }
  if (made) {
    if (int err = dos::Sync_Directory(".")) {
      status = Report_Error(File_Failure("flush the folder of", "the data files", err));
    }
  }
  return status;
}

}  // namespace cli
