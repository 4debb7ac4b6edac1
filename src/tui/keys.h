// Key codes as Get_Key returns them.
#pragma once

#include <cstdint>

// The scan:: codes for building keystrokes live with the keyboard.
#include "platform/scan_codes.h"

namespace key {
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kEsc = 27;
// Codes 128 to 133 come from the mouse part of the wait loop in screen.cpp, not from a keystroke,
// so the numbers here must match those returned there.
constexpr uint8_t kMouseUp = 128;
constexpr uint8_t kMouseDown = 129;
constexpr uint8_t kMouseLeft = 130;
constexpr uint8_t kMouseRight = 131;
constexpr uint8_t kMouseRightButton = 132;
constexpr uint8_t kMouseLeftButton = 133;
// From here on a code is the key's scan code plus 128, as Map_Keystroke forms it: F10 has scan
// code 68, which gives 196.
constexpr uint8_t kShiftTab = 143;
constexpr uint8_t kAltD = 160;
constexpr uint8_t kAltE = 146;
constexpr uint8_t kF1 = 187;
constexpr uint8_t kF10 = 196;
constexpr uint8_t kHome = 199;
constexpr uint8_t kUp = 200;
constexpr uint8_t kPgUp = 201;
constexpr uint8_t kLeft = 203;
constexpr uint8_t kRight = 205;
constexpr uint8_t kEnd = 207;
constexpr uint8_t kDown = 208;
constexpr uint8_t kPgDn = 209;
constexpr uint8_t kIns = 210;
constexpr uint8_t kDel = 211;
constexpr uint8_t kCtrlLeft = 243;
constexpr uint8_t kCtrlRight = 244;
}  // namespace key
