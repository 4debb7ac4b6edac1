// The title screen as the real binary shows it in tmux: its title line, the
// clock's form, and the whole screen checked once for every test that
// starts at it.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/tmux.h"

namespace testing_support {

// The title line on row 12, and the first line of the banner Quit leaves.
inline const std::string kTitleLine = " Zilvar & Krovnest vs 2.10 ";
inline const std::string kBannerLine = "Zilvar & Krovnest.";

inline std::u32string Ascii32(const std::string& s) {
  return std::u32string(s.begin(), s.end());
}

inline bool Shows_Title(const TmuxSession& t) {
  return t.Row(12).find(Ascii32(kTitleLine)) != std::u32string::npos;
}

// The clock as the pane shows it on row 23, wherever it stands: 12
// characters ("9:40:12 a.m.") or 13 (" 1:05:00 p.m.", "10:00:00 a.m.").
inline std::string Clock(const TmuxSession& t) {
  static const std::regex kClock("[ 0-9]?[0-9]:[0-5][0-9]:[0-5][0-9] [ap]\\.m\\.");
  std::string row = U32_To_Utf8(t.Row(23));
  std::smatch m;
  return std::regex_search(row, m, kClock) ? m.str() : std::string();
}

inline bool Clock_Shown(const TmuxSession& t) {
  return !Clock(t).empty();
}

inline void Expect_Title_Screen(const TmuxSession& t) {
  auto screen = t.Screen();
  ASSERT_GE(screen.size(), 25u) << t.Dump();
  for (int row = 4; row <= 21; ++row) {
    std::u32string r = t.Row(row);
    ASSERT_GE(r.size(), 80u) << "row " << row << "\n" << t.Dump();
    EXPECT_EQ(r[0], U'░') << "row " << row;
    EXPECT_EQ(r[79], U'░') << "row " << row;
    if (row != 12 && row != 14 && row != 16) {
      EXPECT_EQ(r.substr(0, 80), std::u32string(80, U'░')) << "row " << row;
    }
  }
  EXPECT_EQ(t.Row(12).find(Ascii32(kTitleLine)), 26u) << t.Dump();
  EXPECT_EQ(t.Row(22).substr(0, 80), std::u32string(80, U'─')) << t.Dump();
  EXPECT_EQ(t.Row(24).substr(0, 80), std::u32string(80, U'─')) << t.Dump();
  std::string row23 = U32_To_Utf8(t.Row(23));
  EXPECT_TRUE(std::regex_search(
      row23, std::regex("^ (Sunday|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday) "
                        "[A-Z][a-z]+ [0-9]{1,2}, [0-9]{4} ")))
      << row23;
  EXPECT_TRUE(Clock_Shown(t)) << row23;
}

}  // namespace testing_support
