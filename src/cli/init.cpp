// init: empty data files where there are none.
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/commands.h"

namespace cli {

Command Init_Command() {
  return {"init",
          "create empty PUZZLES.FIL and ZILVAR.USR where there are none",
          "",
          false,
          true,
          [](CLI::App&) {
            return Parsed{[] { return std::string(); }, [] { return Init(); }, [] { return true; }};
          }};
}

}  // namespace cli
