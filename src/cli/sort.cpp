// sort: PUZZLES.FIL in the order of one field, as the Puzzle Sort picks do.
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/commands.h"

namespace cli {

Command Sort_Command() {
  return {"sort", "sort PUZZLES.FIL, as the Puzzle Sort picks do", "--by FIELD", true,
          [](CLI::App& own) {
            auto by = std::make_shared<std::string>();
            own.add_option("--by", *by, "the field to sort by: title, type, author or date")
                ->type_name("FIELD");
            return Parsed{[by] {
                            if (by->empty()) return std::string("sort needs --by FIELD");
                            return Choice_Problem("--by", *by, {"title", "type", "author", "date"});
                          },
                          [by] { return Sort(*by); }};
          }};
}

}  // namespace cli
