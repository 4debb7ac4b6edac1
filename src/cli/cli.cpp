#include "cli/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "cli/report.h"
#include "common/change_log.h"
#include "common/shell.h"

namespace cli {
namespace {

// Paths on the command line are the caller's, taken from where krovnest
// was started; only the data files live in the data folder.
std::string Callers_Path(const std::string& path) {
  if (path.empty() || path == "-" || path.front() == '/') return path;
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.string();
}

bool Is_Folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int Usage_Error(const std::string& message, const std::string& command) {
  std::cerr << "krovnest: " << message << "\n"
            << "Try 'krovnest " << (command.empty() ? "" : command + " ") << "--help'.\n";
  return kUsage;
}

struct Arguments {
  std::string Dir;
  bool Verbose = false;
  double Wait = 5;
  std::string What;  // puzzles | players
  std::string Output;
  std::string By;
  bool Json = false;
  std::string Format;
  std::string Input;
  bool Append = false, Replace = false;
  std::string Help_On;
  bool Dry_Run = false;
  std::string Log;
};

}  // namespace
}  // namespace cli

int Run_Command_Line(int argc, char** argv, int (*editor)()) {
  using namespace cli;
  const char* env_dir = std::getenv("KROVNEST_DIR");
  const char* env_log = std::getenv("KROVNEST_LOG");
  // The change log is opened before anything changes: a change whose line
  // cannot be kept is not made.
  auto open_log = [](const std::string& path) {
    if (FileError e = Open_Change_Log(path)) {
      Report_Error(e);
      return false;
    }
    return true;
  };
  // The program as it always was: no arguments, no folder named.
  if (argc <= 1 && (!env_dir || !*env_dir)) {
    if (!open_log(env_log ? env_log : "")) return kCannot;
    return editor();
  }

  Arguments a;
  CLI::App app{"Krovnest " + std::string(ProgramVersion) +
                   ": the sysop's editor for the Zilvar door game's PUZZLES.FIL and ZILVAR.USR.\n"
                   "With no command it starts the full-screen editor.",
               "krovnest"};
  app.set_version_flag("--version", "krovnest " + std::string(ProgramVersion));
  app.add_option("-C", a.Dir, "the folder of the data files (default: $KROVNEST_DIR, else here)")
      ->type_name("DIR");
  app.add_flag("-v,--verbose", a.Verbose, "say what was done");
  app.add_option("--log", a.Log,
                 "append a line for every change to FILE too (default: $KROVNEST_LOG)")
      ->type_name("FILE");
  app.add_option("--wait", a.Wait, "seconds to wait for a lock a game node holds (default 5)")
      ->type_name("SECONDS")
      ->check(CLI::Validator(
          [](std::string& s) -> std::string {
            try {
              std::size_t used = 0;
              double v = std::stod(s, &used);
              if (used == s.size() && v >= 0 && v <= 86400) return "";
            } catch (const std::exception&) {
            }
            return "--wait takes seconds from 0 to 86400, not " + s;
          },
          "", ""));
  app.require_subcommand(0, 1);
  app.fallthrough();

  const std::vector<std::string> kinds{"puzzles", "players"};
  auto* list =
      app.add_subcommand("list", "write the plain-text listing (PUZZLES.TXT, ZILVUSER.TXT)");
  list->add_option("file", a.What, "puzzles or players")->required()->check(CLI::IsMember(kinds));
  list->add_option("-o,--output", a.Output, "write it to FILE instead, or - for standard output")
      ->type_name("FILE|-");

  auto* clean =
      app.add_subcommand("clean", "tidy the authors of PUZZLES.FIL, as Clean Puzzles does");
  clean->add_flag("-n,--dry-run", a.Dry_Run, "say what would change; change nothing");

  auto* sort = app.add_subcommand("sort", "sort PUZZLES.FIL, as the Puzzle Sort picks do");
  sort->add_option("--by", a.By, "the field to sort by")
      ->required()
      ->type_name("title|type|author|date")
      ->check(CLI::IsMember({"title", "type", "author", "date"}));
  sort->add_flag("-n,--dry-run", a.Dry_Run, "say what would move; change nothing");

  auto* check = app.add_subcommand("check", "report what is odd in the data files; change nothing");
  check->add_option("file", a.What, "puzzles or players (default both)")
      ->check(CLI::IsMember(kinds));
  check->add_flag("--json", a.Json, "the report as JSON");

  auto* exp = app.add_subcommand("export", "write the records as UTF-8 CSV or JSON");
  exp->add_option("file", a.What, "puzzles or players")->required()->check(CLI::IsMember(kinds));
  exp->add_option("--format", a.Format, "csv (default) or json")
      ->type_name("csv|json")
      ->check(CLI::IsMember({"csv", "json"}));
  exp->add_option("-o,--output", a.Output, "write to FILE (default: standard output)")
      ->type_name("FILE|-");

  auto* imp = app.add_subcommand("import", "read records from UTF-8 CSV or JSON into a data file");
  imp->add_option("file", a.What, "puzzles or players")->required()->check(CLI::IsMember(kinds));
  imp->add_option("input", a.Input, "the CSV or JSON file, or - for standard input")
      ->required()
      ->type_name("FILE");
  imp->add_option("--format", a.Format, "csv or json (default: json for a name ending in .json)")
      ->type_name("csv|json")
      ->check(CLI::IsMember({"csv", "json"}));
  auto* append = imp->add_flag("--append", a.Append, "add the records after those there");
  auto* replace = imp->add_flag("--replace", a.Replace, "make them the file's only records");
  append->excludes(replace);
  imp->add_flag("-n,--dry-run", a.Dry_Run,
                "check the input, say what would change; change nothing");

  auto* find = app.add_subcommand("find", "print the records whose texts hold TEXT, any case");
  find->add_option("file", a.What, "puzzles or players")->required()->check(CLI::IsMember(kinds));
  find->add_option("text", a.Input, "the text to look for")->required()->type_name("TEXT");
  find->add_flag("--json", a.Json, "the records as JSON");

  app.add_subcommand("init", "create empty PUZZLES.FIL and ZILVAR.USR where there are none");

  auto* undo = app.add_subcommand("undo", "put back the file as it was before its last rebuild");
  undo->add_option("file", a.What, "puzzles or players")->required()->check(CLI::IsMember(kinds));

  auto* help = app.add_subcommand("help", "describe a command");
  help->add_option("command", a.Help_On, "the command");

  std::string command;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version: standard output
    for (auto* sub : app.get_subcommands()) command = sub->get_name();
    std::string message = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
      // "The following argument(s) were not expected: X Y": said the way a user reads it.
      std::string extra = message.substr(message.find(": ") + 2);
      extra = extra.substr(0, extra.find(' '));
      if (!extra.empty() && extra[0] == '-') {
        message = "unknown option '" + extra + "'";
      } else if (command.empty()) {
        message = "unknown command '" + extra + "'";
        if (Is_Folder(extra)) message += " (to work in that folder: krovnest -C " + extra + ")";
      } else {
        message = "unexpected argument '" + extra + "'";
      }
    }
    return Usage_Error(message, command);
  }
  for (auto* sub : app.get_subcommands()) command = sub->get_name();

  if (command == "help") {
    if (a.Help_On.empty()) {
      std::cout << app.help();
      return kOk;
    }
    CLI::App* sub = nullptr;
    try {
      sub = app.get_subcommand(a.Help_On);
    } catch (const CLI::OptionNotFound&) {
    }
    if (!sub || a.Help_On == "help") return Usage_Error("no command '" + a.Help_On + "'", "");
    std::cout << sub->help();
    return kOk;
  }
  if (command == "import" && !a.Append && !a.Replace)
    return Usage_Error("import needs --append or --replace", command);

  Set_Verbose(a.Verbose);
  a.Output = Callers_Path(a.Output);
  std::string input_given = a.Input;
  if (command != "find") a.Input = Callers_Path(a.Input);
  // Taken from where krovnest was started, as every path given.
  const std::string log = Callers_Path(a.Log.empty() && env_log ? env_log : a.Log);
  const bool changes =
      command.empty() || command == "undo" || command == "init" ||
      ((command == "clean" || command == "sort" || command == "import") && !a.Dry_Run);
  std::string dir = a.Dir.empty() && env_dir ? env_dir : a.Dir;
  if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
    std::cerr << "krovnest: " << dir << ": " << std::strerror(errno)
              << " (the folder of the data files)\n";
    return kFailed;
  }
  if (changes && !open_log(log)) return kCannot;
  // The editor started in a folder is the editor started there: its own
  // windows for a journal's notice and question, and its own lock wait.
  if (command.empty()) return editor();
  Set_Up_Batch_Files(a.Wait);

  const FileKind* kind = Kind_Named(a.What);
  auto format = [&](const std::string& name) {
    if (a.Format == "json") return Format::Json;
    if (a.Format.empty() && name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
      return Format::Json;
    return Format::Csv;
  };
  if (command == "list") return List(*kind, a.Output);
  if (command == "clean") return Clean(a.Dry_Run);
  if (command == "sort") return Sort(a.By, a.Dry_Run);
  if (command == "check") return Check(kind, a.Json);
  if (command == "export")
    return Export(*kind, a.Format == "json" ? Format::Json : Format::Csv, a.Output);
  if (command == "import")
    return Import(*kind, a.Input, input_given, format(a.Input), a.Replace, a.Dry_Run);
  if (command == "init") return Init();
  if (command == "find") return Find(*kind, a.Input, a.Json);
  if (command == "undo") return Undo(*kind);
  return Usage_Error("unknown command '" + command + "'", "");
}
