// BIOS scan codes of the keyboard, for building keystrokes: the keys the
// BIOS gives with a character of their own, and the extended keys.
#pragma once

#include <cstdint>

namespace scan {
constexpr uint8_t kEsc = 1;
constexpr uint8_t kBackspace = 14;  // also Alt-Backspace, character 0
constexpr uint8_t kTab = 15;        // also Shift-Tab, character 0
constexpr uint8_t kEnter = 28;      // also Alt-Enter, character 0
constexpr uint8_t kAltTab = 165;
constexpr uint8_t kShiftTab = 15;
constexpr uint8_t kAltQ = 16;  // 16-25 Alt-Q..P
constexpr uint8_t kAltA = 30;  // 30-38 Alt-A..L
constexpr uint8_t kAltD = 32;
constexpr uint8_t kAltE = 18;
constexpr uint8_t kAltZ = 44;  // 44-50 Alt-Z..M
constexpr uint8_t kF1 = 59;    // 59-68 F1..F10
constexpr uint8_t kF10 = 68;
constexpr uint8_t kHome = 71;
constexpr uint8_t kUp = 72;
constexpr uint8_t kPgUp = 73;
constexpr uint8_t kLeft = 75;
constexpr uint8_t kRight = 77;
constexpr uint8_t kEnd = 79;
constexpr uint8_t kDown = 80;
constexpr uint8_t kPgDn = 81;
constexpr uint8_t kIns = 82;
constexpr uint8_t kDel = 83;
constexpr uint8_t kShiftF1 = 84;  // 84-93
constexpr uint8_t kCtrlF1 = 94;   // 94-103
constexpr uint8_t kAltF1 = 104;   // 104-113
constexpr uint8_t kCtrlLeft = 115;
constexpr uint8_t kCtrlRight = 116;
constexpr uint8_t kCtrlEnd = 117;
constexpr uint8_t kCtrlPgDn = 118;
constexpr uint8_t kCtrlHome = 119;
constexpr uint8_t kAlt1 = 120;  // 120-128 Alt-1..9, 129 Alt-0
constexpr uint8_t kAlt0 = 129;
constexpr uint8_t kAltMinus = 130;
constexpr uint8_t kAltEquals = 131;
constexpr uint8_t kCtrlPgUp = 132;
constexpr uint8_t kF11 = 133;
constexpr uint8_t kF12 = 134;
constexpr uint8_t kShiftF11 = 135;
constexpr uint8_t kShiftF12 = 136;
constexpr uint8_t kCtrlF11 = 137;
constexpr uint8_t kCtrlF12 = 138;
constexpr uint8_t kAltF11 = 139;
constexpr uint8_t kAltF12 = 140;
}  // namespace scan
