// Key codes as Get_Key returns them.
#pragma once

#include <cstdint>

// The scan:: codes for building keystrokes live with the keyboard.
#include "platform/scan_codes.h"

namespace key {
// An extended key comes back as its scan code plus 128.
constexpr uint8_t Extended(uint8_t scan_code) {
  // The sum is an int, and the cast keeps its low eight bits. Scan code 59 gives 187, but one of
  // 128 or more would wrap round into the plain key codes.
  return static_cast<uint8_t>(scan_code + 128);
}

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kEsc = 27;
// Mouse codes share the range above 127 with extended keys: 128 to 133 are what scan codes 0 to 5
// would give.
constexpr uint8_t kMouseUp = 128;
constexpr uint8_t kMouseDown = 129;
constexpr uint8_t kMouseLeft = 130;
constexpr uint8_t kMouseRight = 131;
constexpr uint8_t kMouseRightButton = 132;
constexpr uint8_t kMouseLeftButton = 133;
constexpr uint8_t kShiftTab = Extended(scan::kShiftTab);
constexpr uint8_t kAltD = Extended(scan::kAltD);
constexpr uint8_t kAltE = Extended(scan::kAltE);
constexpr uint8_t kF1 = Extended(scan::kF1);
// FormTable::FinishKey holds F10 as a literal 196, so a new offset in Extended must be carried
// over there.
constexpr uint8_t kF10 = Extended(scan::kF10);
constexpr uint8_t kHome = Extended(scan::kHome);
constexpr uint8_t kUp = Extended(scan::kUp);
constexpr uint8_t kPgUp = Extended(scan::kPgUp);
constexpr uint8_t kLeft = Extended(scan::kLeft);
constexpr uint8_t kRight = Extended(scan::kRight);
constexpr uint8_t kEnd = Extended(scan::kEnd);
constexpr uint8_t kDown = Extended(scan::kDown);
constexpr uint8_t kPgDn = Extended(scan::kPgDn);
constexpr uint8_t kIns = Extended(scan::kIns);
constexpr uint8_t kDel = Extended(scan::kDel);
constexpr uint8_t kCtrlLeft = Extended(scan::kCtrlLeft);
constexpr uint8_t kCtrlRight = Extended(scan::kCtrlRight);

// Stops the build if the offset or one of these four scan codes changes, for example 15 + 128 =
// 143 for Shift-Tab.
static_assert(kShiftTab == 143 && kF1 == 187 && kDel == 211 && kCtrlRight == 244);
}  // namespace key
