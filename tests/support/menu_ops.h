// The menu picks that rebuild or list a data file, run through the whole
// program on the scripted machine with an Operator at the keyboard.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "app/title.h"
#include "platform/scripted.h"
#include "puzzles/cleanup.h"
#include "puzzles/puzzle_file.h"
#include "support/expected.h"
#include "support/operator.h"
#include "tui/keys.h"
#include "tui/windows.h"

namespace testing_support {

enum class Watched { Puzzles, Users, PuzzleListing, UserListing };

struct MenuOp {
  const char* Name;  // also a test name: letters, digits and underscores
  int Main, Sub;     // the menu pick
  const char* Editor_Keys;
  Watched Watch;
  // What the watched file holds after one run that went right, from the
  // data file as it was before the run.
  std::string (*Expect)(const std::string& data);
};

// gtest names a parameter by this.
inline void PrintTo(const MenuOp& op, std::ostream* os) {
  *os << op.Name;
}

inline const char* Watched_Name(Watched w) {
  switch (w) {
    case Watched::Puzzles:
      return "PUZZLES.FIL";
    case Watched::Users:
      return "ZILVAR.USR";
    case Watched::PuzzleListing:
      return "PUZZLES.TXT";
    case Watched::UserListing:
      return "ZILVUSER.TXT";
  }
  return "";
}
inline const char* Data_Name(Watched w) {
  return (w == Watched::Puzzles || w == Watched::PuzzleListing) ? "PUZZLES.FIL" : "ZILVAR.USR";
}
inline bool Is_Listing(Watched w) {
  return w == Watched::PuzzleListing || w == Watched::UserListing;
}

// The clean-up of every whole record, through the program's own record
// rule (its unit tests hold it to its cases); the tail stays.
inline std::string Expected_Clean(const std::string& data) {
  Records r = Split(data, kPuzzleBytes);
  for (auto& rec : r.Whole) {
    PuzzleRecord p;
    std::memcpy(&p, rec.data(), sizeof p);
    Clean_Puzzle_Record(p);
    std::memcpy(rec.data(), &p, sizeof p);
  }
  return r.Bytes();
}

// Every pick that writes a file. The editors delete the second record.
inline const std::vector<MenuOp>& Menu_Ops() {
  static const std::vector<MenuOp> ops = [] {
    return std::vector<MenuOp>{
        {"PuzzleDelete", 4, 1, "nd", Watched::Puzzles,
         [](const std::string& d) { return Expected_Puzzle_Delete(d, 1); }},
        {"PlayerDelete", 4, 2, "nd", Watched::Users,
         [](const std::string& d) { return Expected_User_Delete(d, 1); }},
        {"PrintPuzzles", 4, 3, "", Watched::PuzzleListing,
         [](const std::string& d) { return Puzzle_Listing(d); }},
        {"PrintUsers", 4, 4, "", Watched::UserListing,
         [](const std::string& d) { return User_Listing(d); }},
        {"CleanPuzzles", 4, 5, "", Watched::Puzzles, Expected_Clean},
        {"SortByTitle", 5, 1, "", Watched::Puzzles,
         [](const std::string& d) { return Expected_Sort(d, 0); }},
        {"SortByType", 5, 2, "", Watched::Puzzles,
         [](const std::string& d) { return Expected_Sort(d, 1); }},
        {"SortByAuthor", 5, 3, "", Watched::Puzzles,
         [](const std::string& d) { return Expected_Sort(d, 2); }},
        {"SortByDate", 5, 4, "", Watched::Puzzles,
         [](const std::string& d) { return Expected_Sort(d, 3); }},
    };
  }();
  return ops;
}

inline std::string Slurp(const std::string& name) {
  std::string s;
  if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// What one run of the program showed and left.
struct PickResult {
  bool Exhausted = false;  // the loop ended for want of keys, as it should
  bool At_Menu = false;    // ... with no window open
  int Runs_Done = 0;
  std::string Unexpected;
  std::vector<std::vector<std::string>> Screens;    // per run of the pick
  std::vector<std::string> After;                   // the watched file after each run
  std::vector<std::string> Data_After;              // the data file after each run
  std::vector<std::vector<std::string>> Strangers;  // names left in the folder after each run

  bool Seen(int run, std::string_view text) const {
    for (const auto& s : Screens[static_cast<std::size_t>(run)])
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
};

// The files a test folder may hold between operations.
inline const std::set<std::string>& Expected_Names() {
  static const std::set<std::string> names = {"PUZZLES.FIL", "ZILVAR.USR", "PUZZLES.TXT",
                                              "ZILVUSER.TXT"};
  return names;
}

// Boots nothing: the caller has a fresh machine with the title screen saved.
// Picks op from the menu `runs` times in one run of the menu loop;
// after_run(n) runs when pick n is back at the menu (the first run is 0),
// after the files were looked at.
inline PickResult Run_Pick(platform::ScriptedBackend& machine, const MenuOp& op, int runs,
                           const std::function<void(int)>& after_run = {}) {
  PickResult result;
  result.Screens.resize(static_cast<std::size_t>(runs));
  std::string watched = Watched_Name(op.Watch), data = Data_Name(op.Watch);
  {
    Operator who(machine, op.Editor_Keys, runs, [&](int n) {
      result.After.push_back(Slurp(watched));
      result.Data_After.push_back(Slurp(data));
      result.Strangers.push_back(Strangers(".", Expected_Names()));
      if (after_run) after_run(n);
    });
    for (int i = 1; i < op.Main; ++i) machine.Extended(scan::kRight);
    for (int i = 0; i < op.Sub; ++i) machine.Extended(scan::kDown);  // opens, then moves
    machine.Key(key::kEnter, 28);
    try {
      Main_Menu_Loop();
    } catch (const platform::ScriptExhausted&) {
      result.Exhausted = true;
    }
    result.At_Menu = Window_Count() == 0;
    result.Runs_Done = who.Runs_Done;
    result.Unexpected = who.Unexpected;
    result.Screens = who.Screens;
  }
  return result;
}

}  // namespace testing_support
