// The browse loop both record editors run: show the record on display, read
// a command key (either case), act on it, until Esc.
#pragma once

#include <cstdint>
#include <functional>

struct BrowseCommands {
  int64_t* Current;                 // the record on display, from 0
  int64_t* Count;                   // records in the file
  std::function<bool()> Load;       // reads the record on display; false when it could not be read
  std::function<void()> Show;
  std::function<bool()> Add;        // false when the editor is to end
  std::function<void()> Edit;
  std::function<void()> Delete;
  std::function<void()> Go_To;
};

void Run_Browse_Loop(const BrowseCommands& c);
