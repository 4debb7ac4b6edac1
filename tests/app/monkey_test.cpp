// The whole program driven by a seeded random stream of keys and mouse
// reports over sample and damaged data files. After every key the menu reads,
// the program must be back at the menu's depth with its files consistent.
//
// KROVNEST_MONKEY_KEYS sets the number of keys (default 50,000; the long run
// is one million: see the README).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "../../tools/sample_data.h"
#include "app/main_menu.h"
#include "app/title.h"
#include "platform/pc.h"
#include "support/machine.h"
#include "support/scaled.h"
#include "tui/keys.h"
#include "tui/menu.h"
#include "tui/windows.h"

namespace {

using testing_support::FolderTest;

constexpr std::size_t kPuzzle = 126;
constexpr std::size_t kUser = 200;

// What may stand in the files at any moment.
struct Expectations {
  std::string puzzle_tail;  // bytes of a last puzzle cut short
  std::string user_tail;
  std::multiset<std::string> game_data;  // bytes 58-199 of the original players
  std::set<std::string> puzzle_stamps;   // date and time texts of the original puzzles
  std::string today, now_prefix;
};

Expectations* g_expect = nullptr;
long g_checks = 0;

std::string Read(const std::string& name) {
  std::string s;
  if (FILE* f = std::fopen(name.c_str(), "rb")) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

std::string Text_Of(const char* field, std::size_t cap) {
  std::size_t n = std::min<std::size_t>(static_cast<uint8_t>(field[0]), cap);
  return std::string(field + 1, n);
}

std::string Stamp_Of(const char* record) {
  return Text_Of(record + 108, 8) + "|" + Text_Of(record + 117, 8);
}

void Check_Files() {
  ++g_checks;
  ASSERT_EQ(Window_Count(), 0) << "the menu runs with windows still open";
  ASSERT_FALSE(std::filesystem::exists("PUZZLES.JNL"));
  ASSERT_FALSE(std::filesystem::exists("ZILVAR.JNL"));

  std::string p = Read("PUZZLES.FIL");
  if (!g_expect->puzzle_tail.empty() || !p.empty()) {
    std::size_t whole = p.size() - p.size() % kPuzzle;
    ASSERT_EQ(p.substr(whole), g_expect->puzzle_tail) << "the partial last puzzle changed";
    for (std::size_t at = 0; at < whole; at += kPuzzle) {
      std::string stamp = Stamp_Of(p.data() + at);
      bool made_here = stamp.rfind(g_expect->today + "|", 0) == 0;
      ASSERT_TRUE(made_here || g_expect->puzzle_stamps.count(stamp))
          << "puzzle " << at / kPuzzle << " has a date and time nobody wrote: " << stamp;
    }
  }

  std::string u = Read("ZILVAR.USR");
  std::size_t whole = u.size() - u.size() % kUser;
  ASSERT_EQ(u.substr(whole), g_expect->user_tail) << "the partial last player changed";
  std::multiset<std::string> seen;
  for (std::size_t at = 0; at < whole; at += kUser) {
    std::string data = u.substr(at + 58, 142);
    if (data == std::string(142, '\0')) continue;  // an added player
    seen.insert(data);
  }
  for (const auto& d : seen)
    ASSERT_LE(seen.count(d), g_expect->game_data.count(d)) << "a player's game data changed";
}

// Called by the menu with every key it reads: the program is at the menu.
void Monkey_Key_Hook(uint8_t&, uint8_t, uint8_t) {
  Check_Files();
}

class MonkeyTest : public FolderTest {
 protected:
  // One session over one kind of data.
  void Session(uint64_t seed, long keys, const std::string& puzzles, const std::string& users) {
    Boot(seed % 5 != 0, seed % 3 != 0);
    machine().Set_Now({2026, 12, 22, 2, 23, 58, 0, 0});
    std::filesystem::remove("PUZZLES.FIL");
    std::filesystem::remove("ZILVAR.USR");
    if (puzzles != "none") Write_File("PUZZLES.FIL", puzzles);
    if (users != "none") Write_File("ZILVAR.USR", users);

    Expectations e;
    std::string p = puzzles == "none" ? "" : puzzles;
    std::string u = users == "none" ? "" : users;
    e.puzzle_tail = p.substr(p.size() - p.size() % kPuzzle);
    e.user_tail = u.substr(u.size() - u.size() % kUser);
    for (std::size_t at = 0; at + kPuzzle <= p.size(); at += kPuzzle)
      e.puzzle_stamps.insert(Stamp_Of(p.data() + at));
    for (std::size_t at = 0; at + kUser <= u.size(); at += kUser)
      e.game_data.insert(u.substr(at + 58, 142));
    e.today = "12-22-26";
    g_expect = &e;

    sample::Random rnd(seed);
    for (long i = 0; i < keys; ++i) Random_Key(rnd);

    Draw_Title_Screen();
    MenuSettings.KeyHook = Monkey_Key_Hook;
    try {
      for (;;) Main_Menu_Loop();  // Exit returns; go round again
    } catch (const platform::ScriptExhausted&) {
      // the stream is used up: the normal end of a session
    } catch (const platform::Halted& h) {
      FAIL() << "the program ended with exit code " << h.Code;
    }
    g_expect = nullptr;
  }

  void Random_Key(sample::Random& r) {
    static const char kLetters[] = "EDGNPAYQSZCUTKBVLMIOR";
    uint32_t roll = r.Below(100);
    auto& m = machine();
    if (roll < 22) {
      static const uint8_t kArrows[] = {scan::kLeft, scan::kRight, scan::kUp,
                                        scan::kDown, scan::kHome,  scan::kEnd};
      m.Extended(kArrows[r.Below(6)]);
    } else if (roll < 37) {
      m.Key(key::kEnter);
    } else if (roll < 44) {
      m.Key(key::kEsc);
    } else if (roll < 64) {
      char c = kLetters[r.Below(sizeof kLetters - 1)];
      m.Key(static_cast<uint8_t>(r.Chance(50) ? c : c + 32));
    } else if (roll < 69) {
      m.Key(static_cast<uint8_t>('0' + r.Below(10)));
    } else if (roll < 73) {
      m.Extended(scan::kF10);
    } else if (roll < 76) {
      if (r.Chance(50))
        m.Key(key::kTab);
      else
        m.Extended(scan::kShiftTab);
    } else if (roll < 80) {
      static const uint8_t kEdit[] = {scan::kIns, scan::kDel, scan::kCtrlLeft, scan::kCtrlRight};
      if (r.Chance(30))
        m.Key(key::kBackspace);
      else
        m.Extended(kEdit[r.Below(4)]);
    } else if (roll < 82) {
      m.Extended(r.Chance(50) ? scan::kAltD : scan::kAltE);
    } else if (roll < 87) {
      m.Key(static_cast<uint8_t>(1 + r.Below(255)));  // any character, Alt-keypad ones too
    } else if (roll < 90) {
      m.Extended(static_cast<uint8_t>(r.Below(256)));  // any extended key
    } else if (roll < 97) {
      // The pointer wanders; buttons go down and come up again.
      int col = static_cast<int>(r.Below(80)), row = static_cast<int>(r.Below(25));
      bool left = r.Chance(15), right = !left && r.Chance(8);
      m.Mouse(col, row, left, right);
      if (left || right) m.Mouse(col, row, false, false);
    } else {
      m.Tick();
    }
  }

  static long Keys() {
    const char* env = std::getenv("KROVNEST_MONKEY_KEYS");
    return env ? std::max(1L, std::atol(env)) : testing_support::Scaled(50000);
  }
};

std::string Damaged_Puzzles(uint64_t seed) {
  std::string p = sample::Puzzle_Bytes(60, seed);
  sample::Random r(seed * 7 + 1);
  for (std::size_t at = 0; at < p.size(); at += kPuzzle) {
    if (r.Chance(20))
      p[at + (r.Chance(50) ? 0 : 72)] =
          static_cast<char>(200 + r.Below(56));  // length above capacity
    if (r.Chance(10))
      for (std::size_t k = 0; k < kPuzzle; ++k) p[at + k] = static_cast<char>(r.Below(256));
  }
  return p + std::string("PARTIAL", 7);
}

std::string Damaged_Users(uint64_t seed) {
  std::string u = sample::User_Bytes(25, seed);
  sample::Random r(seed * 11 + 3);
  for (std::size_t at = 0; at < u.size(); at += kUser)
    if (r.Chance(25)) u[at] = static_cast<char>(36 + r.Below(220));
  return u + std::string(13, '\x7f');
}

TEST_F(MonkeyTest, RandomKeysNeverCrashLoseRecordsOrLeaveWindows) {
  const long total = Keys();
  struct Data {
    std::string puzzles, users;
  };
  std::vector<Data> kinds = {
      {sample::Puzzle_Bytes(120, 1), sample::User_Bytes(30, 2)},
      {Damaged_Puzzles(3), Damaged_Users(4)},
      {"", ""},
      {"none", "none"},
      {sample::Puzzle_Bytes(1, 5), sample::User_Bytes(1, 6)},
  };
  long per = std::max(1L, total / static_cast<long>(kinds.size() * 2));
  uint64_t seed = 1;
  for (int round = 0; round < 2; ++round)
    for (const auto& k : kinds) {
      SCOPED_TRACE("session " + std::to_string(seed));
      Session(seed++, per, k.puzzles, k.users);
      if (HasFatalFailure()) return;
    }
  EXPECT_GT(g_checks, total / 20) << "the menu was seldom reached";
}

}  // namespace
