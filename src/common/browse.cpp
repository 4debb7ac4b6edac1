#include "common/browse.h"

#include "common/dialogs.h"
#include "common/shell.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/windows.h"

void Run_Browse_Loop(const BrowseCommands& c) {
  for (;;) {
    bool loaded = c.Load();
    c.Show();
    uint8_t k = Upper_Key(Get_Key());
    if (k == key::kEsc) return;
    if (k == 'A') {
      if (!c.Add()) return;
      continue;
    }
    if (*c.Count == 0) continue;  // nothing to page, edit, jump to or delete
    switch (k) {
      case 'P':
        if (*c.Current > 0) --*c.Current;
        break;
      case 'N':
        if (*c.Current < *c.Count - 1) ++*c.Current;
        break;
      case 'G':
        c.Go_To();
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
  Write_Window_Title(78, 7, title);
  Plain_Fore = 3;
  Plain_Back = EditorColours.WindowBg;
  for (const EditorLabel& l : labels) Write_Plain(l.Col, l.Row, l.Text);
  Write_Center(15, 13, 0, commands1);
  Write_Center(16, 12, 0, commands2);
  Write_Center(17, 15, 0, "Press the KEY of your choice NOW : ");
  Plain_Fore = EditorColours.ValueFg;
}
