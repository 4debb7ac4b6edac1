#include "common/browse.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/dialogs.h"
#include "common/shell.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/windows.h"

RecordBrowser::RecordBrowser(RecordFileBase& file, void* record)
    : file_(file), record_(static_cast<unsigned char*>(record)), count_(file.Record_Count()) {}

void RecordBrowser::Step_Back() {
  if (current_ > 0) --current_;
}

void RecordBrowser::Step_Forward() {
  if (current_ < count_ - 1) ++current_;
}

void RecordBrowser::Go_To(int64_t record) {
  if (record >= 0 && record < count_) current_ = record;
}

void RecordBrowser::Goto_Command() {
  int32_t number = Run_Goto_Box(static_cast<int32_t>(std::min<int64_t>(count_, INT32_MAX)));
  // 0 (an emptied field) names no record: stay where we were.
  Go_To(int64_t{number} - 1);
}

bool RecordBrowser::Read_Shown() {
  const std::size_t size = file_.Record_Size();
  std::memset(record_, 0, size);
  shown_.clear();
  loaded_ = false;
  int64_t on_disk = file_.Record_Count();
  if (current_ >= on_disk) {
    count_ = on_disk;
    current_ = std::max<int64_t>(0, on_disk - 1);
  }
  if (count_ == 0) return false;
  FileError e = file_.Seek(current_);
  if (!e) e = file_.Read_Record(record_);
  if (e) {
    std::memset(record_, 0, size);
    Show_File_Error(e);
    return false;
  }
  shown_.assign(record_, record_ + size);
  loaded_ = true;
  return true;
}

FileError RecordBrowser::Not_Read() const {
  FileError e = File_Failure("write", file_.Names().Data, EIO);
  e.Reason = "the record on display was not read";
  e.Outcome = std::string(file_.Names().Data) + " is unchanged.";
  return e;
}

FileError RecordBrowser::Write_Back() {
  // Never write over a record that was not read.
  if (!loaded_) return Not_Read();
  FileError e = file_.Seek(current_);
  if (!e) e = file_.Write_Record(record_);
  return e;
}

FileError RecordBrowser::Append(int64_t* at) {
  int64_t end = file_.Record_Count();
  FileError e = file_.Seek(end);
  if (!e) e = file_.Write_Record(record_);
  count_ = file_.Record_Count();
  if (!e && at) *at = end;
  return e;
}

FileError RecordBrowser::Delete_Shown(const Rebuild& rebuild) {
  if (!loaded_) return Not_Read();
  FileError e = rebuild(current_);
  if (!e) current_ = 0;
  count_ = file_.Record_Count();
  return e;
}

void Run_Browse_Loop(RecordBrowser& browser, const BrowseCommands& c) {
  for (;;) {
    bool loaded = browser.Read_Shown();
    c.Show();
    uint8_t k = Upper_Key(Get_Key());
    if (k == key::kEsc) return;
    if (k == 'A') {
      if (!c.Add()) return;
      continue;
    }
    if (browser.Count() == 0) continue;  // nothing to page, edit, jump to or delete
    switch (k) {
      case 'P':
        browser.Step_Back();
        break;
      case 'N':
        browser.Step_Forward();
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
  Plain_Fore = 3;
  Plain_Back = EditorColours.WindowBg;
  for (const EditorLabel& l : labels) Write_Plain(l.Col, l.Row, l.Text);
  Write_Center(15, 13, 0, commands1);
  Write_Center(16, 12, 0, commands2);
  Write_Center(17, 15, 0, "Press the KEY of your choice NOW : ");
  Plain_Fore = EditorColours.ValueFg;
}

void Write_Editor_Title(std::string_view title) {
  Write_Window_Title(78, 7, title);
}

void Write_Value(int col, int row, uint8_t fore, std::string_view text) {
  Plain_Fore = fore;
  Write_Plain(col, row, text);
}

void Editor_Box(int x1, int y1, int x2, int y2) {
  Make_Window(x1, y1, x2, y2, 11, 0, 2);
}
