/*
 * Steps through a data file one record at a time and changes it while other programs may be
 * writing to it. Run_Browse_Loop reads the current record afresh on each round, has the editor
 * draw it, and turns one key into a move, a search or an editor callback. The read leaves two
 * copies: the caller's buffer, which the form edits, and shown_, which later serves as proof of
 * what the operator saw. Saving and deleting hand shown_ to the file layer, so Read_Shown must
 * have succeeded first. The drawing helpers at the end share the global Plain_Fore and Plain_Back
 * colours.
 */
#include "common/browse.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/change_log.h"
#include "common/dialogs.h"
#include "common/file_error_window.h"
#include "common/shell.h"
#include "platform/pc.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/strutil.h"
#include "tui/windows.h"

// The file and the buffer are held by reference and pointer, so both must outlive the browser. The
// count is taken here, so the file must already be open.
RecordBrowser::RecordBrowser(RecordFileBase& file, void* record,
                             std::optional<RecordFileBase::ByteRange> editable,
                             std::optional<RecordFileBase::ByteRange> shown)
    : file_(file),
      record_(static_cast<unsigned char*>(record)),
      editable_(editable.value_or(RecordFileBase::ByteRange{0, file.Record_Size()})),
      compared_(shown.value_or(RecordFileBase::ByteRange{0, file.Record_Size()})),
      count_(file.Record_Count()) {
  // What a save writes is never written over another program's change unasked.
  compared_.From = std::min(compared_.From, editable_.From);
  // Ranges end before To. With editable 10 to 30 and shown 20 to 80, the compared span becomes 10
  // to 80; two ranges that do not touch take in the gap between them too.
  compared_.To = std::max(compared_.To, editable_.To);
}

void RecordBrowser::Move_By(int64_t records) {
  // With 25 records, ten forward from 20 stops at 24. The inner max keeps the upper bound at 0 for
  // an empty file, since std::clamp needs bounds in order.
  current_ = std::clamp<int64_t>(current_ + records, 0, std::max<int64_t>(0, count_ - 1));
}

void RecordBrowser::Go_To(int64_t record) {
  if (record >= 0 && record < count_) current_ = record;
}

void RecordBrowser::Goto_Command() {
  // The box works in 32 bits, so the highest number offered is capped instead of wrapping.
  int32_t number = Run_Goto_Box(static_cast<int32_t>(std::min<int64_t>(count_, INT32_MAX)));
  // 0 (an emptied field) names no record: stay where we were.
  Go_To(int64_t{number} - 1);
}

namespace {

// Between blocks of a long search: the operator sees it is busy and may stop
// it with Esc (other keys are dropped: they meant nothing while searching).
bool Search_Goes_On(bool& told) {
  // The flag belongs to the caller and lasts for one search, so the line is drawn once however
  // many blocks are read.
  if (!told) {
    told = true;
    Write_Center(25, EditorColours.MessageFg, EditorColours.MessageBg,
                 " Searching - press Esc to stop ");
    platform::Present();
  }
  // Takes every waiting key, so an Esc typed behind other keys is still found.
  while (platform::Key_Waiting())
    if (Get_Key() == key::kEsc) return false;
  return true;
}

}  // namespace

void RecordBrowser::Find_Command(std::span<const SearchField> fields, std::string& text,
                                 std::string_view noun) {
  if (!Run_Find_Box(text) || text.empty()) return;
  int64_t found = -1;
  bool told = false, stopped = false;
  // An empty file has no current record, so the search is given -1 instead of 0.
  FileError e = Find_Next(
      file_, fields, text, count_ == 0 ? -1 : current_, found, [&] { return Search_Goes_On(told); },
      &stopped);
  Clear_Status_Line();
  if (e) {
    Show_File_Error(e);
    return;
  }
  // The file may have grown meanwhile: a record found past the count is shown.
  if (found >= count_) count_ = file_.Record_Count();
  // found stays -1 both for no match and for a stopped search; only the first is announced, and
  // neither moves the display.
  if (found >= 0) {
    Go_To(found);
  } else if (!stopped) {
    std::string message = "No " + std::string(noun) + " holds that text - press any key";
    Show_Message_Key(1, 25, EditorColours.MessageFg, EditorColours.MessageBg,
                     Center_Text(message, 80, ' '));
  }
}

// The buffer, shown_ and loaded_ are reset before anything can fail, so an early return never
// leaves the previous record looking like the current one.
bool RecordBrowser::Read_Shown() {
  const std::size_t size = file_.Record_Size();
  std::memset(record_, 0, size);
  shown_.clear();
  loaded_ = false;
  int64_t on_disk = file_.Record_Count();
  // If record 11 was current and 8 records remain, count_ becomes 8 and current_ becomes 7. An
  // emptied file gives 0 for both and returns just below.
  if (current_ >= on_disk) {
    count_ = on_disk;
    current_ = std::max<int64_t>(0, on_disk - 1);
  }
  if (count_ == 0) return false;
  FileError e = file_.Seek(current_);
  if (!e) e = file_.Read_Record(record_);
  if (e) {
    // A failed read may have filled part of the buffer, so it is zeroed again before the error is
    // shown.
    std::memset(record_, 0, size);
    Show_File_Error(e);
    return false;
  }
  // This copy must be taken before the form touches the buffer: Write_Back and Delete_Shown use it
  // to tell whether the disk still holds what was displayed.
  shown_.assign(record_, record_ + size);
  loaded_ = true;
  return true;
}

// Nothing is tried on disk here. File_Failure supplies the general form of the error, and its
// reason and outcome are then replaced to say that the write was refused.
FileError RecordBrowser::Not_Read() const {
  FileError e = File_Failure("write", file_.Names().Data, EIO);
  e.Reason = "the record on display was not read";
  e.Outcome = Unchanged(file_.Names().Data);
  return e;
}

// Goes from the mildest case to the hardest: a plain checked write, silent retries when only
// uncompared bytes differ, then the question. Answering R writes nothing, and the loop's next read
// replaces the edits with the disk's bytes.
FileError RecordBrowser::Write_Back() {
  // Never write over a record that was not read.
  if (!loaded_) return Not_Read();
  const std::string data(file_.Names().Data);
  // Receives the record as the file holds it, which the comparison and the retries below work
  // from.
  std::vector<unsigned char> now(file_.Record_Size());
  RecordFileBase::Check check;
  FileError e =
      file_.Write_Checked(current_, shown_.data(), record_, editable_, false, check, now.data());
  // Another program changed only bytes the editor neither shows nor writes
  // (a game node's own): saved around them, still compared under the lock
  // with the record as it is now. A node rewriting them all the while gets
  // the question after a few tries.
  auto same_as_shown = [&] {
    return std::memcmp(now.data() + compared_.From, shown_.data() + compared_.From,
                       compared_.To - compared_.From) == 0;
  };
  std::vector<unsigned char> expected;
  for (int tries = 0; tries < 3 && !e && check == RecordFileBase::Check::Changed && same_as_shown();
       ++tries) {
    // The expected bytes are copied because the same call refills now. Each retry thus still fails
    // if the record changes once more; after the first attempt and three retries the operator is
    // asked.
    expected = now;
    e = file_.Write_Checked(current_, expected.data(), record_, editable_, false, check,
                            now.data());
  }
  // Reached at once when compared bytes differ, or after the retries have run out.
  if (!e && check == RecordFileBase::Check::Changed) {
    char k = Ask_File_Choice(" Record Changed ",
                             "Another program changed this record while it was on display.",
                             "R: show it as it is now, without your changes.",
                             "O: save your changes over it.", " Choices Are [ R/O ] : ", "RO");
    // The true argument is what lets this write pass over the difference; still only the editable
    // bytes are written. It also sets check again, so the two tests below judge this last attempt.
    if (k == 'O')
      e = file_.Write_Checked(current_, shown_.data(), record_, editable_, true, check, now.data());
  }
  if (!e && check == RecordFileBase::Check::Gone)
    Show_File_Notice(" Not Saved ", "The record on display is no longer in " + data + ":",
                     "another program made the file shorter.", "Nothing was saved.");
  if (!e && check == RecordFileBase::Check::Written)
    (void)Log_Change(data, "save: record " + std::to_string(current_ + 1));
  count_ = file_.Record_Count();
  return e;
}

// On failure `at` is left untouched. The number comes from the append itself, not from count_,
// which may be out of date.
FileError RecordBrowser::Append(int64_t* at) {
  int64_t end = 0;
  FileError e = file_.Append_Record(record_, end);
  count_ = file_.Record_Count();
  if (!e) (void)Log_Change(file_.Names().Data, "add: record " + std::to_string(end + 1));
  if (!e && at) *at = end;
  return e;
}

// The rebuild gets the shown bytes as well as the number, because the number alone could now mean
// another record. The log line must come before current_ is reset, since it names the deleted
// record; a failure keeps the position.
FileError RecordBrowser::Delete_Shown(const Rebuild& rebuild) {
  if (!loaded_) return Not_Read();
  FileError e = rebuild(current_, shown_.data());
  if (!e)
    (void)Log_Change(file_.Names().Data, "delete: record " + std::to_string(current_ + 1) +
                                             " (krovnest undo puts it back)");
  if (!e) current_ = 0;
  count_ = file_.Record_Count();
  return e;
}

namespace {

constexpr int64_t kPage = 10;  // records per PgUp / PgDn

// Every key of the editor, until a key is pressed; the screen comes back.
void Show_Keys(std::string_view noun) {
  const std::string n(noun);
  // The plural is made by adding "s", so the noun must be one that takes it: "Puzzle" gives "Ten
  // Puzzles Forward".
  const std::pair<std::string_view, std::string> keys[] = {
      {"N", "Next " + n},
      {"P", "Previous " + n},
      {"PgDn", "Ten " + n + "s Forward"},
      {"PgUp", "Ten " + n + "s Back"},
      {"Home", "First " + n},
      {"End", "Last " + n},
      {"G", "Goto Number"},
      {"F", "Find Text (F, Enter: the next one)"},
      {"E", "Edit Current " + n},
      {"A", "Add " + n},
      {"D", "Delete " + n},
      {"F10", "SAVE (in the Edit and Add forms)"},
      {"F1", "These Keys"},
      {"Esc", "Exit"},
  };
  // The title is a shared global, put back after the window is removed so that the help title does
  // not stay behind.
  std::string saved_title = WindowTitle;
  Make_Window(16, 4, 64, 23, 11, 0, 2);
  Write_Window_Title(64, 4, "  Editor Keys  ");
  // The 14 entries fill rows 6 to 19 and the prompt stands on row 21, so there is room for one
  // more.
  int row = 6;
  for (const auto& [k, what] : keys) {
    Write_At(20, row, 14, 0, k);
    Write_At(27, row, 7, 0, what);
    ++row;
  }
  Write_Center(21, 15, 0, " Press any key to continue : ");
  Get_Key();
  Remove_Window();
  WindowTitle = saved_title;
}

}  // namespace

// Commands only change the position or the file; the next round's read and Show bring the screen
// up to date. Keys that work without a record are handled before the test for an empty file.
void Run_Browse_Loop(RecordBrowser& browser, const BrowseCommands& c) {
  for (;;) {
    bool loaded = browser.Read_Shown();
    c.Show();
    uint8_t k = Upper_Key(Get_Key());
    if (k == key::kEsc) return;
    // Tested before any form opens, so the operator does not type changes that could not be saved.
    if ((k == 'A' || k == 'E' || k == 'D') && browser.Read_Only()) {
      Show_File_Error(browser.Read_Only_Error());
      continue;
    }
    if (k == 'A') {
      if (!c.Add()) return;
      continue;
    }
    if (k == key::kF1) {
      Show_Keys(c.Noun);
      continue;
    }
    if (k == 'F') {
      // Find_Text must point to a string that outlives the loop; it carries the last text from one
      // search to the next.
      browser.Find_Command(c.Search_Fields, *c.Find_Text, c.Noun);
      continue;
    }
    if (browser.Count() == 0) continue;  // nothing to page, edit, jump to or delete
    switch (k) {
      case 'P':
        browser.Move_By(-1);
        break;
      case 'N':
        browser.Move_By(1);
        break;
      case key::kPgUp:
        browser.Move_By(-kPage);
        break;
      case key::kPgDn:
        browser.Move_By(kPage);
        break;
      case key::kHome:
        browser.Go_To(0);
        break;
      case key::kEnd:
        browser.Go_To(browser.Count() - 1);
        break;
      case 'G':
        browser.Goto_Command();
        break;
      case 'E':
        // Never write over a record that could not be read.
        if (loaded) c.Edit();
        break;
      case 'D':
        if (loaded) c.Delete();
        break;
      default:
        break;
    }
  }
}

void Draw_Record_Window(std::string_view title, std::initializer_list<EditorLabel> labels,
                        std::string_view commands1, std::string_view commands2) {
  Set_Colours();
  Make_Window(2, 7, 78, 18, EditorColours.WindowFg, EditorColours.WindowBg, 2);
  Write_Editor_Title(title);
  // Write_Plain takes its colours from these globals. The labels use 3, and the last line switches
  // to the value colour for what the editor writes next.
  Plain_Fore = 3;
  Plain_Back = EditorColours.WindowBg;
  for (const EditorLabel& l : labels) Write_Plain(l.Col, l.Row, l.Text);
  Write_Center(15, 13, 0, commands1);
  Write_Center(16, 12, 0, commands2);
  Write_Center(17, 15, 0, "Press the KEY of your choice NOW : ");
  Plain_Fore = EditorColours.ValueFg;
}

// Column 78 and row 7 are the top right corner of the window made in Draw_Record_Window; the two
// must move together.
void Write_Editor_Title(std::string_view title) {
  Write_Window_Title(78, 7, title);
}

// The background is whatever Plain_Back holds, which Draw_Record_Window sets to the window's own.
void Write_Value(int col, int row, uint8_t fore, std::string_view text) {
  Plain_Fore = fore;
  Write_Plain(col, row, text);
}

// Only opens the box; taking it down again is left to the caller.
void Editor_Box(int x1, int y1, int x2, int y2) {
  Make_Window(x1, y1, x2, y2, 11, 0, 2);
}
