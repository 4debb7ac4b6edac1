// The commands, each run in the data folder (the current directory by
// then); each answers its exit status.
#pragma once

#include <string>

#include "cli/kinds.h"
#include "puzzles/sort_keys.h"

namespace cli {

enum class Format { Csv, Json };

int List(const FileKind& kind, const std::string& output);
// dry_run: what would change is said, nothing is written.
int Clean(bool dry_run = false);
int Sort(SortKey key, bool dry_run = false);
int Check(const FileKind* only, bool json);
int Export(const FileKind& kind, Format format, const std::string& output);
// input is read from where it is; shown is the name the messages use.
int Import(const FileKind& kind, const std::string& input, const std::string& shown, Format format,
           bool replace, bool dry_run = false);
int Init();
// Puts back the content from before the last rebuild of the file; 1 when
// there is nothing to undo, 3 when it is refused.
int Undo(const FileKind& kind);
// The records whose texts hold `text` ignoring ASCII case; 1 when none does.
int Find(const FileKind& kind, const std::string& text, bool json);

}  // namespace cli
