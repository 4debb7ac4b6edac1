/*
 * Drives the text-mode form engine with scripted keys and mouse reports, then checks bound
 * variables, field texts, screen cells, the cursor and warning tones. A test builds a form
 * (tables, fields, options, placement, binding), queues its events and only then calls Run,
 * because the form works through what is already queued. Each time the program waits for input an
 * idle hook stores a snapshot under the number of events left, so After(n) can look back at the
 * moment n events had been used. Variables are bound by address, so they have to stay alive while
 * the form runs. The last tests provoke calls in the wrong order or out of range and check the
 * halt code and the error text.
 */
#include "tui/forms.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "support/machine.h"
#include "tui/entry.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/strutil.h"
#include "tui/windows.h"

namespace {

using testing_support::MachineTest;

const std::string P(1, '\xFA');  // the pad character
std::string Pads(int n) {
  return std::string(static_cast<std::size_t>(n), '\xFA');
}

// One keystroke as the BIOS gives it; {0, 0} stands for no key at all.
struct Stroke {
  uint8_t Ch = 0;
  // An extended key has Ch 0 and its code here. Chr leaves it 0, so Chr('\0') would equal kNoKey
  // and Press would drop it.
  uint8_t Scan = 0;
};
// Lets a table row test the state right after loading and cursor moves, with no further key: Press
// queues nothing for it.
constexpr Stroke kNoKey{};
constexpr Stroke Ext(uint8_t scan) {
  return {0, scan};
}
constexpr Stroke Chr(char c) {
  return {static_cast<uint8_t>(c), 0};
}
constexpr Stroke kEsc = Chr('\x1b');
constexpr Stroke kEnter = Chr('\r');
constexpr Stroke kBackspace = Chr('\b');

// Fixture that records what the form showed before each script event. Building helpers come in the
// order the engine needs: table, fields, options, then Add_Field and the bind call, because a
// field takes its options when it is first bound.
class FormsTest : public MachineTest {
 protected:
  // What the program showed while it waited for the next script event.
  struct Seen {
    // Stays 0 when no form table exists at the time of the snapshot, and EditText then stays
    // empty.
    int Current = 0;
    std::string EditText;
    // 80 x 25 cells row by row, the character in the low byte and the colour attribute in the high
    // byte.
    std::vector<uint16_t> Screen;
    platform::CursorState Cursor;
  };

  void SetUp() override {
    MachineTest::SetUp();
    // Set before the hook goes in, because Observe reaches the fixture through this pointer.
    self_ = this;
    Set_Idle_Hook(Observe);
  }
  void TearDown() override {
    // The hook goes first, so that no wait during the rest of the teardown can call Observe with a
    // null self_.
    Set_Idle_Hook(nullptr);
    self_ = nullptr;
    MachineTest::TearDown();
  }

  // Must be static to serve as the idle hook, hence the detour over self_. It runs at prompts as
  // well as in fields, so snapshots cover both.
  static void Observe() {
    FormTable* t = Current_Form_Table();
    Seen s;
    if (t) {
      s.Current = t->CurrentField;
      // CurrentField is checked before it is used as an index, as the hook may run while no valid
      // field is current.
      if (s.Current >= 1 && s.Current <= kMaxInputFields)
        s.EditText = t->Fields[s.Current].EditText;
    }
    s.Screen = Snapshot();
    s.Cursor = platform::Get_Cursor();
    // The key is the count of events still queued. If the program waits more than once at the same
    // count, the later snapshot replaces the earlier one.
    self_->seen_[self_->machine().Remaining()] = s;
  }

  void Press(Stroke k) {
    // kNoKey queues nothing, so it does not count as an event for After.
    if (k.Ch || k.Scan) machine().Key(k.Ch, k.Scan);
  }
  void Press(std::initializer_list<Stroke> keys) {
    for (Stroke k : keys) Press(k);
  }
  void Esc() { Press(kEsc); }
  void F10() { Press(Ext(scan::kF10)); }

  // Runs the form over everything queued so far.
  void Run(int start = 1) {
    // Snapshots of an earlier run would carry the same kinds of keys, so they go before the new
    // count is taken. With 5 events queued, After(2) reads the entry stored under 3.
    seen_.clear();
    queued_ = machine().Remaining();
    Run_Form(start);
    // A form that ends early would leave events queued, and these would leak into a later Run and
    // shift what its After calls mean.
    EXPECT_EQ(machine().Remaining(), 0u) << "the form ended before the script did";
  }
  // The state while the form waited after that many script events.
  const Seen& After(std::size_t events) {
    // A static fallback keeps the returned reference valid when the lookup fails. EXPECT_NE only
    // records the failure, so the test goes on with an empty Screen, which must not be indexed.
    static const Seen none;
    auto it = seen_.find(queued_ - events);
    EXPECT_NE(it, seen_.end()) << "nothing seen after " << events << " events";
    return it == seen_.end() ? none : it->second;
  }
  // Rows and columns count from 1, so row 24, column 1 is cell 23 * 80 = 1840. The mask drops the
  // colour byte.
  static std::string Row_Of(const Seen& s, int row) {
    std::string out;
    for (int col = 1; col <= 80; ++col)
      out += static_cast<char>(s.Screen[(row - 1) * 80 + col - 1] & 0xFF);
    return out;
  }

  int Warning_Tones() const {
    int n = 0;
    // Counts only the 750 Hz, 150 ms tone. The list keeps growing over a test, so loops over cases
    // clear it before each case.
    for (auto [hz, ms] : machine_->Tones) n += hz == 750 && ms == 150;
    return n;
  }

  // Does no check of its own: a table must exist and id must be a field of the form.
  static const InputField& F(int id) { return Current_Form_Table()->Fields[id]; }

  // A one-field text form at (10, 5) whose neighbours are all 1.
  void One_Text(std::string& var, int capacity, const std::string& picture, uint8_t options) {
    Create_Tables(1);
    Create_Fields(1);
    Set_Field_Options(options);
    // The arguments are id, up, down, left, right, column, row. With each neighbour being the
    // field itself, every move checks and stores the entry but stays in place.
    Add_Field(1, 1, 1, 1, 1, 10, 5);
    Bind_Text_Field(1, &var, capacity, picture);
  }
  void One_Number(int32_t& var, const std::string& picture, int32_t min, int32_t max,
                  uint8_t options) {
    Create_Tables(1);
    Create_Fields(1);
    Set_Field_Options(options);
    Add_Field(1, 1, 1, 1, 1, 10, 5);
    // Binding also loads the variable into the field's text, so var needs its starting value
    // before this call.
    Bind_Number_Field(1, &var, picture, min, max);
  }
  // Fields 1-3 on rows 5-7 in a ring: right and down go 1 -> 2 -> 3 -> 1.
  void Ring(std::string& a, std::string& b, std::string& c, uint8_t options) {
    Create_Tables(1);
    Create_Fields(3);
    Set_Field_Options(options);
    // Up and left go the other way round, 1 -> 3 -> 2 -> 1.
    Add_Field(1, 3, 2, 3, 2, 10, 5);
    Add_Field(2, 1, 3, 1, 3, 10, 6);
    Add_Field(3, 2, 1, 2, 1, 10, 7);
    Bind_Text_Field(1, &a, 20, std::string(20, '*'));
    Bind_Text_Field(2, &b, 20, std::string(20, '*'));
    Bind_Text_Field(3, &c, 20, std::string(20, '*'));
  }

  // Shared by all tests of the fixture, valid only between SetUp and TearDown.
  static inline FormsTest* self_ = nullptr;
  std::map<std::size_t, Seen> seen_;
  // Number of events queued when Run began, the point After counts from.
  std::size_t queued_ = 0;
};

// ---- typing and the cursor inside one field ----

TEST_F(FormsTest, EditingInsideAField) {
  const std::string s20(20, '*');
  const std::string a20(20, 'A');
  struct Case {
    const char* name;
    std::string picture;
    std::string text;
    bool overwrite;
    int rights;  // -1: the cursor stays where binding put it; else Home and that many Rights
    Stroke key;
    std::string text_after;
    // Position in the text, counted from 1, one past the last character when there is room. Column
    // 10 is position 1, so "1" in a six-place picture gives index 2 and column 11. A full 20-place
    // field holds the cursor on its last place, index 20 and column 29.
    int index_after;
    // Differs from the index where the picture has literals: in "(###)" holding "12" the bracket
    // takes column 10, the digits 11 and 12, so index 3 lies at column 13.
    int column_after;   // screen column of the cursor
    std::string cells;  // the field on the screen
    int tones;
  } cases[] = {
      {"a number picture pads after the text", "######", "1", false, -1, kNoKey, "1", 2, 11,
       "1" + Pads(5), 0},
      {"insert in the middle", "*****", "abc", false, 1, Chr('X'), "aXbc", 3, 12, "aXbc" + P, 0},
      {"insert into a full field", s20, a20, false, -1, Chr('B'), a20, 20, 29, a20, 1},
      {"overwrite the last of a full field", s20, a20, true, -1, Chr('Z'),
       std::string(19, 'A') + "Z", 20, 29, std::string(19, 'A') + "Z", 0},
      {"overwrite at the start", "***", "abc", true, 0, Chr('X'), "Xbc", 2, 11, "Xbc", 0},
      {"overwrite past the end appends", "*****", "ab", true, -1, Chr('c'), "abc", 4, 13,
       "abc" + Pads(2), 0},
      {"one position: insert replaces", "*", "a", false, -1, Chr('b'), "b", 1, 10, "b", 0},
      {"full field, Home, insert", "***", "abc", false, 0, Chr('x'), "abc", 1, 10, "abc", 1},
      {"! turns letters to upper case", "!!!", "", false, -1, Chr('q'), "Q", 2, 11, "Q" + Pads(2),
       0},
      {"! takes digits as they are", "!!!", "", false, -1, Chr('5'), "5", 2, 11, "5" + Pads(2), 0},
      {"# refuses a letter", "######", "12", false, -1, Chr('A'), "12", 3, 12, "12" + Pads(4), 1},
      {"# takes E", "######", "12", false, -1, Chr('e'), "12e", 4, 13, "12e" + Pads(3), 0},
      {"# takes a minus", "######", "", false, -1, Chr('-'), "-", 2, 11, "-" + Pads(5), 0},
      {"@ takes a comma", "@@@@", "", false, -1, Chr(','), ",", 2, 11, "," + Pads(3), 0},
      {"@ refuses a digit", "@@@@", "", false, -1, Chr('1'), "", 1, 10, Pads(4), 1},
      {"* refuses nothing printable", "**", "", false, -1, Chr('~'), "~", 2, 11, "~" + P, 0},
      {"Backspace at position 1", "*****", "abc", false, 0, kBackspace, "abc", 1, 10,
       "abc" + Pads(2), 0},
      {"Backspace at the end", "*****", "abc", false, -1, kBackspace, "ab", 3, 12, "ab" + Pads(3),
       0},
      {"Backspace in the middle", "*****", "abc", false, 2, kBackspace, "ac", 2, 11, "ac" + Pads(3),
       0},
      {"Delete past the end", "*****", "abc", false, -1, Ext(scan::kDel), "abc", 4, 13,
       "abc" + Pads(2), 0},
      {"Delete at the start", "*****", "abc", false, 0, Ext(scan::kDel), "bc", 1, 10,
       "bc" + Pads(3), 0},
      {"Right stops one past the last character", s20, "AB", false, 5, kNoKey, "AB", 3, 12,
       "AB" + Pads(18), 0},
      {"Left at position 1", "*****", "abc", false, 0, Ext(scan::kLeft), "abc", 1, 10,
       "abc" + Pads(2), 0},
      {"End from Home", "*****", "abc", false, 0, Ext(scan::kEnd), "abc", 4, 13, "abc" + Pads(2),
       0},
      {"literals are shown and skipped", "(###)", "12", false, -1, kNoKey, "12", 3, 13,
       "(12" + P + ")", 0},
      {"typing into the last position before a literal", "(###)", "12", false, -1, Chr('3'), "123",
       3, 13, "(123)", 0},
      {"Right over a literal", "#-#", "12", false, 0, Ext(scan::kRight), "12", 2, 12, "1-2", 0},
      {"Alt-D clears the field", "*****", "abc", false, 1, Ext(scan::kAltD), "", 1, 10, Pads(5), 0},
      {"a key with no use sounds the tone", "*****", "abc", false, -1, Ext(scan::kF1), "abc", 4, 13,
       "abc" + Pads(2), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from fresh form settings, since an Ins key in one case would otherwise
    // leave the next one in overwrite mode.
    Forms_Start_Up();
    machine_->Tones.clear();
    std::string var = c.text;
    One_Text(var, 80, c.picture, 0);
    // The form starts in insert mode, so one Ins gives overwrite.
    if (c.overwrite) Press(Ext(scan::kIns));
    // 0 and -1 differ: 0 presses Home and stays on the first character, while -1 leaves the cursor
    // behind the loaded text.
    if (c.rights >= 0) {
      Press(Ext(scan::kHome));
      for (int i = 0; i < c.rights; ++i) Press(Ext(scan::kRight));
    }
    Press(c.key);
    // Esc ends the form but leaves the edited text in the field, which is why EditText can still
    // be compared below although the variable gets its old value back.
    Esc();
    Run();
    EXPECT_EQ(F(1).EditText, c.text_after);
    EXPECT_EQ(F(1).CursorIndex, c.index_after);
    EXPECT_EQ(F(1).CursorColumn, c.column_after);
    // The platform counts the cursor from 0, the form from 1.
    EXPECT_EQ(platform::Get_Cursor().Col + 1, c.column_after);
    EXPECT_EQ(platform::Get_Cursor().Row + 1, 5);
    EXPECT_EQ(Text(10, 5, static_cast<int>(c.picture.size())), c.cells);
    EXPECT_EQ(At(10, 5), Attr(15, 1));  // still the active field
    EXPECT_EQ(Warning_Tones(), c.tones);
  }
}

// Three presses end in overwrite mode: insert, overwrite, insert, overwrite. The cursor's top line
// tells them apart, 6 for insert and 0 for the block. Disposing of the fields puts insert mode
// back.
TEST_F(FormsTest, InsKeySwitchesModeAndCursorShape) {
  std::string var = "ab";
  One_Text(var, 20, "*****", 0);
  Press({Ext(scan::kIns), Ext(scan::kIns), Ext(scan::kIns)});
  Esc();
  Run();
  EXPECT_FALSE(Current_Form_Table()->InsertMode);
  EXPECT_EQ(After(0).Cursor.Top, 6);  // insert: normal cursor
  EXPECT_EQ(After(1).Cursor.Top, 0);  // overwrite: block
  EXPECT_EQ(After(1).Cursor.Bottom, 7);
  EXPECT_EQ(After(2).Cursor.Top, 6);
  EXPECT_EQ(platform::Get_Cursor().Top, 0);
  Dispose_Fields();
  EXPECT_TRUE(Current_Form_Table()->InsertMode);
}

// The first key alone decides whether the old value is erased. Here '#' refuses the 'x' with
// nothing erased, so the '5' is appended to the loaded "1" and gives "15" instead of "5".
TEST_F(FormsTest, ARefusedFirstKeyUsesUpEraseFirst) {
  int32_t goto_number = 1;
  One_Number(goto_number, "######", 1, 5, kAllowEmpty | kEraseFirst);
  Press({Chr('x'), Chr('5')});  // the refused key clears the just-entered mark
  F10();
  Esc();  // "15" is out of range; Esc at the prompt brings back the 1
  F10();
  Run();
  EXPECT_EQ(After(2).EditText, "15");
  EXPECT_EQ(goto_number, 1);
}

// The counterpart of the test above: an accepted first key erases the "1", so '5' stands alone,
// lies within 1 to 5 and is stored by F10.
TEST_F(FormsTest, GotoBoxFirstDigitReplacesTheNumberAndStoresZeroAtOnce) {
  int32_t goto_number = 1;
  One_Number(goto_number, "######", 1, 5, kAllowEmpty | kEraseFirst);
  Press(Chr('5'));
  F10();
  Run();
  EXPECT_EQ(goto_number, 5);
  EXPECT_EQ(Text(10, 5, 6), "5" + Pads(5));
}

// ---- checks and stores ----

TEST_F(FormsTest, NumberChecksAndTheirPrompts) {
  const std::string invalid = "Invalid number - press any key ... and make correction!";
  const std::string range_1_12 =
      "Error value must be in the range 1 to 12 - press any key & correct";
  // The '#' picture lets digits, signs, points and E through one at a time, so only the check on
  // leaving sees that "1-2" or "1E2" is no whole number. A value too large for 32 bits, such as
  // 99999999999, gets the range prompt and not the invalid one.
  struct Case {
    std::string typed;
    int32_t min, max;
    std::string prompt;
  } cases[] = {
      {"1-2", 1, 12, invalid},
      {"-", 1, 12, invalid},
      {"1.5", 1, 12, invalid},
      {"1E2", 1, 12, invalid},
      {"0", 1, 12, range_1_12},
      {"13", 1, 12, range_1_12},
      {"-3", 1, 12, range_1_12},
      {"99999999999", 1, 12, range_1_12},
      {"-1", 0, 999999999,
       "Error value must be in the range 0 to 999999999 - press any key & correct"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Forms_Start_Up();
    machine_->Tones.clear();
    // Without a pattern under the prompt, a row that was merely blanked could pass for one that
    // was put back.
    Write_At(1, 24, 2, 0, std::string(80, 'b'));  // what the prompt covers
    const std::string row24 = Row(24);
    int32_t var = 7;
    One_Number(var, "###########", c.min, c.max, kAllowEmpty);
    Press(Ext(scan::kAltD));  // stores 0 at once
    machine().Type(c.typed);
    // Counts the Alt-D as well. For "1-2" this is 4, so After(5) is the prompt raised by F10 and
    // After(6) the field again once 'k' has answered it.
    int typed = 1 + static_cast<int>(c.typed.size());
    F10();
    Press(Chr('k'));  // answers the prompt; the entry stays for correction
    Press(Ext(scan::kAltD));
    Press(Chr('5'));
    F10();
    Run();
    std::string shown = Center_Text(c.prompt, 80, ' ');
    EXPECT_EQ(Row_Of(After(typed + 1), 24), shown);
    // The high byte of row 24's first cell: the prompt's colours reach the padding too.
    EXPECT_EQ(After(typed + 1).Screen[23 * 80] >> 8, Attr(14, 4));
    EXPECT_EQ(Row_Of(After(typed + 2), 24), row24);  // put back after the key
    EXPECT_EQ(After(typed + 2).EditText, c.typed);
    EXPECT_EQ(After(typed + 2).Current, 1);
    // The refused entry was never stored; the 5 comes from the second Alt-D and the new digit.
    EXPECT_EQ(var, 5);
    EXPECT_EQ(Warning_Tones(), 1);
  }
}

TEST_F(FormsTest, CenteredPromptsOnRow24) {
  const std::string invalid = "Invalid number - press any key ... and make correction!";
  // The prompt has 55 characters, which leaves 25 blanks: 12 go to the left, so the 'I' is at
  // offset 12, and 13 to the right.
  EXPECT_EQ(Center_Text(invalid, 80, ' ').find('I'), 12u);
  EXPECT_EQ(Range_Prompt(1, 12),
            "Error value must be in the range 1 to 12 - press any key & correct");
  // With both limits at full length the sentence would have 84 characters, more than the row
  // holds.
  EXPECT_EQ(Range_Prompt(-2147483647, 2147483647).size(), 80u);  // cut to 80
}

// Esc at a prompt drops the entry and keeps the form running, unlike Esc in a field. The second
// F10 then checks the reloaded 5 and ends the form.
TEST_F(FormsTest, EscAtAPromptReloadsTheStoredValue) {
  int32_t var = 5;
  One_Number(var, "##", 1, 12, kAllowEmpty);
  Press(Chr('0'));  // "50"
  F10();
  Esc();  // at the prompt: back to the stored 5
  F10();
  Run();
  EXPECT_EQ(After(3).EditText, "5");
  EXPECT_EQ(After(3).Current, 1);
  EXPECT_EQ(After(3).Cursor.Col + 1, 11);  // at the end of the reloaded text
  EXPECT_EQ(var, 5);
}

// Reloading from the variable would give 0 here, as the erasing first key has already cleared it.
// The value kept from when the field was entered is what comes back.
TEST_F(FormsTest, EscAtAPromptAfterAnEraseFirstGivesBackTheValueAtEntry) {
  int32_t var = 3;
  One_Number(var, "##", 1, 12, kAllowEmpty | kEraseFirst);
  Press(Chr('0'));  // erases first: the variable holds 0 now
  F10();
  Esc();  // at the prompt: the 3 the field was entered with
  F10();
  Run();
  EXPECT_EQ(After(3).EditText, "3");
  EXPECT_EQ(After(3).Current, 1);
  EXPECT_EQ(After(3).Cursor.Col + 1, 11);
  EXPECT_EQ(var, 3);
}

// The player's form as the editor builds it (a name and a score, EraseFirst
// on): what the variables hold after each way an entry can be cleared or
// given up. Typing over the first key's clear, Alt-D and Esc at a prompt
// store nothing that Esc on the form or at the prompt does not give back.
TEST_F(FormsTest, WhatIsStoredAfterClearsAndEscapes) {
  const std::string AltD = "\x01", F10 = "\x02", Tab = "\t", Esc = "\x1b";
  struct Case {
    const char* what;
    int start;  // 1 the name, 2 the score
    std::string keys;
    std::string name;
    int32_t score;
  } cases[] = {
      {"name typed over, F10", 1, "New" + F10, "New", 1234},
      {"name typed over, Esc on the form", 1, "New" + Esc, "Old Name", 1234},
      {"name Alt-D, F10", 1, AltD + F10, "", 1234},
      {"name Alt-D, Esc on the form", 1, AltD + Esc, "Old Name", 1234},
      {"name Alt-D, typed, Esc on the form", 1, AltD + "X" + Esc, "Old Name", 1234},
      // A text field has no prompt; the name was stored when it was left.
      {"name typed over and left, Esc at the score's prompt", 1,
       "New" + Tab + "-5" + Tab + Esc + F10, "New", 1234},
      {"score typed over, F10", 2, "56" + F10, "Old Name", 56},
      {"score typed over, Esc on the form", 2, "56" + Esc, "Old Name", 1234},
      {"score Alt-D, F10", 2, AltD + F10, "Old Name", 0},
      {"score Alt-D, Esc on the form", 2, AltD + Esc, "Old Name", 1234},
      {"score typed over, Esc at the prompt, F10", 2, "-5" + Tab + Esc + F10, "Old Name", 1234},
      {"score typed over, Esc at the prompt, Esc on the form", 2, "-5" + Tab + Esc + Esc,
       "Old Name", 1234},
      {"score Alt-D, typed, Esc at the prompt, F10", 2, AltD + "-5" + F10 + Esc + F10, "Old Name",
       1234},
      {"score Esc at the prompt, then typed: no second clear", 2, "-5" + Tab + Esc + "9" + F10,
       "Old Name", 12349},
      {"score another key at the prompt keeps the entry to correct", 2,
       "1-2" + F10 + "k\b\b\b7" + F10, "Old Name", 7},
      {"score stored, entered again, Esc at the prompt", 2,
       "56" + Tab + Tab + "-5" + Tab + Esc + F10, "Old Name", 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Forms_Start_Up();
    std::string name = "Old Name";
    int32_t score = 1234;
    Create_Tables(1);
    Create_Fields(2);
    Set_Field_Options(kAllowEmpty | kEraseFirst);
    // The two fields point at each other in every direction, so Tab from the score leads to the
    // name and back.
    Add_Field(1, 2, 2, 2, 2, 20, 11);
    Bind_Text_Field(1, &name, 36, std::string(39, '*'));
    Add_Field(2, 1, 1, 1, 1, 22, 12);
    // The minimum of 0 is what makes "-5" fail when the score is left, which raises the prompt
    // these cases need.
    Bind_Number_Field(2, &score, "#########", 0, 999999999);
    for (char k : c.keys) {
      if (k == AltD[0])
        Press(Ext(scan::kAltD));
      else if (k == F10[0])
        Press(Ext(scan::kF10));
      else
        Press(Chr(k));
    }
    Run(c.start);
    // In the case ending in 12349, Esc at the prompt brings 1234 back without marking the field as
    // just entered, so '9' is appended instead of replacing it. In the case ending in 56, the
    // first Tab stored 56 and the return to the field made that the value to give back.
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(score, c.score);
  }
}

// An empty entry passes before the range is looked at: 0 is stored although the limits are 1 to
// 12.
TEST_F(FormsTest, EmptiedNumberPassesWithAllowEmptyAndStoresZero) {
  int32_t var = 7;
  One_Number(var, "###", 1, 12, kAllowEmpty);
  Press(kBackspace);
  F10();
  Run();
  EXPECT_EQ(var, 0);
  EXPECT_EQ(Warning_Tones(), 0);
}

// A missing text is refused with the tone alone. After(2) is the moment after Backspace and F10:
// still in field 1, with row 24 untouched.
TEST_F(FormsTest, EmptyTextFailsWithoutAllowEmptyWithToneAndNoPrompt) {
  std::string var = "a";
  One_Text(var, 20, "*****", 0);
  const std::string row24 = Row(24);
  Press(kBackspace);
  F10();  // fails: the form goes on
  Press(Chr('b'));
  F10();
  Run();
  EXPECT_EQ(Row_Of(After(2), 24), row24);
  EXPECT_EQ(After(2).Current, 1);
  EXPECT_EQ(Warning_Tones(), 1);
  EXPECT_EQ(var, "b");
}

// The picture has 55 places but the variable takes 50. The field keeps all 55 typed characters and
// the store cuts off the last five.
TEST_F(FormsTest, StoreNeverWritesPastTheVariablesCapacity) {
  std::string text = "old";
  One_Text(text, 50, std::string(55, '*'), kAllowEmpty);
  std::string typed;
  for (int i = 0; i < 55; ++i) typed += static_cast<char>('a' + i % 26);
  Press(Ext(scan::kAltD));
  machine().Type(typed);
  F10();
  Run();
  EXPECT_EQ(F(1).EditText, typed);
  EXPECT_EQ(text, typed.substr(0, 50));
}

// Loading obeys the capacity and not the string's own length: of 30 characters 10 arrive, though
// the picture has room for 20.
TEST_F(FormsTest, LoadNeverReadsPastTheCapacity) {
  std::string text(30, 'q');  // the caller's buffer holds more than its length says
  One_Text(text, 10, std::string(20, '*'), kAllowEmpty);
  EXPECT_EQ(F(1).EditText, std::string(10, 'q'));
}

// A pair 0, 0 means no limits. When the maximum is below the minimum, the minimum stays and the
// maximum becomes 2147483647, so 10, 3 turns into 10 to 2147483647. Ordered pairs are kept,
// negative ones included.
TEST_F(FormsTest, NumberBindingRules) {
  struct Case {
    int32_t min, max, lo, hi;
  } cases[] = {
      {0, 0, -2147483647, 2147483647},
      {1, 12, 1, 12},
      {5, 0, 5, 2147483647},
      {10, 3, 10, 2147483647},
      {0, 5, 0, 5},
      {-5, -10, -5, 2147483647},
      {-9, -2, -9, -2},
  };
  for (auto c : cases) {
    Forms_Start_Up();
    int32_t var = 0;
    One_Number(var, "", c.min, c.max, 0);
    EXPECT_EQ(F(1).MinValue, c.lo) << c.min << " " << c.max;
    EXPECT_EQ(F(1).MaxValue, c.hi) << c.min << " " << c.max;
    // An empty picture becomes eleven digit places, just enough for "-2147483647".
    EXPECT_EQ(F(1).Picture, "###########");
    EXPECT_EQ(F(1).MaxInput, 11);
  }
}

// Binding field 1 again after the options change keeps its old BlankZero, while field 2, bound for
// the first time, takes the new set. The same value 0 thus loads as "" in one field and as "0" in
// the other.
TEST_F(FormsTest, OptionsAreCopiedWhenAFieldIsFirstBound) {
  int32_t var = 0;
  Create_Tables(1);
  Create_Fields(2);
  // Program-start options: AllowEmpty and BlankZero.
  Bind_Number_Field(1, &var, "###", 0, 0);
  EXPECT_TRUE(F(1).AllowEmpty);
  EXPECT_TRUE(F(1).BlankZero);
  EXPECT_FALSE(F(1).EraseFirst);
  EXPECT_EQ(F(1).EditText, "");  // BlankZero: 0 starts empty
  Set_Field_Options(kAllowEmpty | kEraseFirst);
  Bind_Number_Field(1, &var, "###", 0, 0);
  EXPECT_TRUE(F(1).BlankZero);  // already defined: kept
  Bind_Number_Field(2, &var, "###", 0, 0);
  EXPECT_FALSE(F(2).BlankZero);
  EXPECT_TRUE(F(2).EraseFirst);
  EXPECT_EQ(F(2).EditText, "0");
}

// ---- the form as a whole ----

TEST_F(FormsTest, RingOfThreeFieldsBothWays) {
  // One-character texts put the cursor at column 11 in whichever field is entered, so a single
  // column check fits every step.
  std::string a = "a", b = "b", c = "c";
  Ring(a, b, c, kAllowEmpty);
  struct Step {
    Stroke key;
    int current;
  } steps[] = {
      {kEnter, 2},
      {kEnter, 3},
      {kEnter, 1},
      {Ext(scan::kShiftTab), 3},
      {Ext(scan::kUp), 2},
      {Ext(scan::kDown), 3},
      {Chr('\t'), 1},
      {Ext(scan::kCtrlRight), 2},
      {Ext(scan::kCtrlLeft), 1},
      {Ext(scan::kUp), 3},
  };
  for (auto s : steps) Press(s.key);
  F10();
  Run();
  // The snapshot before any key; step i of the table is then found under After(i + 1).
  EXPECT_EQ(After(0).Current, 1);
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Seen& seen = After(i + 1);
    EXPECT_EQ(seen.Current, steps[i].current) << "step " << i;
    // Fields 1 to 3 are on rows 5 to 7.
    int row = 4 + steps[i].current;
    // Offset 9 is column 10, the field's first cell. Just one field may have the active colours;
    // the inner loop checks that the other two are idle.
    EXPECT_EQ(seen.Screen[(row - 1) * 80 + 9] >> 8, Attr(15, 1)) << "step " << i;
    EXPECT_EQ(seen.Cursor.Row + 1, row) << "step " << i;
    EXPECT_EQ(seen.Cursor.Col + 1, 11) << "step " << i;
    for (int other = 5; other <= 7; ++other)
      if (other != row) {
        EXPECT_EQ(seen.Screen[(other - 1) * 80 + 9] >> 8, Attr(1, 7)) << "step " << i;
      }
  }
}

// Six reports are queued, so After(2) is the state following the first sideways move, and the last
// report ends the form.
TEST_F(FormsTest, MouseMovesAndButtons) {
  std::string a = "a", b = "b", c = "c";
  Ring(a, b, c, kAllowEmpty);
  // Each report moves the pointer from where the last one was; every key
  // read puts the pointer back in the centre first.
  machine().Mouse(39, 12);               // anchors
  machine().Mouse(45, 12);               // right: field 2
  machine().Mouse(45, 15);               // down: field 3
  machine().Mouse(45, 12);               // up: field 2
  machine().Mouse(39, 12);               // left: field 1
  machine().Mouse(39, 12, false, true);  // right button: ends like Esc
  Run();
  EXPECT_EQ(After(2).Current, 2);
  EXPECT_EQ(After(3).Current, 3);
  EXPECT_EQ(After(4).Current, 2);
  EXPECT_EQ(After(5).Current, 1);
}

// Field 1 leads right to field 2, and field 2 has 0 there, which ends the form. Leaving field 1
// stores the typed 'x'.
TEST_F(FormsTest, LeftMouseButtonMovesRight) {
  std::string a = "a", b = "b";
  Create_Tables(1);
  Create_Fields(2);
  Set_Field_Options(kAllowEmpty);
  Add_Field(1, 1, 1, 1, 2, 10, 5);
  Add_Field(2, 2, 2, 2, 0, 10, 6);
  Bind_Text_Field(1, &a, 5, "*****");
  Bind_Text_Field(2, &b, 5, "*****");
  Press(Chr('x'));
  // A held button repeats on every key read: to field 2, then out of the form.
  machine().Mouse(39, 12, true, false);
  Run();
  EXPECT_EQ(a, "ax");
  EXPECT_EQ(Current_Form_Table()->CurrentField, 2);
  EXPECT_EQ(At(10, 6), Attr(1, 7));  // left idle when the form ended
}

// With three fields, 0 and 4 are out of range and fall back to field 1. Start 2 is the control
// that shows a valid number is respected.
TEST_F(FormsTest, RunFormOutsideTheFieldsStartsAtFieldOne) {
  for (int start : {0, 4, 2}) {
    Forms_Start_Up();
    std::string a = "a", b = "b", c = "c";
    Ring(a, b, c, kAllowEmpty);
    F10();
    Run(start);
    EXPECT_EQ(After(0).Current, start == 2 ? 2 : 1) << start;
    EXPECT_EQ(Current_Form_Table()->CurrentField, start == 2 ? 2 : 1) << start;
  }
}

// Enter follows the right neighbour. From field 2 that is 0, so the form stores "b2" and ends with
// the field in idle colours and its message removed. A six-character message is centred from
// column (80 - 6) / 2 = 37.
TEST_F(FormsTest, NeighbourZeroEndsTheFormAfterStoring) {
  std::string a = "a", b = "b";
  Create_Tables(1);
  Create_Fields(2);
  Set_Field_Options(kAllowEmpty);
  Add_Field(1, 0, 2, 0, 2, 10, 5);
  Add_Field(2, 1, 0, 1, 0, 10, 6);
  Bind_Text_Field(1, &a, 5, "*****");
  Bind_Text_Field(2, &b, 5, "*****");
  Add_Message(2, 0, 25, "second");
  machine().Type("1\r2\r");
  Run();
  EXPECT_EQ(a, "a1");
  EXPECT_EQ(b, "b2");
  EXPECT_EQ(At(10, 6), Attr(1, 7));
  EXPECT_EQ(Text(37, 25, 6), "      ");  // its prompt was taken away
}

// Moving from a field to itself does not count as entering it, so EraseFirst works once: "3" is
// stored, then '4' makes "34", which fails against 1 to 5. 'k' answers the prompt, Backspace
// brings back "3", and the later moves pass without a second tone.
TEST_F(FormsTest, OneFieldRingStaysButChecksAndStoresOnEveryMove) {
  int32_t var = 1;
  One_Number(var, "######", 1, 5, kAllowEmpty | kEraseFirst);
  Press({Chr('3'), kEnter});  // erases first, then stored as 3
  Press({Chr('4')});          // not just entered: appends, "34"
  Press({Ext(scan::kDown)});  // out of range: prompt
  Press({Chr('k'), kBackspace, Ext(scan::kUp)});
  Press({Chr('\t'), Ext(scan::kShiftTab)});
  F10();
  Run();
  EXPECT_EQ(After(1).EditText, "3");
  EXPECT_EQ(After(2).Current, 1);
  EXPECT_EQ(After(3).EditText, "34");
  EXPECT_EQ(
      Row_Of(After(4), 24),
      Center_Text("Error value must be in the range 1 to 5 - press any key & correct", 80, ' '));
  EXPECT_EQ(var, 3);
  EXPECT_EQ(Warning_Tones(), 1);
}

// The store by Enter also renews the value Esc gives back, otherwise the 1 from the start would
// return.
TEST_F(FormsTest, OneFieldRingStoresAtEachEnter) {
  int32_t var = 1;
  One_Number(var, "######", 1, 5, kAllowEmpty | kEraseFirst);
  Press({Chr('3'), kEnter, kEsc});
  Run();
  EXPECT_EQ(var, 3);  // the Enter stored it; Esc loses nothing typed since
}

// After(3) is the question and After(4) the form once it is answered. Only y or Y erases; Esc
// counts as no and does not end the form. Yes clears all three variables and goes to field 1, no
// stays in field 3.
TEST_F(FormsTest, EraseAllAnsweredYesOrOther) {
  for (char answer : {'n', '\x1b', 'y', 'Y'}) {
    SCOPED_TRACE(answer);
    Forms_Start_Up();
    machine_->Tones.clear();
    std::string a = "one", b = "two";
    int32_t n = 42;
    Create_Tables(1);
    Create_Fields(3);
    Set_Field_Options(kAllowEmpty | kEraseFirst);
    Add_Field(1, 3, 2, 3, 2, 10, 5);
    Add_Field(2, 1, 3, 1, 3, 10, 6);
    Add_Field(3, 2, 1, 2, 1, 10, 7);
    Bind_Text_Field(1, &a, 20, std::string(20, '*'));
    Bind_Text_Field(2, &b, 20, std::string(20, '*'));
    Bind_Number_Field(3, &n, "######", 0, 100);
    Add_Message(3, 0, 25, "third");
    const std::string row24 = Row(24);
    Press({kEnter, kEnter, Ext(scan::kAltE), Chr(answer)});
    F10();
    Run();
    bool yes = answer == 'y' || answer == 'Y';
    EXPECT_EQ(Row_Of(After(3), 24),
              Center_Text("Erase all entries!  Are you sure? (Y/N)", 80, ' '));
    EXPECT_EQ(Row_Of(After(4), 24), row24);
    EXPECT_EQ(Warning_Tones(), 1);
    EXPECT_EQ(After(4).Current, yes ? 1 : 3);
    EXPECT_EQ(a, yes ? "" : "one");
    EXPECT_EQ(b, yes ? "" : "two");
    EXPECT_EQ(n, yes ? 0 : 42);
    EXPECT_EQ(Text(10, 5, 3), yes ? Pads(3) : "one");
    // BlankZero is not among the options, so the cleared number shows as "0" and not as an empty
    // field.
    EXPECT_EQ(Text(10, 7, 2), yes ? "0" + P : "42");
    EXPECT_EQ(At(10, 5), yes ? Attr(15, 1) : Attr(1, 7));
    EXPECT_EQ(Text(37, 25, 5), "third");  // field 3's prompt stays either way
  }
}

// Five events bring the form to field 3 with a 'C' typed there. The first two entries were stored
// by Enter and survive Esc, the third is dropped. EraseFirst only changes whether 'A' replaces
// "one" or is appended to it.
TEST_F(FormsTest, EscKeepsLeftFieldsAndGivesTheCurrentOneBackItsValue) {
  for (uint8_t options : {uint8_t{kAllowEmpty}, uint8_t{kAllowEmpty | kEraseFirst}}) {
    SCOPED_TRACE(int{options});
    Forms_Start_Up();
    std::string a = "one", b = "two", c = "three";
    Ring(a, b, c, options);
    machine().Type("A\rB\rC");
    Esc();
    Run();
    bool erase = options & kEraseFirst;
    EXPECT_EQ(a, erase ? "A" : "oneA");
    EXPECT_EQ(b, erase ? "B" : "twoB");
    EXPECT_EQ(c, "three");
    EXPECT_EQ(After(5).Current, 3);
  }
}

// Both keys clear the variable as soon as they are pressed, Alt-D directly and '7' through
// EraseFirst, so Esc has to write the old value back.
TEST_F(FormsTest, EscAfterAClearGivesTheValueBack) {
  struct Case {
    Stroke first;
  } cases[] = {{Ext(scan::kAltD)}, {Chr('7')}};
  for (auto c : cases) {
    Forms_Start_Up();
    int32_t goto_number = 1;
    One_Number(goto_number, "######", 1, 5, kAllowEmpty | kEraseFirst);
    Press(c.first);
    Esc();
    Run();
    EXPECT_EQ(goto_number, 1);
    Dispose_Fields();
    Release_Tables();
  }
  // Without Esc the clear stands.
  int32_t goto_number = 4;
  One_Number(goto_number, "######", 1, 5, kAllowEmpty);
  Press(Ext(scan::kAltD));
  F10();
  Run();
  // 0 is outside 1 to 5 but is accepted because the entry is empty and AllowEmpty is set.
  EXPECT_EQ(goto_number, 0);
}

// Erasing everything also resets what Esc can give back: the 'z' typed into field 1 afterwards is
// dropped, and "one" does not return.
TEST_F(FormsTest, EscAfterEraseAllKeepsTheFieldsEmpty) {
  std::string a = "one", b = "two", c = "three";
  Ring(a, b, c, kAllowEmpty);
  Press({kEnter, Ext(scan::kAltE), Chr('y'), Chr('z')});
  Esc();
  Run();
  EXPECT_EQ(a, "");
  EXPECT_EQ(b, "");
  EXPECT_EQ(c, "");
}

TEST_F(FormsTest, EscNotAllowedSoundsTheTone) {
  std::string var = "a";
  One_Text(var, 20, "*****", kAllowEmpty);
  // The flag belongs to the table, so it can only be changed once One_Text has made one. Esc is
  // then just another unusable key: a tone, and the form goes on to take the 'b'.
  Current_Form_Table()->EscAllowed = false;
  Press({kEsc, Chr('b')});
  F10();
  Run();
  EXPECT_EQ(var, "ab");
  EXPECT_EQ(Warning_Tones(), 1);
}

// '#' refuses the 'x', which would sound the tone with BeepOn left on.
TEST_F(FormsTest, NoToneWhenBeepIsOff) {
  std::string var = "a";
  One_Text(var, 20, "#####", kAllowEmpty);
  Current_Form_Table()->BeepOn = false;
  Press(Chr('x'));
  Esc();
  Run();
  EXPECT_EQ(Warning_Tones(), 0);
}

// F10 checks the current field before it ends the form. "50" fails, and After(4), once 'k' has
// answered the prompt, is still in field 2. Two Backspaces and a '9' make it pass.
TEST_F(FormsTest, FinishKeyWithAFailingCheckKeepsTheFormRunning) {
  std::string a = "a";
  int32_t n = 5;
  Create_Tables(1);
  Create_Fields(2);
  Set_Field_Options(kAllowEmpty);
  Add_Field(1, 2, 2, 2, 2, 10, 5);
  Add_Field(2, 1, 1, 1, 1, 10, 6);
  Bind_Text_Field(1, &a, 5, "*****");
  Bind_Number_Field(2, &n, "###", 1, 12);
  Press({kEnter, Chr('0')});
  F10();  // 50: range prompt, stays on field 2
  Press({Chr('k'), kBackspace, kBackspace, Chr('9')});
  F10();
  Run();
  EXPECT_EQ(After(4).Current, 2);
  EXPECT_EQ(n, 9);
}

TEST_F(FormsTest, CentredPromptStartsAtItsColumnAndIsRemovedExactly) {
  // A busy screen, so every restored cell is checked.
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      Fast_Write(col, row, static_cast<uint8_t>(row * 7 + col),
                 std::string(1, static_cast<char>('A' + (row * 3 + col) % 26)));
  // Characters and colours both vary from cell to cell, so a cell restored from the wrong place or
  // with the wrong colour shows up.
  const auto background = Snapshot();
  std::string a = "a";
  int32_t n = 5;
  Create_Tables(1);
  Create_Fields(2);
  Set_Field_Options(kAllowEmpty);
  Add_Field(1, 2, 2, 2, 2, 10, 5);
  Add_Field(2, 1, 1, 1, 1, 10, 6);
  Bind_Text_Field(1, &a, 5, "*****");
  Bind_Number_Field(2, &n, "###", 1, 12);
  const std::string prompt1(48, 'p');
  Add_Message(1, 0, 25, prompt1);
  // 13 characters from column 70: "second prom" fills columns 70 to 80 and "pt" goes on at the
  // start of row 4, so removal has to cover both rows.
  Add_Message(2, 70, 3, "second prompt");  // runs on into row 4
  Press({kEnter, Chr('0'), kEnter, Chr('k'), kBackspace, Ext(scan::kShiftTab)});
  Esc();
  Run();
  // Compares whole cells, characters and colours, over columns from to to, both included.
  auto row_equal = [&](const Seen& s, int row, int from, int to) {
    for (int col = from; col <= to; ++col)
      if (s.Screen[(row - 1) * 80 + col - 1] != background[(row - 1) * 80 + col - 1]) return false;
    return true;
  };
  const Seen& start = After(0);
  EXPECT_EQ(Row_Of(start, 25).substr(15, 48), prompt1);
  // 48 characters start at column (80 - 48) / 2 = 16 and end at 63, so columns 1 to 15 and 64 to
  // 80 must be unchanged.
  EXPECT_TRUE(row_equal(start, 25, 1, 15));
  EXPECT_TRUE(row_equal(start, 25, 64, 80));
  EXPECT_EQ(F(1).MessageColumn, 16);
  const Seen& on2 = After(1);
  EXPECT_TRUE(row_equal(on2, 25, 1, 80));  // prompt 1 gone, every cell back
  EXPECT_EQ(Row_Of(on2, 3).substr(69, 11), "second prom");
  EXPECT_EQ(Row_Of(on2, 4).substr(0, 2), "pt");
  EXPECT_FALSE(row_equal(After(3), 24, 1, 80));  // the range prompt
  EXPECT_TRUE(row_equal(After(4), 24, 1, 80));   // put back after its key
  // Events 5 and 6 turn "50" back into "5", which passes, and move to field 1. Message 2 is gone
  // from both rows and message 1 is drawn again.
  const Seen& back1 = After(6);
  EXPECT_EQ(back1.Current, 1);
  EXPECT_TRUE(row_equal(back1, 3, 1, 80));
  EXPECT_TRUE(row_equal(back1, 4, 1, 80));
  EXPECT_EQ(Row_Of(back1, 25).substr(15, 48), prompt1);
  // Nothing outside the fields and the last prompt changed.
  auto now = Snapshot();
  for (int cell = 0; cell < 2000; ++cell) {
    int row = cell / 80 + 1, col = cell % 80 + 1;
    // Columns 10 to 14 are the five places of the wider field; cells changed by the forms are
    // expected there and in message 1 only.
    bool field = (row == 5 || row == 6) && col >= 10 && col <= 14;
    bool prompt = row == 25 && col >= 16 && col <= 63;
    if (!field && !prompt) {
      EXPECT_EQ(now[cell], background[cell]) << col << "," << row;
    }
  }
}

// Esc puts "a" back into the variable but leaves "ab" in the field. The second run starts from
// that field text, so Enter stores "ab".
TEST_F(FormsTest, RunningAgainDoesNotReload) {
  std::string a = "a";
  One_Text(a, 20, "*****", kAllowEmpty);
  Press(Chr('b'));
  Esc();
  Run();
  EXPECT_EQ(a, "a");
  Press(kEnter);
  F10();
  Run();
  EXPECT_EQ(a, "ab");  // the lost entry was still in the field
}

TEST_F(FormsTest, DisposeFieldsPutsTheSettingsBack) {
  std::string a = "a";
  One_Text(a, 20, "*****", kAllowEmpty);
  Set_Form_Colours(1, 2, 3, 4, 5, 6);
  // Turns insert mode off, so that the check for InsertMode further down proves a reset and not an
  // unchanged setting.
  Press(Ext(scan::kIns));
  F10();
  Run();
  EXPECT_TRUE(Current_Form_Table()->Displayed);
  EXPECT_EQ(At(10, 5), Attr(1, 2));
  // Only the fields go and the settings return to their defaults. The table itself lives on until
  // Release_Tables, so t may be read below.
  Dispose_Fields();
  const FormTable* t = Current_Form_Table();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->ActiveFore, 15);
  EXPECT_EQ(t->ActiveBack, 1);
  EXPECT_EQ(t->IdleFore, 1);
  EXPECT_EQ(t->IdleBack, 7);
  EXPECT_EQ(t->MessageFore, 14);
  EXPECT_EQ(t->MessageBack, 4);
  EXPECT_EQ(t->FieldCount, 0);
  EXPECT_FALSE(t->FieldsCreated);
  EXPECT_FALSE(t->Displayed);
  EXPECT_TRUE(t->InsertMode);
  EXPECT_TRUE(t->EscAllowed);
  EXPECT_TRUE(t->BeepOn);
  EXPECT_EQ(t->PadChar, 250);
  EXPECT_EQ(t->PromptRow, 24);
  EXPECT_EQ(t->FinishKey, 196);
  Release_Tables();
  EXPECT_EQ(Current_Form_Table(), nullptr);
}

TEST_F(FormsTest, CreateFieldsDefaultsAndCreateTablesMarksCreated) {
  Create_Tables(0);  // outside 1-5: nothing made, but marked
  ASSERT_NE(Current_Form_Table(), nullptr);
  Set_Field_Options(0);  // no error 14
  Create_Fields(2);
  const InputField& f = F(2);
  // 81 lies beyond the 80 columns, so a field without a message is distinct from one that has a
  // message placed.
  EXPECT_EQ(f.MessageColumn, 81);
  EXPECT_EQ(f.MessageRow, 0);
  EXPECT_EQ(f.Kind, FieldKind::kNone);
  EXPECT_EQ(f.MaxInput, 0);
  EXPECT_FALSE(f.Defined);
  EXPECT_EQ(Current_Form_Table()->FieldCount, 2);
  EXPECT_TRUE(Current_Form_Table()->FieldsCreated);
  Release_Tables();
  Create_Fields(1);  // makes its own table first
  EXPECT_NE(Current_Form_Table(), nullptr);
}

// With two fields, neighbours 3 and -1 are ignored without an error and stay 0, while column 80
// and row 25 are the last allowed place. A message of 90 characters is cut to the 80 of one row.
TEST_F(FormsTest, AddFieldKeepsOnlyNeighboursWithinTheForm) {
  Create_Tables(1);
  Create_Fields(2);
  Add_Field(1, 2, 3, -1, 0, 80, 25);
  EXPECT_EQ(F(1).Up, 2);
  EXPECT_EQ(F(1).Down, 0);  // 3 is past FieldCount: not stored
  EXPECT_EQ(F(1).Left, 0);
  EXPECT_EQ(F(1).Right, 0);
  EXPECT_EQ(F(1).Column, 80);
  EXPECT_EQ(F(1).Row, 25);
  Add_Message(1, 0, 1, std::string(90, 'x'));
  EXPECT_EQ(F(1).Message.size(), 80u);
}

// ---- misuse by the calling code ----

TEST_F(FormsTest, MisuseEndsTheProgramWithCode10) {
  int32_t n = 0;
  std::string s;
  // Each call breaks one rule, and message is the start of the text expected on row 12. The two
  // memory cases stop before the size needed, which depends on the tables.
  struct Case {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[] { Create_Fields(76); },
       "Error 1: Invalid value of 76 in Create_Fields with a MaxInputFields of 75"},
      {[] { Create_Fields(0); },
       "Error 1: Invalid value of 0 in Create_Fields with a MaxInputFields of 75"},
      {[] {
         Create_Tables(1);
         Add_Field(1, 0, 0, 0, 0, 1, 1);
       },
       "Error 3 : Field operation not allowed before before Create_Fields"},
      {[] {
         Create_Tables(1);
         Run_Form(1);
       },
       "Error 3 : Field operation not allowed before before Create_Fields"},
      {[] {
         Create_Fields(3);
         Add_Field(4, 0, 0, 0, 0, 1, 1);
       },
       "Error 4 : Field ID: 4 out of range"},
      {[&] {
         Create_Fields(3);
         Bind_Number_Field(0, &n, "", 0, 0);
       },
       "Error 4 : Field ID: 0 out of range"},
      {[&] {
         Create_Fields(3);
         Bind_Text_Field(9, &s, 5, "*");
       },
       "Error 4 : Field ID: 9 out of range"},
      {[] {
         Create_Fields(3);
         Add_Message(5, 1, 1, "x");
       },
       "Error 4 : Field ID: 5 out of range"},
      {[] {
         Create_Fields(3);
         Add_Field(2, 0, 0, 0, 0, 81, 1);
       },
       "Error 6 : Invalid X or Y value defined in Add_Field ID: 2"},
      {[] {
         Create_Fields(3);
         Add_Field(3, 0, 0, 0, 0, 0, 1);
       },
       "Error 6 : Invalid X or Y value defined in Add_Field ID: 3"},
      {[] {
         Create_Fields(3);
         Add_Field(1, 0, 0, 0, 0, 1, 26);
       },
       "Error 6 : Invalid X or Y value defined in Add_Field ID: 1"},
      {[] {
         Create_Fields(3);
         Add_Field(1, 0, 0, 0, 0, 1, 0);
       },
       "Error 6 : Invalid X or Y value defined in Add_Field ID: 1"},
      {[] {
         Create_Fields(3);
         Add_Message(2, 81, 25, "x");
       },
       "Error 9 : Invalid X or Y coordinate defined in Add_Message ID: 2"},
      {[] {
         Create_Fields(3);
         Add_Message(2, 0, 26, "x");
       },
       "Error 9 : Invalid X or Y coordinate defined in Add_Message ID: 2"},
      {[] {
         Create_Fields(3);
         Add_Message(3, -1, 5, "x");
       },
       "Error 9 : Invalid X or Y coordinate defined in Add_Message ID: 3"},
      {[] {
         Create_Tables(1);
         Dispose_Fields();
       },
       "Error 10 : Cannot Dispose_fields, no fields exist"},
      {[] {
         Create_Fields(1);
         Dispose_Fields();
         Dispose_Fields();
       },
       "Error 10 : Cannot Dispose_fields, no fields exist"},
      {[] { Set_Field_Options(9); }, "Error 14 : call Create_Tables or Create_Fields first"},
      {[] { Set_Form_Colours(1, 2, 3, 4, 5, 6); },
       "Error 14 : call Create_Tables or Create_Fields first"},
      {[] { Add_Field(1, 0, 0, 0, 0, 1, 1); },
       "Error 14 : call Create_Tables or Create_Fields first"},
      {[] { Run_Form(1); }, "Error 14 : call Create_Tables or Create_Fields first"},
      {[] { Dispose_Fields(); }, "Error 14 : call Create_Tables or Create_Fields first"},
      {[] {
         Create_Fields(1);
         Release_Tables();
         Release_Tables();
       },
       "Error 14 : call Create_Tables or Create_Fields first"},
      {[] {
         platform::Set_Memory_Limit(7);
         Create_Tables(1);
       },
       "Error 2 : Insufficient Memory on Heap. Available 7. Required "},
      {[] {
         Create_Tables(1);
         platform::Set_Memory_Limit(20);
         Create_Fields(1);
       },
       "Error 2 : Insufficient Memory on Heap. Available 20. Required "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A halted call leaves the form state half made, so every case boots anew.
    Boot(true, true);
    machine().Type("x");  // the key the error waits for
    // Stays -1 when the call returns without halting, which then fails the check for 10.
    int code = -1;
    try {
      c.call();
    } catch (const platform::Halted& h) {
      code = h.Code;
    }
    EXPECT_EQ(code, 10);
    EXPECT_EQ(Row(12).substr(0, c.message.size()), c.message);
    EXPECT_EQ(At(1, 12), Attr(0, 7));
    EXPECT_TRUE(platform::Key_Waiting());  // waited for the key, did not take it
    // The text must also be in the pending output, not just on the screen.
    EXPECT_NE(platform::Pending_Output().find(c.message), std::string::npos);
  }
}

TEST_F(FormsTest, Error2NamesTheSizeNeeded) {
  machine().Type("x");
  platform::Set_Memory_Limit(7);
  try {
    Create_Tables(1);
  } catch (const platform::Halted&) {
  }
  std::string row = Row(12);
  // Nine is the length of "Required " with its blank, so tail starts at the number. It has to
  // exceed the 7 that were available, or the allocation would have had no reason to fail.
  std::string tail = row.substr(row.find("Required ") + 9);
  EXPECT_GT(std::stoi(tail), 7);
}

}  // namespace
