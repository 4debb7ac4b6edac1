// The browse loop both record editors run: show the record on display, read
// a command key (either case), act on it, until Esc.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>

struct BrowseCommands {
  int64_t* Current;            // the record on display, from 0
  int64_t* Count;              // records in the file
  std::function<bool()> Load;  // reads the record on display; false when it could not be read
  std::function<void()> Show;
  std::function<bool()> Add;  // false when the editor is to end
  std::function<void()> Edit;
  std::function<void()> Delete;
  std::function<void()> Go_To;
};

void Run_Browse_Loop(const BrowseCommands& c);

struct EditorLabel {
  int Col, Row;
  std::string_view Text;
};

// The editor window both editors open: (2,7)-(78,18) in the editor colours,
// its title, the labels in cyan, and the two command lines above the
// "Press the KEY" line. Leaves Plain_Fore at ValueFg.
void Draw_Record_Window(std::string_view title, std::initializer_list<EditorLabel> labels,
                        std::string_view commands1, std::string_view commands2);
