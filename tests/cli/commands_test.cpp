// Each command through the real binary without a terminal: its output,
// its status, its messages, and the folder it leaves.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/sample_data.h"
#include "run.h"
#include "support/game_node.h"
#include "support/players.h"
#include "support/puzzles.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing_support::Puzzle;
using testing_support::User;

using CommandTest = cli_test::CommandFolderTest;

// ---- usage -------------------------------------------------------------------

TEST_F(CommandTest, HelpAndVersionGoToStandardOutput) {
  // Asked-for help is a success: it goes to standard output with status 0, unlike the hint after a
  // usage error, which goes to standard error with status 2.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                        {"help"},
                                        {"help", "sort"},
                                        {"sort", "--help"},
                                        {"--version"}}) {
    cli_test::Ran r = Run(args);
    EXPECT_EQ(r.Status, 0) << args[0];
    EXPECT_FALSE(r.Out.empty()) << args[0];
    EXPECT_EQ(r.Err, "") << args[0];
  }
  // Help on one command has to show that command's own options.
  EXPECT_THAT(Run({"help", "sort"}).Out, HasSubstr("--by"));
  EXPECT_EQ(Run({"--version"}).Out, "krovnest 2.10\n");
}

// A command line and the text its error must hold. The usage test looks for the text anywhere in
// the error output, the runtime test only at its start.
struct Bad {
  std::vector<std::string> Args;
  const char* Message;
};

// A usage error: one line saying what, one hint, status 2, nothing touched.
TEST_F(CommandTest, UsageErrorsExitTwoWithAHint) {
  Put("PUZZLES.FIL", sample::Puzzle_Bytes(5, 1));
  const std::vector<Bad> cases = {
      {{"frobnicate"}, "krovnest: unknown command 'frobnicate'\n"},
      {{dir_.string()}, "krovnest -C "},  // a folder given as a command
      {{"list", "puzzles", "--frob"}, "krovnest: unknown option '--frob'\n"},
      {{"--frob"}, "krovnest: unknown option '--frob'\n"},
      {{"list", "puzzles", "extra"}, "krovnest: unexpected argument 'extra'\n"},
      {{"list"}, "which file: puzzles or players?"},
      {{"list", "things"}, "the file is puzzles or players, not 'things'"},
      {{"sort"}, "sort needs --by FIELD"},
      {{"sort", "--by", "colour"}, "--by is title, type, author or date, not 'colour'"},
      {{"export", "puzzles", "--format", "xml"}, "--format is csv or json, not 'xml'"},
      {{"import", "players", "x.csv"}, "import needs --append or --replace"},
      {{"import", "players", "x.csv", "--append", "--replace"},
       "give one of --append and --replace, not both"},
      {{"help", "frob"}, "no command 'frob'"},
      {{"--wait", "-3", "clean"}, "--wait takes seconds from 0 to 86400, not -3"},
  };
  auto before = cli_test::Folder_Bytes(dir_);
  for (const Bad& b : cases) {
    cli_test::Ran r = Run(b.Args);
    EXPECT_EQ(r.Status, 2) << b.Args[0];
    EXPECT_EQ(r.Out, "") << b.Args[0];
    EXPECT_THAT(r.Err, HasSubstr(b.Message)) << b.Args[0];
    EXPECT_THAT(r.Err,
                ::testing::MatchesRegex("krovnest: [^\n]*\nTry 'krovnest [a-z ]*--help'\\.\n"))
        << r.Err;
  }
  EXPECT_EQ(cli_test::Folder_Bytes(dir_), before);
}

// ---- runtime errors ------------------------------------------------------------

TEST_F(CommandTest, MissingFolderAndMissingFilesAreRuntimeErrors) {
  cli_test::Ran r = Run({"-C", (dir_ / "nope").string(), "list", "puzzles"});
  EXPECT_EQ(r.Status, 3);
  EXPECT_THAT(r.Err, HasSubstr("nope: No such file or directory"));
  r = Run({"list", "puzzles"}, {{"KROVNEST_DIR", (dir_ / "nope").string()}});
  EXPECT_EQ(r.Status, 3);
  EXPECT_THAT(r.Err, HasSubstr("nope: No such file or directory"));

  // A data file missing: the folder it was looked in, absolute, and what to
  // do; status 3. The input of an import is the caller's file, named as given.
  const std::string folder = fs::canonical(dir_).string();
  auto missing = [&](const char* name) {
    return "krovnest: " + folder + ": no " + name +
           " here (give the game's folder with -C, or create empty files with `krovnest "
           "init`)\n";
  };
  struct Missing {
    std::vector<std::string> Args;
    std::string Message;
    int Status;
  };
  const std::vector<Missing> cases = {
      {{"list", "puzzles"}, missing("PUZZLES.FIL"), 3},
      {{"list", "players"}, missing("ZILVAR.USR"), 3},
      {{"clean"}, missing("PUZZLES.FIL"), 3},
      {{"sort", "--by", "date"}, missing("PUZZLES.FIL"), 3},
      {{"export", "players"}, missing("ZILVAR.USR"), 3},
      {{"find", "puzzles", "TALE"}, missing("PUZZLES.FIL"), 3},
      {{"import", "players", "in.csv", "--append"}, missing("ZILVAR.USR"), 3},
      {{"import", "puzzles", "none.csv", "--append"}, "krovnest: none.csv: No such file", 3},
  };
  Put("in.csv", "name,score,date,time,game_data\r\n");
  const fs::path inside = dir_ / "sub";
  fs::create_directory(inside);
  for (const Missing& b : cases) {
    SCOPED_TRACE(b.Args[0]);
    r = Run(b.Args);
    EXPECT_EQ(r.Status, b.Status);
    EXPECT_EQ(r.Out, "");
    EXPECT_THAT(r.Err, ::testing::StartsWith(b.Message));
    if (b.Message.find(" here (give") == std::string::npos) continue;  // not a data file
    // -C with a folder relative to where krovnest started, and KROVNEST_DIR:
    // the folder absolute all the same.
    std::vector<std::string> args = b.Args;
    if (args[0] == "import") args[2] = "../in.csv";
    args.insert(args.begin(), {"-C", ".."});
    r = cli_test::Run_Krovnest(inside, args);
    EXPECT_EQ(r.Status, 3);
    EXPECT_EQ(r.Err, b.Message);
    const std::vector<std::string> without_c(args.begin() + 2, args.end());
    r = cli_test::Run_Krovnest(inside, without_c, {{"KROVNEST_DIR", folder}});
    EXPECT_EQ(r.Err, b.Message);
  }
  fs::remove(inside);
  EXPECT_EQ(cli_test::Folder_Bytes(dir_).size(), 1u);  // in.csv alone
}

// The folder as the user knows it: the shell's own name for it, links as
// typed, when that names the folder the file was looked in.
TEST_F(CommandTest, AMissingFileNamesTheFolderAsTheShellDoes) {
  const fs::path link = dir_.string() + "-link";
  fs::create_directory_symlink(dir_, link);
  cli_test::Ran r = Run({"list", "puzzles"}, {{"PWD", link.string()}});
  EXPECT_EQ(r.Status, 3);
  EXPECT_THAT(r.Err, ::testing::StartsWith("krovnest: " + link.string() + ": no PUZZLES.FIL here"));
  // A $PWD that is elsewhere is not believed.
  r = Run({"list", "puzzles"}, {{"PWD", "/"}});
  EXPECT_THAT(r.Err, ::testing::StartsWith("krovnest: " + fs::canonical(dir_).string() + ": no "));
  fs::remove(link);
}

// A node holding a lock the way BBS software does (a classic fcntl lock of
// another process): every command that would read or change the file waits
// at most --wait, says the file is in use and changes nothing; once the lock
// goes within the wait, the command goes through.
TEST_F(CommandTest, ALockedFileIsInUseAndNothingChanges) {
  std::string puzzles;
  for (const char* author : {"zed", "amy", "  "}) puzzles += Puzzle("PHRASE", "A TALE", author);
  Put("PUZZLES.FIL", puzzles);
  testing_support::GameNode node((dir_ / "PUZZLES.FIL").string());
  ASSERT_TRUE(node.Opened());
  ASSERT_TRUE(node.Hold_Lock(F_WRLCK, 126, 126));  // one record, as a node saving a score
  const auto before = cli_test::Folder_Bytes(dir_);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--wait", "0", "clean"},
        {"--wait", "0", "sort", "--by", "author"},
        {"--wait", "1", "list", "puzzles"},
        {"--wait", "0", "import", "puzzles", "-", "--format", "csv", "--append"}}) {
    SCOPED_TRACE(args[2]);
    cli_test::Ran r =
        cli_test::Run_Krovnest(dir_, args, {}, "type,text,author,date,time\r\nA,B,C,,\r\n");
    EXPECT_EQ(r.Status, 4) << r.Err;
    EXPECT_THAT(r.Err, HasSubstr("in use by another program")) << r.Err;
    EXPECT_EQ(cli_test::Folder_Bytes(dir_), before);
  }
  // Released while the command waits: it goes through.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    node.Release_Locks();
  });
  cli_test::Ran r = Run({"--wait", "60", "clean"});
  release.join();
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_THAT(Get("PUZZLES.FIL"), HasSubstr("UNKNOWN AUTHOR"));
  EXPECT_EQ(Get("PUZZLES.FIL").size(), puzzles.size());
}

// export and find read the whole file as list does: under a shared lock,
// so a backup never holds part of a rebuild's old records and part of its
// new ones. A node's write lock (a rebuild of another program writing)
// makes them wait at most --wait, say the file is in use and give nothing;
// released within the wait, they go through.
TEST_F(CommandTest, ExportAndFindReadUnderTheSharedLock) {
  const std::string puzzles = sample::Puzzle_Bytes(30, 7) + Puzzle("PHRASE", "A NEEDLE", "Ann");
  const std::string players = User("Needle Nell", 5) + User("Sam", 6);
  Put("PUZZLES.FIL", puzzles);
  Put("ZILVAR.USR", players);
  struct Reader {
    std::vector<std::string> Args;
    const char* Data;
  };
  const std::vector<Reader> readers = {
      {{"export", "puzzles"}, "PUZZLES.FIL"},
      {{"export", "players", "--format", "json", "-o", "backup.json"}, "ZILVAR.USR"},
      {{"find", "puzzles", "needle"}, "PUZZLES.FIL"},
      {{"find", "players", "needle", "--json"}, "ZILVAR.USR"},
  };
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.Args[0] + " " + reader.Args[1]);
    // Without the node: what the reader gives.
    std::vector<std::string> args = {"--wait", "60"};
    args.insert(args.end(), reader.Args.begin(), reader.Args.end());
    cli_test::Ran free = Run(args);
    ASSERT_EQ(free.Status, 0) << free.Err;
    const std::string backup = fs::exists(dir_ / "backup.json") ? Get("backup.json") : "";
    fs::remove(dir_ / "backup.json");
    EXPECT_TRUE(!free.Out.empty() || !backup.empty());

    testing_support::GameNode node((dir_ / reader.Data).string());
    ASSERT_TRUE(node.Opened());
    ASSERT_TRUE(node.Hold_Lock(F_WRLCK, 0, 0));
    const auto before = cli_test::Folder_Bytes(dir_);
    args[1] = "0.2";
    cli_test::Ran refused = Run(args);
    EXPECT_EQ(refused.Status, 4) << refused.Err;
    EXPECT_THAT(refused.Err, HasSubstr(std::string("krovnest: ") + reader.Data +
                                       ": The file is in use by another program"));
    EXPECT_THAT(refused.Err, HasSubstr("try again"));
    EXPECT_EQ(refused.Out, "");
    EXPECT_EQ(cli_test::Folder_Bytes(dir_), before);

    // Released while the reader waits: the same as without the node.
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      node.Release_Locks();
    });
    args[1] = "60";
    cli_test::Ran waited = Run(args);
    release.join();
    EXPECT_EQ(waited.Status, 0) << waited.Err;
    EXPECT_EQ(waited.Out, free.Out);
    if (!backup.empty()) {
      EXPECT_EQ(Get("backup.json"), backup);
    }
    fs::remove(dir_ / "backup.json");
  }
  EXPECT_EQ(Get("PUZZLES.FIL"), puzzles);
  EXPECT_EQ(Get("ZILVAR.USR"), players);
}

// check reads under the same lock: a node's write lock in the way is
// reported, never read past.
TEST_F(CommandTest, CheckReadsUnderTheSharedLock) {
  const std::string puzzles = sample::Puzzle_Bytes(30, 7);
  Put("PUZZLES.FIL", puzzles);
  Put("ZILVAR.USR", User("Sam", 6));
  testing_support::GameNode node((dir_ / "PUZZLES.FIL").string());
  ASSERT_TRUE(node.Opened());
  ASSERT_TRUE(node.Hold_Lock(F_WRLCK, 0, 0));
  cli_test::Ran text = Run({"--wait", "0.2", "check", "puzzles"});
  EXPECT_EQ(text.Status, 4) << text.Err;
  EXPECT_THAT(text.Out, HasSubstr("PUZZLES.FIL: in use by another program"));
  cli_test::Ran json = Run({"--wait", "0.2", "check", "--json"});
  EXPECT_EQ(json.Status, 4);
  EXPECT_THAT(json.Out, HasSubstr("\"problem\": \"in_use\""));
  node.Release_Locks();
  cli_test::Ran free = Run({"check", "puzzles"});
  EXPECT_EQ(free.Status, 0) << free.Out;
  EXPECT_EQ(Get("PUZZLES.FIL"), puzzles);
}

// Player names come from the BBS's callers. On the sysop's terminal a
// listing shows every byte of a record as its glyph (the table export and
// the screen use), never as a control: no title set, no screen cleared.
// Only the listing's own line ends stay line ends. To a pipe or a file it
// keeps its own bytes.
TEST_F(CommandTest, AListingOnATerminalShowsTheRecordsBytesAsGlyphs) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string players = User("Title\x1b]0;owned\x07", 1, "\x1b[5m",
                             "\x7f\x9b"
                             "2J") +
                        User("\x1b[2JClear", 2) + User(std::string("nul\0", 4), 3);
  for (std::size_t at = 0; at < 256; at += 35) players += User(all.substr(at, 35), 4);
  Put("ZILVAR.USR", players);
  Put("PUZZLES.FIL", Puzzle("\x1b[31mRED", "\x1b]2;x\x07", "\r\x1b[1A",
                            "\x9b"
                            "1m"));
  // The glyphs the screen shows for ESC, BEL, DEL, the 8-bit CSI and code 0.
  const std::vector<std::pair<std::string, std::string>> shown = {
      {"ZILVAR.USR", " User Name :  Title\u2190]0;owned\u2022  "},
      {"ZILVAR.USR", " User Name :  \u2190[2JClear  "},
      {"ZILVAR.USR", " User Name :  nul\u2400  "},
      {"ZILVAR.USR",
       "  On : \u2190[5m  At : \u2302\u00a2"
       "2J   Scored : 1\r\n"},
      {"PUZZLES.FIL", " Puzzle Name :  \u2190]2;x\u2022\r\n"},
      {"PUZZLES.FIL", " Puzzle Type :  \u2190[31mRED"},
      {"PUZZLES.FIL", "Puzzle BY :  \u266a\u2190[1A\r\n"},
      {"PUZZLES.FIL",
       " Puzzle Date :  \u00a2"
       "1m   Puzzle Time :  13:15:00\r\n\r\n"},
  };
  // Each name as export gives it: every code as its glyph.
  cli_test::Ran exported = Run({"export", "players", "--format", "json"});
  ASSERT_EQ(exported.Status, 0) << exported.Err;
  const auto names = nlohmann::json::parse(exported.Out);
  for (const char* what : {"players", "puzzles"}) {
    SCOPED_TRACE(what);
    cli_test::Ran piped = Run({"list", what, "-o", "-"});
    ASSERT_EQ(piped.Status, 0) << piped.Err;
    ASSERT_EQ(Run({"list", what}).Status, 0);
    EXPECT_EQ(piped.Out, Get(std::string(what) == "players" ? "ZILVUSER.TXT" : "PUZZLES.TXT"));
    EXPECT_NE(piped.Out.find('\x1b'), std::string::npos) << "the pipe gets the bytes as they are";

    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", what, "-o", "-"},
                                                 {"-v", "list", what, "-o", "-"},
                                                 {"list", what, "-o", "/dev/stdout"}}) {
      SCOPED_TRACE(args[args.size() - 1]);
      cli_test::Ran r = cli_test::Run_Krovnest_On_Terminal(dir_, args);
      EXPECT_EQ(r.Status, 0) << r.Err;
      // -v says what was done on standard error, out of the listing.
      EXPECT_EQ(r.Err.find("listed ") == 0, args[0] == "-v") << r.Err;
      // No control byte but the listing's own line ends, each CR with its LF.
      std::size_t lines = 0;
      for (std::size_t i = 0; i < r.Out.size(); ++i) {
        auto b = static_cast<unsigned char>(r.Out[i]);
        if (b == '\r' && i + 1 < r.Out.size() && r.Out[i + 1] == '\n') {
          ++lines;
          ++i;
          continue;
        }
        ASSERT_TRUE(b >= 0x20 && b != 0x7f) << "byte " << int(b) << " at " << i;
      }
      std::size_t piped_lines = 0;
      for (std::size_t at = 0; (at = piped.Out.find("\r\n", at)) != std::string::npos; at += 2)
        ++piped_lines;
      EXPECT_EQ(lines, piped_lines);
      for (const auto& [data, text] : shown) {
        if ((data == std::string("ZILVAR.USR")) != (std::string(what) == "players")) continue;
        EXPECT_NE(r.Out.find(text), std::string::npos) << text;
      }
      if (std::string(what) == "players") {
        for (const auto& player : names) {
          const std::string name = player["name"];
          EXPECT_NE(r.Out.find(" User Name :  " + name), std::string::npos) << name;
        }
      }
    }
  }
}

TEST_F(CommandTest, AnEmptyPlayerFileHasNothingToList) {
  Put("ZILVAR.USR", "");
  Put("ZILVUSER.TXT", "old");
  cli_test::Ran r = Run({"list", "players"});
  EXPECT_EQ(r.Status, 3);
  EXPECT_THAT(r.Err, HasSubstr("ZILVAR.USR: holds no whole player"));
  EXPECT_EQ(Get("ZILVUSER.TXT"), "old");
}

// ---- the data folder -------------------------------------------------------------

TEST_F(CommandTest, DashCAndTheEnvironmentNameTheDataFolder) {
  fs::create_directory(dir_ / "a");
  fs::create_directory(dir_ / "b");
  cli_test::Put_Path(dir_ / "a" / "puzzles.fil", Puzzle("T", "IN A", "X"));  // any case
  cli_test::Put_Path(dir_ / "b" / "PUZZLES.FIL", Puzzle("T", "IN B", "X"));
  // The text starts at offset 16 of the printed listing, so these four characters tell which
  // folder was read. The folder name is relative to the one the command runs in.
  EXPECT_EQ(Run({"-C", "a", "list", "puzzles", "-o", "-"}).Out.substr(16, 4), "IN A");
  EXPECT_EQ(Run({"list", "puzzles", "-o", "-"}, {{"KROVNEST_DIR", "b"}}).Out.substr(16, 4), "IN B");
  // -C wins over the environment, and may come after the command.
  EXPECT_EQ(
      Run({"list", "puzzles", "-o", "-", "-C", "a"}, {{"KROVNEST_DIR", "b"}}).Out.substr(16, 4),
      "IN A");
  // Reading a file through another case must not rename it.
  EXPECT_TRUE(fs::exists(dir_ / "a" / "puzzles.fil"));
}

TEST_F(CommandTest, QuietOnSuccessUnlessVerbose) {
  Put("PUZZLES.FIL", sample::Puzzle_Bytes(20, 3));
  for (std::vector<std::string> args : {std::vector<std::string>{"clean"},
                                        {"sort", "--by", "author"},
                                        {"list", "puzzles"},
                                        {"init"}}) {
    // The second list and the second init find their files already there, and that must not count
    // as an error or draw a question.
    cli_test::Ran quiet = Run(args);
    EXPECT_EQ(quiet.Status, 0) << args[0];
    EXPECT_EQ(quiet.Out + quiet.Err, "") << args[0];
    // Goes in front of the command, so from here on the command's name is args[1].
    args.insert(args.begin(), "-v");
    // Runs on files the quiet run has already cleaned, sorted or made; -v has to print something
    // even then.
    cli_test::Ran loud = Run(args);
    EXPECT_EQ(loud.Status, 0) << args[1];
    EXPECT_FALSE(loud.Out.empty()) << args[1];
    EXPECT_EQ(loud.Err, "") << args[1];
  }
}

// ---- check ---------------------------------------------------------------------------

TEST_F(CommandTest, CheckFindsNothingInSoundFiles) {
  Put("PUZZLES.FIL",
      Puzzle("PHRASE", "A", "B") + Puzzle("PLACE", "C", "D", "12-31-99", "23:59:59"));
  Put("ZILVAR.USR", User("Anne", 5));
  cli_test::Ran r = Run({"check"});
  EXPECT_EQ(r.Status, 0) << r.Out;
  EXPECT_EQ(r.Out,
            "PUZZLES.FIL: 2 records, nothing found\n"
            "ZILVAR.USR: 1 records, nothing found\n");
  // Naming one file narrows the check, so the JSON holds one entry although both files are in the
  // folder.
  r = Run({"check", "players", "--json"});
  EXPECT_EQ(r.Status, 0);
  auto j = nlohmann::json::parse(r.Out);
  EXPECT_EQ(j["found"], false);
  // Stops here on a wrong count, before the entry is indexed.
  ASSERT_EQ(j["files"].size(), 1u);
  EXPECT_EQ(j["files"][0]["file"], "ZILVAR.USR");
  EXPECT_EQ(j["files"][0]["records"], 1);
}

// A data file that is a link: its rebuild keeps the journal beside the file
// the link points to, and that is where check looks.
TEST_F(CommandTest, CheckFindsTheJournalBesideALinkedDataFile) {
  fs::create_directory(dir_ / "store");
  cli_test::Put_Path(dir_ / "store" / "PUZZLES.FIL", Puzzle("PHRASE", "A", "B"));
  cli_test::Put_Path(dir_ / "store" / "PUZZLES.JNL", "journal");
  fs::create_symlink("store/PUZZLES.FIL", dir_ / "PUZZLES.FIL");
  Put("ZILVAR.USR", User("Anne", 5));
  cli_test::Ran r = Run({"check", "puzzles"});
  EXPECT_EQ(r.Status, 1);
  // Not a journal (its bytes are no journal's): named so, not called a rebuild's.
  EXPECT_THAT(r.Out, HasSubstr("PUZZLES.JNL: not a Krovnest journal; never used"));
}

TEST_F(CommandTest, CheckReportsEveryOddityAndChangesNothing) {
  std::string p = Puzzle("PHRASE", "A", "B") + Puzzle("PHRASE", "A", "B", "??", "1:2:3") +
                  Puzzle("PHRASE", "A", "B", "13-01-94", "24:00:00");
  p[126 * 0 + 21] = static_cast<char>(51);  // text one past its 50
  Put("PUZZLES.FIL", p + "xyz");
  Put("PUZZLES.JNL", "journal");
  std::string u = User("Anne", 5, "", "");
  u[0] = static_cast<char>(255);
  Put("ZILVAR.USR", u);
  auto before = cli_test::Folder_Bytes(dir_);
  cli_test::Ran r = Run({"check"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out,
            "PUZZLES.FIL: 3 records\n"
            "PUZZLES.FIL: PUZZLES.JNL: not a Krovnest journal; never used, and no rebuild starts "
            "while it is there: look at it, then move or remove it by hand\n"
            "PUZZLES.FIL: record 1: text: length byte 51 over the field's 50\n"
            "PUZZLES.FIL: record 2: date: \"??\" is not in the form MM-DD-YY\n"
            "PUZZLES.FIL: record 2: time: \"1:2:3\" is not in the form HH:MM:SS\n"
            "PUZZLES.FIL: record 3: date: \"13-01-94\" is not in the form MM-DD-YY\n"
            "PUZZLES.FIL: record 3: time: \"24:00:00\" is not in the form HH:MM:SS\n"
            "PUZZLES.FIL: ends in a puzzle cut short (3 bytes)\n"
            "ZILVAR.USR: 1 records\n"
            "ZILVAR.USR: record 1: name: length byte 255 over the field's 35\n"
            "ZILVAR.USR: record 1: date: \"\" is not in the form MM-DD-YY\n"
            "ZILVAR.USR: record 1: time: \"\" is not in the form HH:MM:SS\n");
  r = Run({"check", "puzzles", "--json"});
  EXPECT_EQ(r.Status, 1);
  auto j = nlohmann::json::parse(r.Out);
  EXPECT_EQ(j["found"], true);
  const auto& problems = j["files"][0]["problems"];
  ASSERT_EQ(problems.size(), 7u);
  EXPECT_EQ(problems[0]["problem"], "journal_foreign");
  EXPECT_EQ(problems[1]["record"], 1);
  EXPECT_EQ(problems[1]["field"], "text");
  EXPECT_EQ(problems[1]["length"], 51);
  EXPECT_EQ(problems[2]["text"], "??");
  EXPECT_EQ(problems[6]["problem"], "cut_short");
  EXPECT_EQ(problems[6]["bytes"], 3);
  EXPECT_EQ(cli_test::Folder_Bytes(dir_), before);
}

TEST_F(CommandTest, CheckCountsAMissingFile) {
  // An empty file is sound and counts 0 records; only the absent one makes the status 1.
  Put("PUZZLES.FIL", "");
  cli_test::Ran r = Run({"check"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "PUZZLES.FIL: 0 records, nothing found\nZILVAR.USR: not found\n");
  // With the check narrowed to puzzles, the missing player file no longer counts.
  EXPECT_EQ(Run({"check", "puzzles"}).Status, 0);
}

// ---- init ------------------------------------------------------------------------------

TEST_F(CommandTest, InitMakesEmptyFilesAndNeverTouchesOnesThere) {
  cli_test::Ran r = Run({"init"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Get("PUZZLES.FIL"), "");
  EXPECT_EQ(Get("ZILVAR.USR"), "");
  // Never over a file there, in any case, nor through a link planted at the name.
  fs::remove(dir_ / "PUZZLES.FIL");
  fs::remove(dir_ / "ZILVAR.USR");
  Put("puzzles.fil", "keep");
  // The link points to nothing, so creating the file through it would make elsewhere appear; init
  // has to leave it alone and still succeed.
  fs::create_symlink(dir_ / "elsewhere", dir_ / "ZILVAR.USR");
  r = Run({"init"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Get("puzzles.fil"), "keep");
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
  // Where file names ignore case, PUZZLES.FIL exists as another name for puzzles.fil, which is
  // allowed; a separate second file is not.
  EXPECT_FALSE(fs::exists(dir_ / "PUZZLES.FIL") &&
               !fs::equivalent(dir_ / "PUZZLES.FIL", dir_ / "puzzles.fil"));
  // A folder that cannot be written says why.
  fs::create_directory(dir_ / "ro");
  // The folder can still be entered and read, so the failure comes from creating the file.
  fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  // Root is not held back by permission bits, so there would be no error to see.
  if (::geteuid() != 0) {
    r = Run({"-C", "ro", "init"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_THAT(r.Err, HasSubstr("krovnest: PUZZLES.FIL: Permission denied"));
  }
  // Write permission is given back because without it nothing inside the folder could be deleted.
  fs::permissions(dir_ / "ro", fs::perms::owner_all);
}

// ---- the completion script ---------------------------------------------------------

// The bash completion as a shell without bash-completion's helpers runs it:
// commands, options' values, folders after -C, the kinds after a command.
TEST_F(CommandTest, TheCompletionWorksWithoutBashCompletion) {
  if (std::system("bash -c true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash";
  fs::create_directory(dir_ / "game_a");
  fs::create_directory(dir_ / "game_b");
  Put("gamefile", "");
  const std::string script = std::string(KROVNEST_SOURCE_DIR) + "/doc/completion/krovnest";
  struct Case {
    const char* Line;
    const char* Offered;
  } cases[] = {
      {"krovnest so", "sort"},
      {"krovnest un", "undo"},
      {"krovnest sort --by t", "title type"},
      {"krovnest export puzzles --format j", "json"},
      {"krovnest -C game", "game_a game_b"},
      {"krovnest -C game_a l", "list"},
      {"krovnest --wait 3 find p", "players puzzles"},
      {"krovnest list puzzles -o gamef", "gamefile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    const std::string out = (dir_ / "offered").string();
    const std::string cmd =
        "cd '" + dir_.string() +
        "' && bash --norc --noprofile -c 'source \"$0\" && "
        "read -ra COMP_WORDS <<< \"$1\" && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _krovnest; "
        "printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort | paste -sd \" \"' '" +
        script + "' '" + c.Line + "' > '" + out + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(Get("offered"), std::string(c.Offered) + "\n");
  }
}

}  // namespace
