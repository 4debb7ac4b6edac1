// Delays in terminfo strings written straight to the tty (the reset bytes
// of a crash, the clear before a kept banner) must not show up as text.
#include <gtest/gtest.h>

#include "platform/terminal.h"

namespace {

TEST(WithoutPadding, DropsDelaysAndKeepsEverythingElse) {
  struct Case {
    const char* cap;
    const char* want;
  } cases[] = {
      {"\033[H\033[J$<50>", "\033[H\033[J"},            // vt100 clear
      {"\033[m\017$<2>", "\033[m\017"},                 // vt100 sgr0
      {"\033[?5h$<100/>\033[?5l", "\033[?5h\033[?5l"},  // xterm flash
      {"\033[%i%p1%d;%p2%dH$<5*>", "\033[%i%p1%d;%p2%dH"},
      {"\033[?1049h", "\033[?1049h"},
      {"cost $5 <b>", "cost $5 <b>"},  // a dollar that starts no delay
      {"$<x>", "$<x>"},
      {"$<12", "$<12"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::Without_Padding(c.cap), c.want) << c.cap;
}

}  // namespace

// ESCDELAY as ncurses programs read it: milliseconds; anything else keeps the
// default, which outlasts an arrow key split across packets on a slow link.
TEST(EscapeDelayTest, FromEscdelay) {
  struct Case {
    const char* value;
    int ms;
  } cases[] = {
      {nullptr, platform::kDefaultEscapeDelayMs},
      {"", platform::kDefaultEscapeDelayMs},
      {"25", 25},
      {"0", 0},
      {"1000", 1000},
      {"999999999999", 10000},
      {"fast", platform::kDefaultEscapeDelayMs},
      {"-5", platform::kDefaultEscapeDelayMs},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::Escape_Delay_From(c.value), c.ms) << c.value;
  EXPECT_GE(platform::kDefaultEscapeDelayMs, 200);
}
