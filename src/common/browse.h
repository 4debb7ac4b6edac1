// The skeleton both record editors are built on: which record is on
// display, the browse loop, the Goto box, and every disk access an editor
// makes to its file while browsing. Each editor adds its window, its form
// and what is special about its Add and Delete.
//
// The disk seams, each the only place of its kind:
//   Read_Shown    reads the record on display (and keeps it as shown),
//   Write_Back    writes the edited record over the one on display,
//   Append        writes a new record after whatever the file holds now,
//   Delete_Shown  rebuilds the file without the record on display.
// Game nodes write the same file meanwhile, so every write checks the file
// first: the record on disk must still be the one shown, and the file must
// still reach it; otherwise a window says so and nothing is written unless
// the operator asks for it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_error.h"
#include "common/record_file.h"
#include "common/record_search.h"

class RecordBrowser {
 public:
  // record: the editor's shared record buffer, file.Record_Size() bytes. It
  // holds the record on display as read, and the form writes into it.
  // editable: the bytes of it the operator can change, the only ones
  // Write_Back writes (by default the whole record). shown: the bytes the
  // editor shows or writes (by default the whole record); another program's
  // change of any other byte is saved around without a question.
  RecordBrowser(RecordFileBase& file, void* record,
                std::optional<RecordFileBase::ByteRange> editable = std::nullopt,
                std::optional<RecordFileBase::ByteRange> shown = std::nullopt);

  // Record numbers are kept wide: a 16-bit counter would wrap on a large
  // file and show or overwrite the wrong record.
  int64_t Current() const { return current_; }  // from 0
  int64_t Count() const { return count_; }
  // The record on display was read: it may be written over or deleted.
  bool Loaded() const { return loaded_; }
  // The bytes of the record on display exactly as they were read: the copy
  // the operator was shown. Empty when nothing was read.
  const std::vector<unsigned char>& Shown() const { return shown_; }

  // `records` on (back when negative), stopping at the first and the last.
  void Move_By(int64_t records);
  // To record `record` when the file has it; otherwise nothing changes.
  void Go_To(int64_t record);
  // The Goto box, then to the number given.
  void Goto_Command();
  // The Find box, then to the next record holding its text after the one on
  // display (round to the first record once); `text` is the last text
  // searched for and keeps the new one. `noun` names a record in messages.
  void Find_Command(std::span<const SearchField> fields, std::string& text, std::string_view noun);

  // Reads the record on display into the record buffer (all zeros when
  // there is none or it could not be read; a failure is shown). The file
  // may have shrunk under us (a game node, another editor): what is on disk
  // wins, and the last record is shown. Returns Loaded().
  bool Read_Shown();
  // Writes the editable bytes of the record buffer over the record on
  // display. Refused (and nothing written) unless that record was read.
  // When the file no longer reaches it, a window says so; when another
  // program changed what the editor shows or writes of it since it was
  // read, a window lets the operator see it as it is now or save over it.
  // Either way the loop then shows what is on disk.
  [[nodiscard]] FileError Write_Back();
  // Writes the record buffer after whatever the file holds now, game nodes'
  // records included; `at` gets the new record's number. The count is the
  // file's afterwards, whether it worked or not.
  [[nodiscard]] FileError Append(int64_t* at = nullptr);
  // Replaces the file by `rebuild(drop, shown)` (a rebuild without record
  // drop, which must still be the bytes at shown) for the record on
  // display; on success the first record is shown. Refused unless that
  // record was read.
  using Rebuild = std::function<FileError(int64_t drop, const void* shown)>;
  [[nodiscard]] FileError Delete_Shown(const Rebuild& rebuild);
  // The file may be read but not written: every change is refused.
  bool Read_Only() const { return file_.Read_Only(); }
  FileError Read_Only_Error() const { return file_.Read_Only_Error("change"); }

 private:
  FileError Not_Read() const;

  RecordFileBase& file_;
  unsigned char* record_;
  RecordFileBase::ByteRange editable_;
  RecordFileBase::ByteRange compared_;
  std::vector<unsigned char> shown_;
  int64_t current_ = 0;
  int64_t count_ = 0;
  bool loaded_ = false;
};

// What each editor does on its keys. Edit and Delete are only called for a
// record that was read.
struct BrowseCommands {
  std::string_view Noun;  // "Puzzle", "User": in the help window and messages
  std::span<const SearchField> Search_Fields;
  std::string* Find_Text;  // the last text searched for
  // Shows the record just read into the shared buffer (all zeros when none
  // was read), edit buffers included.
  std::function<void()> Show;
  std::function<bool()> Add;  // false when the editor is to end
  std::function<void()> Edit;
  std::function<void()> Delete;
};

// Shows the record on display, reads a command key (either case) and acts on
// it, until Esc.
void Run_Browse_Loop(RecordBrowser& browser, const BrowseCommands& c);

struct EditorLabel {
  int Col, Row;
  std::string_view Text;
};

// The editor window both editors open: (2,7)-(78,18) in the editor colours,
// its title, the labels in cyan, and the two command lines above the
// "Press the KEY" line. Leaves Plain_Fore at ValueFg.
void Draw_Record_Window(std::string_view title, std::initializer_list<EditorLabel> labels,
                        std::string_view commands1, std::string_view commands2);
// A title in the editor window's top border, ending at column 77.
void Write_Editor_Title(std::string_view title);
// Write_Plain in colour `fore`, which stays set.
void Write_Value(int col, int row, uint8_t fore, std::string_view text);
// The editors' question and notice boxes: style 2 in light cyan on black.
void Editor_Box(int x1, int y1, int x2, int y2);
