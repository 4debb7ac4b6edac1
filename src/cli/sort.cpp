// sort: PUZZLES.FIL in the order of one field, as the Puzzle Sort picks do.
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/commands.h"
#include "puzzles/sort_keys.h"

namespace cli {

namespace {

std::vector<std::string> Key_Names() {
  std::vector<std::string> names;
  for (const SortKeyInfo& k : kSortKeys) names.emplace_back(k.Name);
  return names;
}

}  // namespace

Command Sort_Command() {
  return {"sort",
          "sort PUZZLES.FIL, as the Puzzle Sort picks do",
          "--by FIELD [-n]",
          true,
          true,
          [](CLI::App& own) {
            auto by = std::make_shared<std::string>();
            static const std::string what = "the field to sort by: " + Choices(Key_Names());
            own.add_option("--by", *by, what)->type_name("FIELD");
            auto dry = std::make_shared<bool>(false);
            own.add_flag("-n,--dry-run", *dry, "say what would move; change nothing");
            return Parsed{[by] {
                            if (by->empty()) return std::string("sort needs --by FIELD");
                            return Choice_Problem("--by", *by, Key_Names());
                          },
                          // Prepare has made sure the name is one of the table's.
                          [by, dry] { return Sort(Sort_Key_Named(*by)->Key, *dry); },
                          [dry] { return !*dry; }};
          }};
}

}  // namespace cli
