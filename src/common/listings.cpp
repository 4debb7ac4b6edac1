/*
 * Shows two short-lived windows, one asking a yes or no question and one reporting a data file.
 * Each is made, filled in, announced with a beep, and removed once the keyboard has answered.
 */
#include "common/listings.h"

#include <string>

#include "common/dialogs.h"
#include "common/files.h"
#include "common/shell.h"
#include "tui/screen.h"
#include "tui/windows.h"

bool May_Overwrite(std::string_view question) {
  Make_Window(5, 17, 75, 20, 11, 0, 2);
  Write_Window_Title(75, 17, " File Exist Error ");
  Write_Center(18, 12, 0, question);
  Write_Center(19, 14, 0, " Choices Are [ Y/n ] : ");
  Beep();
  bool yes = Ask_Yes_No();
  Clear_Status_Line();
  Remove_Window();
  return yes;
}

void Show_Data_File_Not_Found(int x1, int x2, std::string_view title, std::string_view message,
                              std::string_view data_name, const FileError& open_error) {
  Make_Window(x1, 17, x2, 21, 11, 0, 2);
  Write_Window_Title(x2, 17, title);
  // The reason is cut to x2 - x1 - 3 characters, 67 for columns 5 to 75, so a long one stays
  // within the window.
  if (open_error.Failed() && File_Exists(data_name))
    Write_Center(18, 15, 0,
                 (std::string(data_name) + ": " + open_error.Reason_Text())
                     .substr(0, static_cast<std::size_t>(x2 - x1 - 3)));
  Write_Center(19, 12, 0, message);
  Write_Center(20, 14, 0, " Hit Any Key ");
  Beep();
  Goto_XY(20, 40);
  Get_Key();
  Remove_Window();
}
