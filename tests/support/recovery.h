// What the program does with a data file after a process was killed or the
// power went: the next open puts back a rebuild cut short. The prompts are
// counted here instead of shown.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "common/journal.h"
#include "common/record_file.h"

namespace testing_support {

struct Recovery {
  bool Told = false;   // the old content was put back
  bool Asked = false;  // the file held writes the rebuild never made
  FileError Error;     // the open failed
  bool Journal_Left = false;
};

// Opens the data file as every pick does (in the current folder) and closes
// it again. ask: the answer when the operator is asked.
inline Recovery Recover(RecordFileNames names, std::size_t record_size, bool ask = false) {
  Recovery r;
  JournalPrompts saved = Journal_Prompts();
  Set_Journal_Prompts({[&](const JournalMessage&) { r.Told = true; },
                       [&](const JournalMessage&) {
                         r.Asked = true;
                         return ask;
                       }});
  RecordFileBase f(names, record_size);
  r.Error = f.Open();
  (void)f.Close();
  Set_Journal_Prompts(saved);
  r.Journal_Left =
      std::filesystem::exists(std::filesystem::symlink_status(std::string(names.Journal)));
  return r;
}

}  // namespace testing_support
