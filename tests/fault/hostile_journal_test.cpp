// Whatever is found at a journal's name is judged before it is used: only a
// whole journal that fits the file it names is put back, only a torn one
// (ours, its plan never finished) is removed, and anything else is kept as
// it is and named, the file read as it is. `krovnest check` names each the
// same way.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "../../tools/sample_data.h"
#include "cli/run.h"
#include "journal_bytes.h"
#include "players/player_file.h"
#include "puzzles/cleanup.h"
#include "puzzles/puzzle_file.h"
#include "support/machine.h"

namespace {

namespace fs = std::filesystem;
namespace dos = platform::dos;
using ::testing::HasSubstr;
using namespace journal_test;

// A data file and the rebuild that journals it.
struct Kind {
  RecordFileNames Names;
  std::size_t Record_Size;
  const char* Check_Name;  // as `krovnest check` names it
  std::function<FileError()> Rebuild;
};

const Kind kPuzzles{kPuzzleFileNames, 126, "puzzles", [] {
                      PuzzleFile f(kPuzzleFileNames);
                      if (FileError e = f.Open()) return e;
                      return f.Rewrite_Via_Temp([](PuzzleRecord&) {}, 7);
                    }};
const Kind kPlayers{kUserFileNames, 200, "players", [] {
                      UserFile f(kUserFileNames);
                      if (FileError e = f.Open()) return e;
                      return Delete_User(f, 3);
                    }};

class HostileJournalTest : public testing_support::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    // A rebuild's own open tells what it finds too: kept here, never shown.
    saved_ = Journal_Prompts();
    Set_Journal_Prompts({[this](const JournalMessage& m) { told_.push_back(m); },
                         [](const JournalMessage&) { return false; }});
    // A delete cut short at its end: the file is the new one, the journal
    // still there; put back, it would be the old one again.
    puzzles_ = Interrupt(kPuzzleFileNames, sample::Puzzle_Bytes(60, 31) + "tail",
                         [] { ASSERT_FALSE(kPuzzles.Rebuild()); });
    players_ = Interrupt(kUserFileNames, sample::User_Bytes(40, 33) + "cut",
                         [] { ASSERT_FALSE(kPlayers.Rebuild()); });
    ASSERT_FALSE(puzzles_.Journal.empty());
    ASSERT_FALSE(players_.Journal.empty());
    ASSERT_NE(puzzles_.After, puzzles_.Before);
  }

  // `krovnest check` of the one file: its text and its --json problems.
  struct Checked {
    std::string Text;
    nlohmann::json Problems;
  };
  Checked Check(const Kind& kind) {
    Checked c;
    cli_test::Ran r = cli_test::Run_Krovnest(dir_, {"check", kind.Check_Name});
    EXPECT_EQ(r.Status, 1) << r.Err;
    c.Text = r.Out;
    r = cli_test::Run_Krovnest(dir_, {"check", kind.Check_Name, "--json"});
    EXPECT_EQ(r.Status, 1) << r.Err;
    c.Problems = nlohmann::json::parse(r.Out, nullptr, false)["files"][0]["problems"];
    return c;
  }

  void TearDown() override {
    Set_Journal_Prompts(saved_);
    FolderTest::TearDown();
  }

  Interrupted puzzles_, players_;
  JournalPrompts saved_;
  std::vector<JournalMessage> told_;
};

struct Hostile {
  const char* What;
  const Kind* For;
  // Puts it at the journal's name; the data file is the new one.
  std::function<void(const std::string& journal, const Interrupted& real, const Interrupted& other)>
      Plant;
  const char* Problem;  // of check --json
  const char* Words;    // in the notice's first lines and in check's text
};

std::string Changed(std::string j, const std::function<void(std::string&, std::size_t)>& change,
                    bool reseal) {
  change(j, Plan_At(j));
  if (reseal) Reseal(j);
  return j;
}

void Plant_Bytes(const std::string& journal, const std::string& bytes) {
  Write(journal, bytes);
}

const std::vector<Hostile>& Cases() {
  static const std::vector<Hostile> cases = {
      {"grown (sparse) to 60 GB, its trailer at the new end", &kPuzzles,
       [](const std::string& journal, const Interrupted& real, const Interrupted&) {
         Write(journal, real.Journal);
         const int fd = ::open(journal.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         const off_t size = off_t{60} << 30;
         ASSERT_EQ(::ftruncate(fd, size), 0);
         const std::string trailer = real.Journal.substr(real.Journal.size() - kTrailer);
         ASSERT_EQ(::pwrite(fd, trailer.data(), trailer.size(), size - off_t{kTrailer}),
                   static_cast<ssize_t>(kTrailer));
         ::close(fd);
       },
       "journal_damaged", "its size does not match its plan"},
      {"records of another size", &kPuzzles,
       [](const std::string& journal, const Interrupted& real, const Interrupted&) {
         Plant_Bytes(journal, Changed(
                                  real.Journal,
                                  [](std::string& j, std::size_t at) { Put(j, at, 200); }, true));
       },
       "journal_misfit", "its records are 200 bytes, the file's 126"},
      {"lengths past the file's end", &kPuzzles,
       [](const std::string& journal, const Interrupted& real, const Interrupted&) {
         Plant_Bytes(journal, Changed(
                                  real.Journal,
                                  [](std::string& j, std::size_t at) {
                                    Put(j, at + 8, 1u << 30);
                                    Put(j, at + 16, 1u << 30);
                                  },
                                  true));
       },
       "journal_misfit", "it is for 1073741824 bytes or more"},
      {"a run longer than the lengths it states", &kPuzzles,
       [](const std::string& journal, const Interrupted& real, const Interrupted&) {
         Plant_Bytes(journal, Changed(
                                  real.Journal,
                                  [](std::string& j, std::size_t at) {
                                    Put(j, at + kHead + 8, Word(j, at + 8) + 4096);
                                  },
                                  true));
       },
       "journal_misfit", "a run of it lies past the lengths it states"},
      {"a huge offset", &kPuzzles,
       [](const std::string& journal, const Interrupted& real, const Interrupted&) {
         Plant_Bytes(journal, Changed(
                                  real.Journal,
                                  [](std::string& j, std::size_t at) {
                                    Put(j, at + kHead, uint64_t{1} << 62);
                                  },
                                  true));
       },
       "journal_misfit", "a run of it lies past the lengths it states"},
      {"a damaged checksum", &kPuzzles,
       [](const std::string& journal, const Interrupted& real, const Interrupted&) {
         Plant_Bytes(journal, Changed(
                                  real.Journal,
                                  [](std::string& j, std::size_t at) {
                                    const std::size_t hashes = at + kHead + 24 * Word(j, at + 24);
                                    j[hashes + 3] = static_cast<char>(j[hashes + 3] ^ 0x10);
                                  },
                                  false));
       },
       "journal_damaged", "its checksum does not match"},
      {"the trailer's checksum damaged", &kPuzzles,
       [](const std::string& journal, const Interrupted& real, const Interrupted&) {
         std::string j = real.Journal;
         j[j.size() - kTrailer] = static_cast<char>(j[j.size() - kTrailer] ^ 1);
         Plant_Bytes(journal, j);
       },
       "journal_damaged", "its checksum does not match"},
      {"ZILVAR.JNL's content as PUZZLES.JNL", &kPuzzles,
       [](const std::string& journal, const Interrupted&, const Interrupted& other) {
         Plant_Bytes(journal, other.Journal);
       },
       "journal_misfit", "its records are 200 bytes, the file's 126"},
      {"PUZZLES.JNL's content as ZILVAR.JNL", &kPlayers,
       [](const std::string& journal, const Interrupted&, const Interrupted& other) {
         Plant_Bytes(journal, other.Journal);
       },
       "journal_misfit", "its records are 126 bytes, the file's 200"},
      {"a folder", &kPuzzles,
       [](const std::string& journal, const Interrupted&, const Interrupted&) {
         fs::create_directory(journal);
         Write(journal + "/inside", "x");
       },
       "journal_not_a_file", "a folder"},
      {"a named pipe", &kPuzzles,
       [](const std::string& journal, const Interrupted&, const Interrupted&) {
         ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
       },
       "journal_not_a_file", "a named pipe"},
      {"a link to a whole journal", &kPuzzles,
       [](const std::string& journal, const Interrupted& real, const Interrupted&) {
         Write("elsewhere.jnl", real.Journal);
         fs::create_symlink("elsewhere.jnl", journal);
       },
       "journal_not_a_file", "a link"},
      {"garbage", &kPuzzles,
       [](const std::string& journal, const Interrupted&, const Interrupted&) {
         std::mt19937 random(7);
         std::string bytes(9000, '\0');
         for (char& c : bytes) c = static_cast<char>(random());
         Plant_Bytes(journal, bytes);
       },
       "journal_foreign", "not a Krovnest journal"},
      {"garbage ending in an end mark", &kPuzzles,
       [](const std::string& journal, const Interrupted& real, const Interrupted&) {
         std::string bytes = std::string(6000, 'g') + real.Journal.substr(real.Journal.size() - 8);
         Plant_Bytes(journal, bytes);
       },
       "journal_foreign", "not a Krovnest journal"},
  };
  return cases;
}

// Each is kept as it is, never applied; the file is read as it is; the
// notice says what was found and what to do; a rebuild refuses while it is
// there; check names it so.
TEST_F(HostileJournalTest, WhatDoesNotFitIsKeptNamedAndNeverApplied) {
  for (const Hostile& c : Cases()) {
    SCOPED_TRACE(c.What);
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    const Kind& kind = *c.For;
    const bool players = &kind == &kPlayers;
    const Interrupted& real = players ? players_ : puzzles_;
    const Interrupted& other = players ? puzzles_ : players_;
    const std::string data(kind.Names.Data), journal(kind.Names.Journal);
    Write_File(data, real.After);
    c.Plant(journal, real, other);
    const auto type = fs::symlink_status(journal).type();
    const auto size = type == fs::file_type::regular ? fs::file_size(journal) : 0;

    Opened o = Open_File(kind.Names, kind.Record_Size);
    EXPECT_FALSE(o.Error) << o.Error.Text();
    EXPECT_EQ(o.Asked, 0);
    ASSERT_EQ(o.Told.size(), 1u);
    EXPECT_EQ(o.Told[0].Title, " " + journal + " Not Used ");
    EXPECT_THAT(o.Told[0].Line1 + " " + o.Told[0].Line2, HasSubstr(journal));
    std::string said = o.Told[0].Line1 + " " + o.Told[0].Line2;
    for (char& ch : said) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string words = c.Words;
    for (char& ch : words) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_THAT(said, HasSubstr(words));
    EXPECT_THAT(o.Told[0].Line3, HasSubstr("move or remove"));
    for (const JournalMessage& m : o.Told)
      for (const std::string* line : {&m.Title, &m.Line1, &m.Line2, &m.Line3}) {
        EXPECT_LE(line->size(), 62u) << *line;
      }
    EXPECT_TRUE(Read_File(data) == real.After) << "applied, or the file changed otherwise";
    EXPECT_EQ(fs::symlink_status(journal).type(), type) << "kept as it is";
    if (type == fs::file_type::regular) {
      EXPECT_EQ(fs::file_size(journal), size);
    }

    // A rebuild finds the name taken and changes nothing.
    FileError rebuilt = kind.Rebuild();
    EXPECT_EQ(rebuilt.Code, EEXIST) << rebuilt.Text();
    EXPECT_TRUE(Read_File(data) == real.After);

    Checked checked = Check(kind);
    EXPECT_THAT(checked.Text, HasSubstr(journal + ": "));
    EXPECT_THAT(checked.Text, HasSubstr(c.Words));
    EXPECT_THAT(checked.Text, HasSubstr("move or remove it by hand"));
    EXPECT_THAT(checked.Text, ::testing::Not(HasSubstr("interrupted rebuild")));
    ASSERT_TRUE(checked.Problems.is_array());
    ASSERT_GE(checked.Problems.size(), 1u);
    EXPECT_EQ(checked.Problems[0]["problem"], c.Problem);
    EXPECT_EQ(checked.Problems[0]["journal"], journal);
    EXPECT_TRUE(Read_File(data) == real.After);
  }
}

// The real journal, against both: it fits, and is put back (the rows above
// are kept for what was changed in them, nothing else).
TEST_F(HostileJournalTest, TheJournalAsTheRebuildLeftItIsPutBack) {
  for (const Kind* kind : {&kPuzzles, &kPlayers}) {
    const Interrupted& real = kind == &kPlayers ? players_ : puzzles_;
    const std::string data(kind->Names.Data), journal(kind->Names.Journal);
    SCOPED_TRACE(data);
    Write_File(data, real.After);
    Write_File(journal, real.Journal);
    Checked checked = Check(*kind);
    EXPECT_EQ(checked.Problems[0]["problem"], "journal");
    EXPECT_THAT(checked.Text, HasSubstr(journal + ": a journal left by an interrupted rebuild"));
    Opened o = Open_File(kind->Names, kind->Record_Size);
    EXPECT_FALSE(o.Error) << o.Error.Text();
    ASSERT_EQ(o.Told.size(), 1u);
    EXPECT_EQ(o.Told[0].Line2, "Its old content has been put back from " + journal + ".");
    EXPECT_TRUE(Read_File(data) == real.Before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
  }
}

// A journal torn anywhere in its header or its trailer is one whose plan
// never finished: the file was never touched by it, and it goes without a
// word. An empty file is what the create leaves before the mark is on disk.
TEST_F(HostileJournalTest, AJournalTornInItsHeaderOrTrailerIsRemovedAndTheFileLeftAlone) {
  const std::string& j = puzzles_.Journal;
  const std::size_t at = Plan_At(j);
  // Every byte of the mark and of the plan's five words and the trailer;
  // where the old bytes start.
  std::vector<std::size_t> cuts;
  for (std::size_t n = 0; n <= 16; ++n) cuts.push_back(n);
  for (std::size_t n = kOldAt - 2; n <= kOldAt + 2; ++n) cuts.push_back(n);
  for (std::size_t n = at; n <= at + kHead; ++n) cuts.push_back(n);
  for (std::size_t n = j.size() - kTrailer; n < j.size(); ++n) cuts.push_back(n);
  int told = 0;
  Write_File("PUZZLES.FIL", puzzles_.Before);
  for (std::size_t n : cuts) {
    SCOPED_TRACE("cut at byte " + std::to_string(n) + " of " + std::to_string(j.size()));
    Write_File("PUZZLES.JNL", j.substr(0, n));
    Opened o = Open_File(kPuzzleFileNames, 126);
    ASSERT_FALSE(o.Error) << o.Error.Text();
    told += static_cast<int>(o.Told.size());
    ASSERT_FALSE(fs::exists("PUZZLES.JNL"));
    ASSERT_TRUE(Read_File("PUZZLES.FIL") == puzzles_.Before);
  }
  EXPECT_EQ(told, 0);
  // check names one so, and changes nothing.
  Write_File("PUZZLES.JNL", "");
  Checked checked = Check(kPuzzles);
  EXPECT_EQ(checked.Problems[0]["problem"], "journal_torn");
  EXPECT_THAT(checked.Text, HasSubstr("PUZZLES.JNL: a journal of a rebuild cut short before it "
                                      "changed the file (empty); the next open removes it"));
  Write_File("PUZZLES.JNL", j.substr(0, j.size() - 1));
  EXPECT_EQ(Check(kPuzzles).Problems[0]["problem"], "journal_torn");
  EXPECT_TRUE(fs::exists("PUZZLES.JNL"));
}

}  // namespace
