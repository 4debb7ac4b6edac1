// The command table: each command's name, what it does, its options and
// what runs it. One file a command defines its entry; cli.cpp parses and
// dispatches through the table and never names a command itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

// What a command's options became once the line is parsed.
struct Parsed {
  // Says what is wrong with the options as given ("" when nothing is).
  // Called before the data folder is entered: paths given are taken from
  // where krovnest was started here.
  std::function<std::string()> Prepare;
  // Runs the command in the data folder; answers its exit status.
  std::function<int()> Run;
  // Whether this run changes a data file (a dry run does not): the change
  // log is opened first, and a change whose line cannot be kept is not made.
  std::function<bool()> Changes = [] { return false; };
};

struct Command {
  std::string_view Name;
  std::string_view Summary;  // one line, for the list of commands
  std::string_view Usage;    // what follows the name: "puzzles|players [-o FILE|-]"
  bool Locks = true;         // reads or changes a data file: --wait applies
  bool Writes = false;       // can change a data file: --log applies
  // Adds the command's own options to its part of the parser.
  std::function<Parsed(CLI::App& own)> Define;
  std::string_view More = {};  // said after the summary in the command's help
};

// Every command, in the order the help lists them.
const std::vector<Command>& Commands();

Command List_Command();
Command Clean_Command();
Command Sort_Command();
Command Check_Command();
Command Export_Command();
Command Import_Command();
Command Find_Command();
Command Init_Command();
Command Undo_Command();

// A path given on the command line, made absolute from where krovnest was
// started, since the commands run in the data folder; "-" stays as it is.
std::string Callers_Path(const std::string& path);

// "puzzles" or "players" as a command's first argument: the problem when it
// is neither, or missing.
std::string Kind_Problem(const std::string& given);
// A value that must be one of `allowed`: "" when it is, else what is wrong,
// with the nearest allowed value when one is close.
std::string Choice_Problem(std::string_view what, const std::string& given,
                           const std::vector<std::string>& allowed);
// "a, b or c".
std::string Choices(const std::vector<std::string>& names);
// The allowed name nearest to `given` within a small edit distance, or "".
std::string Nearest(std::string_view given, const std::vector<std::string>& names);

}  // namespace cli
