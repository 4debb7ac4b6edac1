// Key codes as Get_Key returns them.
#pragma once

#include <cstdint>

namespace key {
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kMouseUp = 128;
constexpr uint8_t kMouseDown = 129;
constexpr uint8_t kMouseLeft = 130;
constexpr uint8_t kMouseRight = 131;
constexpr uint8_t kMouseRightButton = 132;
constexpr uint8_t kMouseLeftButton = 133;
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

// BIOS scan codes of the extended keys, for building keystrokes.
namespace scan {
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
