/*
 * Shows file errors, notices and questions in one fixed window over the current screen. The public
 * functions differ in their lines, colour and prompt, and in the callable that reads the answer;
 * the Show_Window template draws, waits on that callable and then puts the screen and title back.
 * Use_Window_Journal_Prompts hooks the same window into the journal, so it has to run before a
 * journal is handled whose messages should appear here.
 */
#include "common/file_error_window.h"

#include "common/dialogs.h"
#include "common/journal.h"
#include "common/shell.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

constexpr int kX1 = 8, kY1 = 15, kX2 = 73, kY2 = 21;
// 73 - 8 - 1 leaves 64 columns between the borders, and so 62 for text.
constexpr int kInside = kX2 - kX1 - 1;
constexpr std::size_t kWidth = kInside - 2;  // a blank either side inside the border

// Centred between the borders: the screen's own centring puts a line of
// even length one column left, against the border when it is full width.
void Write_Line(int row, uint8_t fore, std::string_view s) {
  s = s.substr(0, kWidth);
  // A full line of 62 starts at column 10 and ends at 71, one blank from each border. A line of 61
  // also starts at 10, with the spare blank on the right.
  const int col = kX1 + 1 + (kInside - static_cast<int>(s.size())) / 2;
  Fast_Write(col, row, Attr(fore, 0), s);
}

// The window with its lines; `ask` reads the answer (by default any key).
template <typename Ask>
auto Show_Window(std::string_view title, std::string_view line1, uint8_t fore1,
                 std::string_view line2, std::string_view line3, std::string_view prompt, Ask ask) {
  // Whatever window called us keeps its title.
  std::string saved_title = WindowTitle;
  Beep();
  Make_Window(kX1, kY1, kX2, kY2, 11, 0, 2);
  Write_Window_Title(kX2, kY1, title);
  Write_Line(17, fore1, line1);
  if (!line2.empty()) Write_Line(18, 15, line2);
  if (!line3.empty()) Write_Line(19, 7, line3);
  Write_Line(20, 14, prompt);
  Goto_XY(20, 40);
  auto answer = ask();
  Remove_Window();
  WindowTitle = saved_title;
  return answer;
}

void Show_Window(std::string_view title, std::string_view line1, uint8_t fore1,
                 std::string_view line2, std::string_view line3) {
  Show_Window(title, line1, fore1, line2, line3, " Hit Any Key ", [] { return Get_Key(); });
}

}  // namespace

void Show_File_Error(const FileError& error) {
  Show_Window(" File Error ", error.What(), 12, error.Reason_Text(), error.Outcome);
}

void Show_File_Notice(std::string_view title, std::string_view line1, std::string_view line2,
                      std::string_view line3) {
  Show_Window(title, line1, 15, line2, line3);
}

bool Ask_File_Question(std::string_view title, std::string_view line1, std::string_view line2,
                       std::string_view line3) {
  return Show_Window(title, line1, 15, line2, line3, " Choices Are [ Y/n ] : ", Ask_Yes_No);
}

// `keys` has to hold capitals and cannot be empty: the key pressed is raised to upper case before
// the search, and Esc takes the front one. With "KRL", r gives R and Esc gives K.
char Ask_File_Choice(std::string_view title, std::string_view line1, std::string_view line2,
                     std::string_view line3, std::string_view prompt, std::string_view keys) {
  return Show_Window(title, line1, 15, line2, line3, prompt, [keys] {
    for (;;) {
      uint8_t k = Upper_Key(Get_Key());
      if (k == key::kEsc) return keys.front();
      if (keys.find(static_cast<char>(k)) != std::string_view::npos) return static_cast<char>(k);
    }
  });
}

void Use_Window_Journal_Prompts() {
  Set_Journal_Prompts(
      {[](const JournalMessage& m) { Show_File_Notice(m.Title, m.Line1, m.Line2, m.Line3); },
       [](const JournalMessage& m) {
         return Ask_File_Question(m.Title, m.Line1, m.Line2, m.Line3);
       }});
}
