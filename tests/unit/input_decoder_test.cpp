#include "platform/input_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::InputDecoder;
using platform::InputEvent;
using platform::Keystroke;

InputEvent K(uint8_t ch, uint8_t scan) {
  return InputEvent::Key_Event(ch, scan);
}
InputEvent X(uint8_t scan) {
  return InputEvent::Key_Event(0, scan);
}
InputEvent T(uint8_t cp437) {
  return InputEvent::Text_Event(cp437);
}
InputEvent P(uint8_t cp437) {
  return InputEvent::Paste_Event(cp437);
}
InputEvent M(int col0, int row0, bool left, bool right) {
  return InputEvent::Mouse_Event(col0, row0, left, right);
}

// Everything the bytes give once no more input comes.
std::vector<InputEvent> Decode(const std::string& bytes,
                               InputDecoder::Flavour flavour = InputDecoder::Flavour::kStandard) {
  InputDecoder d(flavour);
  auto out = d.Feed(bytes);
  auto rest = d.Timeout();
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

std::string Show(const std::vector<InputEvent>& events) {
  std::string s;
  for (const auto& e : events) {
    switch (e.Type) {
      case InputEvent::Kind::kKey:
        if (e.Key.Text)
          s += "text(" + std::to_string(e.Key.Char) + ")";
        else
          s += "{" + std::to_string(e.Key.Char) + "," + std::to_string(e.Key.Scan) + "}";
        break;
      case InputEvent::Kind::kPaste:
        s += "paste(" + std::to_string(e.Key.Char) + ")";
        break;
      case InputEvent::Kind::kPasteEnd:
        s += "paste-end";
        break;
      case InputEvent::Kind::kSuspend:
        s += "suspend";
        break;
      case InputEvent::Kind::kMouse:
        s += "mouse(" + std::to_string(e.Col) + "," + std::to_string(e.Row) + (e.Left ? ",L" : "") +
             (e.Right ? ",R" : "") + ")";
        break;
      case InputEvent::Kind::kBreak:
        s += "break";
        break;
    }
  }
  return s;
}

std::string Escaped(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c == 0x1B)
      s += "\\e";
    else if (c < 0x20 || c >= 0x7F)
      s += "\\x" + std::to_string(c);
    else
      s += static_cast<char>(c);
  }
  return s;
}

struct Case {
  const char* bytes;
  Keystroke key;
};

// The keys the program reads, as the common terminals send them.
const Case kKeyCases[] = {
    // F1-F4: SS3 (xterm, vt100, tmux), ESC [ 11~ (rxvt), ESC [[A (Linux console)
    {"\eOP", {0, 59}},
    {"\eOQ", {0, 60}},
    {"\eOR", {0, 61}},
    {"\eOS", {0, 62}},
    {"\e[11~", {0, 59}},
    {"\e[12~", {0, 60}},
    {"\e[13~", {0, 61}},
    {"\e[14~", {0, 62}},
    {"\e[[A", {0, 59}},
    {"\e[[B", {0, 60}},
    {"\e[[C", {0, 61}},
    {"\e[[D", {0, 62}},
    {"\e[[E", {0, 63}},
    // F5-F12
    {"\e[15~", {0, 63}},
    {"\e[17~", {0, 64}},
    {"\e[18~", {0, 65}},
    {"\e[19~", {0, 66}},
    {"\e[20~", {0, 67}},
    {"\e[21~", {0, 68}},
    {"\e[23~", {0, 133}},
    {"\e[24~", {0, 134}},
    // Shift-, Ctrl-, Alt-F1..F12, xterm's modifier forms
    {"\e[1;2P", {0, 84}},
    {"\e[1;2S", {0, 87}},
    {"\e[15;2~", {0, 88}},
    {"\e[21;2~", {0, 93}},
    {"\e[1;5P", {0, 94}},
    {"\e[1;5Q", {0, 95}},
    {"\e[15;5~", {0, 98}},
    {"\e[21;5~", {0, 103}},
    {"\e[1;3P", {0, 104}},
    {"\e[1;3R", {0, 106}},
    {"\e[17;3~", {0, 109}},
    {"\e[21;3~", {0, 113}},
    {"\e[23;2~", {0, 135}},
    {"\e[24;2~", {0, 136}},
    {"\e[23;5~", {0, 137}},
    {"\e[24;5~", {0, 138}},
    {"\e[23;3~", {0, 139}},
    {"\e[24;3~", {0, 140}},
    {"\e[1;7P", {0, 104}},  // Ctrl-Alt: Alt wins, as in the BIOS
    {"\e[1;9P", {0, 104}},  // Meta counts as Alt
    {"\eO2P", {0, 84}},
    {"\eO5Q", {0, 95}},  // older xterm
    // Linux console: Shift-F1..F8 are F13-F20
    {"\e[25~", {0, 84}},
    {"\e[26~", {0, 85}},
    {"\e[28~", {0, 86}},
    {"\e[34~", {0, 91}},
    // rxvt: Ctrl-F with ^, Shift-F11/F12 with $
    {"\e[11^", {0, 94}},
    {"\e[21^", {0, 103}},
    {"\e[23$", {0, 135}},
    {"\e[24^", {0, 138}},
    // Cursor keys, normal and application mode
    {"\e[A", {0, 72}},
    {"\e[B", {0, 80}},
    {"\e[C", {0, 77}},
    {"\e[D", {0, 75}},
    {"\eOA", {0, 72}},
    {"\eOB", {0, 80}},
    {"\eOC", {0, 77}},
    {"\eOD", {0, 75}},
    // Home, End: xterm, tmux/screen/Linux (1~ 4~), rxvt (7~ 8~)
    {"\e[H", {0, 71}},
    {"\e[F", {0, 79}},
    {"\eOH", {0, 71}},
    {"\eOF", {0, 79}},
    {"\e[1~", {0, 71}},
    {"\e[4~", {0, 79}},
    {"\e[7~", {0, 71}},
    {"\e[8~", {0, 79}},
    {"\e[2~", {0, 82}},
    {"\e[3~", {0, 83}},
    {"\e[5~", {0, 73}},
    {"\e[6~", {0, 81}},
    // Ctrl with the cursor keys
    {"\e[1;5D", {0, 115}},
    {"\e[1;5C", {0, 116}},
    {"\e[1;5H", {0, 119}},
    {"\e[1;5F", {0, 117}},
    {"\e[5;5~", {0, 132}},
    {"\e[6;5~", {0, 118}},
    {"\e[1;5A", {0, 141}},
    {"\e[1;5B", {0, 145}},
    {"\e[7^", {0, 119}},
    {"\e[8^", {0, 117}},
    {"\e[5^", {0, 132}},
    {"\e[6^", {0, 118}},
    {"\eOd", {0, 115}},
    {"\eOc", {0, 116}},   // rxvt
    {"\e[5D", {0, 115}},  // old screen
    // Shift leaves them plain; Alt gives the Alt codes
    {"\e[1;2A", {0, 72}},
    {"\e[a", {0, 72}},
    {"\e[d", {0, 75}},
    {"\e[7$", {0, 71}},
    {"\e[1;3A", {0, 152}},
    {"\e[3;3~", {0, 163}},
    {"\e\e[A", {0, 152}},
    {"\e\e[D", {0, 155}},
    {"\e\eOP", {0, 104}},  // rxvt: ESC in front
    {"\e[Z", {0, 15}},     // Shift-Tab
    // Keypad in application mode
    {"\eOM", {13, 28}},
    {"\eOp", {'0', 82}},
    {"\eOy", {'9', 73}},
    {"\eOk", {'+', 78}},
    // Plain bytes
    {"\r", {13, 28}},
    {"\n", {13, 28}},
    {"\x7f", {8, 14}},
    {"\b", {8, 14}},
    {"\t", {9, 15}},
    {"a", {'a', 30}},
    {"A", {'A', 30}},
    {"1", {'1', 2}},
    {" ", {' ', 57}},
    {"~", {'~', 41}},
    {"\x01", {1, 30}},
    {"\x00", {0, 3}},
    // Alt with letters, digits, - and =
    {"\eq", {0, 16}},
    {"\ep", {0, 25}},
    {"\ea", {0, 30}},
    {"\el", {0, 38}},
    {"\ez", {0, 44}},
    {"\em", {0, 50}},
    {"\eE", {0, 18}},
    {"\eD", {0, 32}},
    {"\e1", {0, 120}},
    {"\e9", {0, 128}},
    {"\e0", {0, 129}},
    {"\e-", {0, 130}},
    {"\e=", {0, 131}},
    {"\e\r", {0, 28}},
    {"\e\x7f", {0, 14}},
};

TEST(InputDecoderTest, KeySequencesOfTheCommonTerminals) {
  for (const Case& c : kKeyCases) {
    std::string bytes = c.bytes[0] ? c.bytes : std::string(1, '\0');
    auto got = Decode(bytes);
    EXPECT_EQ(Show(got), Show({{InputEvent::Kind::kKey, c.key}})) << Escaped(bytes);
  }
}

TEST(InputDecoderTest, EveryKeyDecodesTheSameWhenSplitAnywhere) {
  for (const Case& c : kKeyCases) {
    std::string bytes = c.bytes[0] ? c.bytes : std::string(1, '\0');
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
      InputDecoder d;
      auto first = d.Feed(bytes.substr(0, cut));
      EXPECT_TRUE(first.empty()) << Escaped(bytes) << " cut " << cut;
      EXPECT_TRUE(d.Pending());
      auto second = d.Feed(bytes.substr(cut));
      EXPECT_EQ(Show(second), Show({{InputEvent::Kind::kKey, c.key}}))
          << Escaped(bytes) << " cut " << cut;
    }
  }
}

TEST(InputDecoderTest, RxvtNumbersItsShiftedFunctionKeysDifferently) {
  auto rxvt = InputDecoder::Flavour::kRxvt;
  EXPECT_EQ(Show(Decode("\e[25~", rxvt)), Show({X(86)}));  // Shift-F3
  EXPECT_EQ(Show(Decode("\e[34~", rxvt)), Show({X(93)}));  // Shift-F10
  EXPECT_EQ(Show(Decode("\e[24$", rxvt)), Show({X(136)}));
}

TEST(InputDecoderTest, LoneEscWaitsForTheDelay) {
  InputDecoder d;
  EXPECT_TRUE(d.Feed("\e").empty());
  EXPECT_TRUE(d.Pending());
  EXPECT_EQ(Show(d.Timeout()), Show({K(27, 1)}));
  EXPECT_FALSE(d.Pending());
  // A letter within the delay makes it Alt; after it, two keys.
  EXPECT_TRUE(d.Feed("\e").empty());
  EXPECT_EQ(Show(d.Feed("x")), Show({X(45)}));
  EXPECT_TRUE(d.Feed("\e").empty());
  EXPECT_EQ(Show(d.Timeout()), Show({K(27, 1)}));
  EXPECT_EQ(Show(d.Feed("x")), Show({K('x', 45)}));
}

TEST(InputDecoderTest, EscapeSequencesThatStopShortAtTheDelay) {
  struct TimeoutCase {
    const char* bytes;
    std::vector<InputEvent> events;
  } cases[] = {
      {"\e\e", {K(27, 1), K(27, 1)}},  // Esc pressed twice
      {"\e[", {X(26)}},                // Alt-[
      {"\eO", {X(24)}},                // Alt-O
      {"\e[1;5", {}},                  // cut off: nothing
      {"\e[<0;10", {}},
      {"\e[M !", {}},
      {"\e\e[", {K(27, 1), X(26)}},
      {"\e\e[1", {K(27, 1)}},
  };
  for (const auto& c : cases) {
    InputDecoder d;
    auto early = d.Feed(c.bytes);
    EXPECT_TRUE(early.empty()) << Escaped(c.bytes);
    EXPECT_EQ(Show(d.Timeout()), Show(c.events)) << Escaped(c.bytes);
    EXPECT_FALSE(d.Pending());
    // The decoder is clean afterwards.
    EXPECT_EQ(Show(d.Feed("a")), Show({K('a', 30)}));
  }
}

TEST(InputDecoderTest, UnknownAndBrokenSequencesAreDroppedWithoutHarm) {
  struct DropCase {
    const char* bytes;
    std::vector<InputEvent> events;
  } cases[] = {
      {"\e[99~a", {K('a', 30)}},                    // unknown key number
      {"\e[201~b", {K('b', 48)}},                   // a paste's end without its start
      {"\e[?1;2cx", {K('x', 45)}},                  // a reply to a query
      {"\e[Ia", {K('a', 30)}},                      // focus report
      {"\eOzq", {K('q', 16)}},                      // unknown SS3 final
      {"\e[1;5\x03", {InputEvent::Break_Event()}},  // Ctrl-C cuts a sequence, and counts
      {"\e[12\e[A", {X(72)}},                       // a new ESC cuts the old sequence
      {"\e[12\xc3\xa9", {T(130)}},                  // so does a character
      {"\e\x03", {K(27, 1), InputEvent::Break_Event()}},
      {"\x80z", {K('z', 44)}},         // 8-bit Ctrl-@ means nothing
      {"\xc3(", {X(46), K('(', 10)}},  // a lead byte without its follower: 8-bit Alt-C
      {"\xed\xa0\x80", {}},            // a surrogate
      {"\xe0\x80\xaf", {}},            // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(Show(Decode(c.bytes)), Show(c.events)) << Escaped(c.bytes);
  // A sequence that never ends is cut at a sane length.
  std::string endless = "\e[" + std::string(100, '1') + "~q";
  auto got = Decode(endless);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(Show({got.back()}), Show({K('q', 16)}));
  for (const auto& e : got) {
    if (e.Type == InputEvent::Kind::kKey) {
      EXPECT_NE(e.Key.Char, 0);  // digits at most, never an extended key
    }
  }
}

TEST(InputDecoderTest, CtrlCIsBreakAnywhere) {
  EXPECT_EQ(Show(Decode("\x03")), "break");
  EXPECT_EQ(Show(Decode("a\x03"
                        "b")),
            Show({K('a', 30), InputEvent::Break_Event(), K('b', 48)}));
}

TEST(InputDecoderTest, Utf8CharactersOfCodePage437) {
  struct Utf8Case {
    const char* bytes;
    std::vector<InputEvent> events;
  } cases[] = {
      {"\xc3\xa9", {T(130)}},        // é
      {"\xc3\xa4", {T(132)}},        // ä, a letter (the right button's code as a key)
      {"\xc3\xb1", {T(164)}},        // ñ
      {"\xc3\x87", {T(128)}},        // Ç
      {"\xc2\xa3", {T(156)}},        // £
      {"\xe2\x96\x91", {T(176)}},    // ░
      {"\xc2\xa0", {T(255)}},        // no-break space
      {"\xe2\x82\xac", {T(0)}},      // € is not in the code page: a character without a glyph
      {"\xf0\x9f\x98\x80", {T(0)}},  // nor are emoji
      {"\xe2\x98\xba", {T(0)}},      // ☺ would be the control byte 1: no glyph to type
      {"a\xc3\xa9z", {K('a', 30), T(130), K('z', 44)}},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(Decode(c.bytes)), Show(c.events)) << Escaped(c.bytes);
  // Split inside the character.
  InputDecoder d;
  EXPECT_TRUE(d.Feed("\xe2").empty());
  EXPECT_TRUE(d.Feed("\x96").empty());
  EXPECT_EQ(Show(d.Feed("\x93")), Show({T(178)}));
  // A character cut off for good is dropped.
  EXPECT_TRUE(d.Feed("\xe2\x96").empty());
  EXPECT_TRUE(d.Timeout().empty());
}

TEST(InputDecoderTest, SgrMouseReports) {
  InputDecoder d;
  auto got = d.Feed(
      "\e[<35;10;5M"  // moved, no button
      "\e[<0;11;5M"   // left pressed
      "\e[<32;12;6M"  // dragged with left
      "\e[<2;12;6M"   // right pressed too
      "\e[<0;12;6m"   // left released
      "\e[<2;12;6m"   // right released
      "\e[<64;1;1M"   // wheel: nothing
      "\e[<1;3;3M"    // middle: position only
      "\e[<0;0;5M");  // off the screen: nothing
  std::vector<InputEvent> want = {
      M(9, 4, false, false), M(10, 4, true, false),  M(11, 5, true, false), M(11, 5, true, true),
      M(11, 5, false, true), M(11, 5, false, false), M(2, 2, false, false)};
  EXPECT_EQ(Show(got), Show(want));
  EXPECT_FALSE(d.Pending());
  // A report split across reads.
  EXPECT_TRUE(d.Feed("\e[<0;8").empty());
  EXPECT_EQ(Show(d.Feed("0;25M")), Show({M(79, 24, true, false)}));
}

TEST(InputDecoderTest, X10MouseReports) {
  auto enc = [](int b, int col1, int row1) {
    return std::string("\e[M") + static_cast<char>(32 + b) + static_cast<char>(32 + col1) +
           static_cast<char>(32 + row1);
  };
  InputDecoder d;
  auto got = d.Feed(enc(0, 5, 3) + enc(32, 6, 3) + enc(3, 6, 3) + enc(35, 80, 25) + enc(2, 1, 1) +
                    enc(3, 1, 1) + enc(64, 4, 4));
  std::vector<InputEvent> want = {M(4, 2, true, false),  M(5, 2, true, false),
                                  M(5, 2, false, false), M(79, 24, false, false),
                                  M(0, 0, false, true),  M(0, 0, false, false)};
  EXPECT_EQ(Show(got), Show(want));
  // Split before the raw bytes.
  EXPECT_TRUE(d.Feed("\e[M").empty());
  EXPECT_TRUE(d.Feed(std::string(1, 32)).empty());
  EXPECT_EQ(Show(d.Feed(std::string{33, 33})), Show({M(0, 0, true, false)}));
}

TEST(InputDecoderTest, TerminalKeyStringsWinAndRefuseMouseIntroducers) {
  InputDecoder d;
  EXPECT_TRUE(d.Add_Key_String("\e[23~", {0, 84}));  // a terminal that calls it Shift-F1
  EXPECT_TRUE(d.Add_Key_String("\eA", {0, 72}));     // VT52 cursor up
  EXPECT_TRUE(d.Add_Key_String("\e?x", {0, 83}));    // an odd key string, longer than ESC ?
  EXPECT_FALSE(d.Add_Key_String("\e[M", {0, 1}));
  EXPECT_FALSE(d.Add_Key_String("\e[<", {0, 1}));
  EXPECT_FALSE(d.Add_Key_String("\x7f", {0, 1}));
  EXPECT_EQ(Show(d.Feed("\e[23~")), Show({X(84)}));
  EXPECT_EQ(Show(d.Feed("\eA")), Show({X(72)}));
  EXPECT_TRUE(d.Feed("\e?").empty());  // may become the key string
  EXPECT_EQ(Show(d.Feed("x")), Show({X(83)}));
  EXPECT_TRUE(d.Feed("\e?").empty());
  EXPECT_EQ(Show(d.Timeout()), Show({X(53)}));  // Alt-? after all
  EXPECT_EQ(Show(d.Feed("\e[<0;1;1M")), Show({M(0, 0, true, false)}));
}

// Alt keys from terminals that set the eighth bit: a byte that starts no
// UTF-8 character. Valid UTF-8 stays a typed character.
TEST(InputDecoderTest, EightBitAltKeys) {
  struct EightBitCase {
    const char* bytes;
    std::vector<InputEvent> events;
  } cases[] = {
      {"\xe4", {X(32)}},                  // Alt-D alone
      {"\xe5", {X(18)}},                  // Alt-E alone
      {"\xe4x", {X(32), K('x', 45)}},     // Alt-D, then x
      {"\xe5\xe4", {X(18), X(32)}},       // Alt-E, Alt-D
      {"\xff\xfe", {X(14), X(41)}},       // Alt-Backspace, Alt-~
      {"\xb1", {X(120)}},                 // Alt-1
      {"\x8d", {X(28)}},                  // Alt-Enter
      {"\xc3\xa4\xe4", {T(132), X(32)}},  // ä typed, then Alt-D
      {"\xe4\e[B", {X(32), X(80)}},       // Alt-D, then Down
  };
  for (const auto& c : cases) EXPECT_EQ(Show(Decode(c.bytes)), Show(c.events)) << Escaped(c.bytes);
  // Alt-D waits like a lone Esc, in case it starts a character.
  InputDecoder d;
  EXPECT_TRUE(d.Feed("\xe4").empty());
  EXPECT_EQ(Show(d.Timeout()), Show({X(32)}));
}

TEST(InputDecoderTest, BracketedPasteIsTypedTextOnly) {
  const std::string start = "\e[200~", end = "\e[201~";
  struct PasteCase {
    std::string bytes;
    std::vector<InputEvent> events;
  } cases[] = {
      {start + "Ab 1" + end, {P('A'), P('b'), P(' '), P('1'), InputEvent::Paste_End_Event()}},
      // Enter, Tab, Esc, Ctrl-C, Ctrl-Z, Backspace and whole sequences in it are never keys.
      {start + "a\r\n\t\e\x03\x1a\x7f\e[Bb" + end + "c",
       {P('a'), P('['), P('B'), P('b'), InputEvent::Paste_End_Event(), K('c', 46)}},
      // Letters outside ASCII; one without a glyph is there to be refused.
      {start + "\xc3\xa9\xe2\x82\xac" + end, {P(130), P(0), InputEvent::Paste_End_Event()}},
      // A high byte that is no UTF-8 is no Alt key inside a paste.
      {start + "\xe4z" + end, {P('z'), InputEvent::Paste_End_Event()}},
      // Its end lost: it ends when the bytes stop, the keys after it are keys again.
      {start + "xy", {P('x'), P('y'), InputEvent::Paste_End_Event()}},
      {start + "x\e[201", {P('x'), InputEvent::Paste_End_Event()}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Show(Decode(c.bytes)), Show(c.events)) << Escaped(c.bytes);
    // Split anywhere, the same.
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      InputDecoder d;
      auto got = d.Feed(c.bytes.substr(0, cut));
      auto more = d.Feed(c.bytes.substr(cut));
      got.insert(got.end(), more.begin(), more.end());
      more = d.Timeout();
      got.insert(got.end(), more.begin(), more.end());
      EXPECT_EQ(Show(got), Show(c.events)) << Escaped(c.bytes) << " cut " << cut;
    }
  }
  InputDecoder d;
  d.Feed(start + "abc");
  EXPECT_TRUE(d.In_Paste());
  EXPECT_TRUE(d.Pending());
  d.Feed(end);
  EXPECT_FALSE(d.Pending());
  EXPECT_EQ(Show(d.Feed("\r")), Show({K(13, 28)}));
}

TEST(InputDecoderTest, CtrlZSuspends) {
  EXPECT_EQ(Show(Decode("a\x1a"
                        "b")),
            Show({K('a', 30), InputEvent::Suspend_Event(), K('b', 48)}));
}

// An arrow key split across packets is the arrow key, however late its rest
// comes, as long as it comes within the escape delay (the caller's clock).
TEST(InputDecoderTest, EscThenTheRestOfASequenceLater) {
  for (const char* rest : {"[B", "OB", "[1;5C", "[<0;3;4M"}) {
    InputDecoder d;
    EXPECT_TRUE(d.Feed("\e").empty());
    std::vector<InputEvent> got;
    for (const char* p = rest; *p; ++p) {
      auto e = d.Feed(std::string(1, *p));
      got.insert(got.end(), e.begin(), e.end());
    }
    ASSERT_EQ(got.size(), 1u) << rest;
    const bool lone_esc = got[0].Type == InputEvent::Kind::kKey && got[0].Key == Keystroke{27, 1};
    EXPECT_FALSE(lone_esc) << rest;
  }
}

}  // namespace
