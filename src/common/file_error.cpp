#include "common/file_error.h"

#include <cstring>

#include "common/shell.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

constexpr int kX1 = 8, kY1 = 15, kX2 = 73, kY2 = 21;
constexpr std::size_t kWidth = kX2 - kX1 - 3;  // a blank either side inside the border

std::string_view Fit(std::string_view s) {
  return s.substr(0, kWidth);
}

void Show_Window(std::string_view title, std::string_view line1, uint8_t fore1,
                 std::string_view line2, std::string_view line3) {
  // Whatever window called us keeps its title.
  std::string saved_title = WindowTitle;
  Beep();
  Make_Window(kX1, kY1, kX2, kY2, 11, 0, 2);
  Write_Window_Title(kX2, kY1, title);
  Write_Center(17, fore1, 0, Fit(line1));
  if (!line2.empty()) Write_Center(18, 15, 0, Fit(line2));
  if (!line3.empty()) Write_Center(19, 7, 0, Fit(line3));
  Write_Center(20, 14, 0, " Hit Any Key ");
  Goto_XY(20, 40);
  Get_Key();
  Remove_Window();
  WindowTitle = saved_title;
}

}  // namespace

std::string FileError::What() const {
  return "Could not " + Operation + " " + File;
}

std::string FileError::Reason_Text() const {
  if (!Reason.empty()) return Reason;
  return std::strerror(Code);
}

FileError File_Failure(std::string_view operation, std::string_view file, int code) {
  FileError e;
  e.Code = code;
  e.Operation = operation;
  e.File = file;
  return e;
}

std::string Unchanged(std::string_view file) {
  return std::string(file) + " is unchanged.";
}

void Show_File_Error(const FileError& error) {
  Show_Window(" File Error ", error.What(), 12, error.Reason_Text(), error.Outcome);
}

void Show_File_Notice(std::string_view title, std::string_view line1, std::string_view line2,
                      std::string_view line3) {
  Show_Window(title, line1, 15, line2, line3);
}
