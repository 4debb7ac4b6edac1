/*
 * Turns the argument list into one run of a command or of the full-screen editor. Each entry of
 * the command table gets its own subcommand, and its Define binds storage that the parse then
 * fills, beside the options in Globals. After the parse, version and help requests are answered
 * first; then leftovers, conflicting options and the command's Prepare are checked. Only after
 * that is the data folder entered, because relative paths must be resolved from the starting
 * folder. The change log is opened last, before the editor or a command that changes data runs.
 */
#include "cli/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/report.h"
#include "common/change_log.h"
#include "common/shell.h"

namespace cli {
namespace {

// Follows links, so a link to a folder counts as one; a path that cannot be examined counts as no
// folder.
bool Is_Folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns the usage status so that callers can report and leave in one statement. With "sort" the
// hint is 'krovnest sort --help'; with an empty command it is 'krovnest --help'.
int Usage_Error(const std::string& message, std::string_view command) {
  std::cerr << "krovnest: " << message << "\n"
            << "Try 'krovnest " << (command.empty() ? "" : std::string(command) + " ")
            << "--help'.\n";
  return kUsage;
}

// The options every command takes, before or after its name.
struct Globals {
  std::string Dir;
  bool Verbose = false, Quiet = false, Help = false, Version = false;
  // Kept as text so that Wait_Seconds can judge it and the error can quote what was typed; the
  // default goes through the same check.
  std::string Wait = "5";
  std::string Log;
};

struct Line {
  std::string Names, What;
};

const std::vector<Line>& Global_Lines() {
  static const std::vector<Line> lines = {
      {"-C DIR",
       "the folder of the data files (default: $KROVNEST_DIR, else here); paths given after "
       "it are taken from where krovnest was started, as tar's -f"},
      {"-v, --verbose", "say what was done"},
      {"-q, --quiet", "say only what failed"},
      {"--wait SECONDS",
       "wait up to SECONDS (0 to 86400) for a lock a game node holds (default 5)"},
      {"--log FILE", "append a line for every change to FILE too (default: $KROVNEST_LOG)"},
      {"-h, --help", "show this help"},
  };
  return lines;
}

// Two columns, the second wrapped at the words to fit 80 columns.
void Print_Lines(std::ostream& out, const std::vector<Line>& lines) {
  constexpr std::size_t kWidth = 79;
  std::size_t width = 0;
  for (const Line& l : lines) width = std::max(width, l.Names.size());
  // Two spaces before the name and at least two after it. With a longest name of 14 characters the
  // texts start at column 18: "-C DIR" is 6 long and gets 10 spaces, 2 + 6 + 10.
  const std::size_t indent = width + 4;
  for (const Line& l : lines) {
    out << "  " << l.Names << std::string(width - l.Names.size() + 2, ' ');
    std::size_t column = indent;
    std::istringstream words(l.What);
    std::string word;
    bool first = true;
    while (words >> word) {
      // The 1 is the space before the word. At column 70 a word of 8 still fits (79) and one of 9
      // wraps. The first word of a line is printed whatever its length, so an overlong word cannot
      // leave an empty line.
      if (!first && column + 1 + word.size() > kWidth) {
        out << "\n" << std::string(indent, ' ');
        column = indent;
        first = true;
      }
      if (!first) {
        out << ' ';
        ++column;
      }
      out << word;
      column += word.size();
      first = false;
    }
    out << "\n";
  }
}

std::string Usage_Of(const Command& c) {
  std::string usage = "krovnest [-C DIR] " + std::string(c.Name);
  if (!c.Usage.empty()) usage += " " + std::string(c.Usage);
  usage += " [-v|-q]";
  if (c.Locks) usage += " [--wait SECONDS]";
  return usage;
}

void Print_Command_Help(const Command& c, CLI::App& own) {
  std::ostringstream out;
  std::string summary(c.Summary);
  // Summaries are written in lower case for the command list; here the text stands as a sentence.
  // The test keeps an empty summary from being indexed.
  if (!summary.empty()) summary[0] = static_cast<char>(std::toupper(summary[0]));
  out << "Usage: " << Usage_Of(c) << "\n\n" << summary << ".";
  if (!c.More.empty()) out << " " << c.More;
  out << "\n";
  std::vector<Line> arguments, options;
  for (const CLI::Option* o : own.get_options()) {
    if (o->get_positional()) {
      // An argument is listed by its type name, so the user sees "puzzles|players" and not the
      // parser's internal name "file".
      arguments.push_back({o->get_type_name(), o->get_description()});
      continue;
    }
    std::string names;
    for (const std::string& s : o->get_snames()) names += (names.empty() ? "-" : ", -") + s;
    for (const std::string& l : o->get_lnames()) names += (names.empty() ? "--" : ", --") + l;
    // A flag takes no value and has a minimum size of 0, so only options that need a value show a
    // placeholder: "--format FORMAT" but plain "--json".
    if (o->get_type_size_min() > 0) names += " " + o->get_type_name();
    options.push_back({names, o->get_description()});
  }
  if (!arguments.empty()) {
    out << "\nArguments:\n";
    Print_Lines(out, arguments);
  }
  for (const Line& g : Global_Lines()) {
    // These are prefix tests, since the names also hold the placeholder, as in "--wait SECONDS".
    // They depend on the wording in Global_Lines: an entry that no longer starts this way would
    // show up for every command.
    if (!c.Locks && g.Names.rfind("--wait", 0) == 0) continue;
    if (!c.Writes && g.Names.rfind("--log", 0) == 0) continue;
    options.push_back(g);
  }
  out << "\nOptions:\n";
  Print_Lines(out, options);
  std::cout << out.str();
}

void Print_Help() {
  std::ostringstream out;
  out << "Krovnest " << ProgramVersion
      << ": the sysop's editor for the Zilvar door game's PUZZLES.FIL and ZILVAR.USR.\n"
      << "With no command it starts the full-screen editor.\n\n"
      << "Usage: krovnest [-C DIR] [-v|-q] [--wait SECONDS] [COMMAND ...]\n\n"
      << "Commands:\n";
  std::vector<Line> commands;
  for (const Command& c : Commands())
    commands.push_back({std::string(c.Name), std::string(c.Summary)});
  commands.push_back({"help [COMMAND]", "describe krovnest, or a command and its options"});
  Print_Lines(out, commands);
  out << "\nOptions:\n";
  // A copy, because the shared list must not gain --version: Print_Command_Help reads the same
  // list and leaves that option out.
  std::vector<Line> options = Global_Lines();
  options.push_back({"-V, --version", "show the version"});
  Print_Lines(out, options);
  out << "\nSee 'krovnest help COMMAND' for a command's options, and krovnest(1).\n";
  std::cout << out.str();
}

std::vector<std::string> Command_Names() {
  std::vector<std::string> names;
  for (const Command& c : Commands()) names.emplace_back(c.Name);
  // The help command is not in the table, so it is added by hand; without it "hlep" would get no
  // suggestion.
  names.emplace_back("help");
  return names;
}

// Every option name that works with `own` (a command's part of the parser,
// or none): for the nearest one to a mistyped option.
std::vector<std::string> Option_Names(const CLI::App& app, const CLI::App* own) {
  std::vector<std::string> names;
  for (const CLI::App* part : {&app, own}) {
    // Before a command is chosen there is no second part, and own is null.
    if (!part) continue;
    for (const CLI::Option* o : part->get_options()) {
      for (const std::string& s : o->get_snames()) names.push_back("-" + s);
      for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
    }
  }
  return names;
}

// What is left over once the line is parsed, said the way a user reads it.
std::string Extra_Problem(const std::string& extra, const CLI::App& app, const CLI::App* own) {
  // A lone "-" is not an option but the usual name for standard input or output, so it falls
  // through to the argument messages.
  if (!extra.empty() && extra[0] == '-' && extra != "-") {
    // Cuts off an attached value: "--formt=csv" is looked up as "--formt". Without an '=' the
    // whole word is kept.
    std::string name = extra.substr(0, extra.find('='));
    std::string problem = "unknown option '" + name + "'";
    if (std::string near = Nearest(name, Option_Names(app, own)); !near.empty())
      problem += " (did you mean '" + near + "'?)";
    return problem;
  }
  // With no command chosen, the first leftover word is read as a mistyped command. The folder hint
  // is given only when no command name is close.
  if (!own) {
    std::string problem = "unknown command '" + extra + "'";
    if (std::string near = Nearest(extra, Command_Names()); !near.empty())
      problem += " (did you mean '" + near + "'?)";
    else if (Is_Folder(extra))
      problem += " (to work in that folder: krovnest -C " + extra + ")";
    return problem;
  }
  return "unexpected argument '" + extra + "'";
}

// The parser's own texts for what it finds itself, said plainly.
std::string Parse_Problem(const CLI::ParseError& e) {
  std::string message = e.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    // Takes the option's name from the front of the parser's message, up to the first colon; a
    // message without a colon is used whole.
    std::string name = message.substr(0, message.find(':'));
    return "option '" + name + "' needs a value";
  }
  return message;
}

bool Wait_Seconds(const std::string& given, double& seconds) {
  try {
    std::size_t used = 0;
    seconds = std::stod(given, &used);
    // stod stops at the first character it cannot use, so the whole text must have been consumed:
    // "5s" uses 1 of 2 characters and is refused. NaN fails both comparisons. The output may
    // already be overwritten when the answer is false, so use it only on true.
    return used == given.size() && seconds >= 0 && seconds <= 86400;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace
}  // namespace cli

int Run_Command_Line(int argc, char** argv, int (*editor)()) {
  using namespace cli;
  const char* env_dir = std::getenv("KROVNEST_DIR");
  const char* env_log = std::getenv("KROVNEST_LOG");
  // The change log is opened before anything changes: a change whose line
  // cannot be kept is not made.
  auto open_log = [](const std::string& path) {
    if (FileError e = Open_Change_Log(path)) return Report_Error(e);
    return kOk;
  };
  // The program as it always was: no arguments, no folder named.
  if (argc <= 1 && (!env_dir || !*env_dir)) {
    // getenv answers null for an unset variable, which must not reach a std::string, hence the
    // empty text.
    if (int status = open_log(env_log ? env_log : "")) return status;
    return editor();
  }

  Globals g;
  CLI::App app{"", "krovnest"};
  // Help and the usage errors are ours: the texts say krovnest's words.
  app.set_help_flag();
  // Unknown words are collected instead of raising an error, which lets Extra_Problem word them
  // and suggest a near name.
  app.allow_extras();
  app.require_subcommand(0, 1);
  app.add_option("-C", g.Dir, "the folder of the data files")->type_name("DIR");
  app.add_flag("-v,--verbose", g.Verbose, "say what was done");
  app.add_flag("-q,--quiet", g.Quiet, "say only what failed");
  app.add_option("--wait", g.Wait, "seconds to wait for a lock")->type_name("SECONDS");
  app.add_option("--log", g.Log, "the change log's file")->type_name("FILE");
  app.add_flag("-h,--help", g.Help, "show this help");
  app.add_flag("-V,--version", g.Version, "show the version");

  // Each command with its part of the parser and what its options became.
  struct Entry {
    // Points into the static command table; Own belongs to the parser, and Run shares ownership of
    // the storage the command's options are written to. The entries must therefore outlive both
    // the parse and the run.
    const Command* Of;
    CLI::App* Own;
    Parsed Run;
  };
  std::vector<Entry> entries;
  for (const Command& c : Commands()) {
    CLI::App* own = app.add_subcommand(std::string(c.Name), std::string(c.Summary));
    own->set_help_flag();
    own->allow_extras();
    // Lets an option the command does not know go up to the main parser, so "sort -v" works like
    // "-v sort".
    own->fallthrough();
    // Every command is defined before the parse, not just the one typed, because "help sort" needs
    // the options of a command that was never parsed.
    entries.push_back({&c, own, c.Define(*own)});
  }
  std::string help_on;
  CLI::App* help = app.add_subcommand("help", "describe a command");
  help->set_help_flag();
  help->allow_extras();
  help->fallthrough();
  help->add_option("command", help_on, "the command");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::string command;
    // The parsed commands are still known after a failed parse; the name picks the --help hint and
    // stays empty when the error came before any command.
    for (auto* sub : app.get_subcommands()) command = sub->get_name();
    return Usage_Error(Parse_Problem(e), command);
  }

  // Stays null for the editor and for help. Pointing into the vector is fine from here on, since
  // nothing is added to it any more.
  const Entry* chosen = nullptr;
  for (const Entry& e : entries)
    if (e.Own->parsed()) chosen = &e;
  const Command* command = chosen ? chosen->Of : nullptr;
  CLI::App* own = chosen ? chosen->Own : nullptr;
  std::string_view name = command ? command->Name : help->parsed() ? "help" : "";

  // Wins over help and over leftover words, which are not looked at in that case.
  if (g.Version) {
    std::cout << "krovnest " << ProgramVersion << "\n";
    return kOk;
  }
  if (help->parsed() && help_on.empty() && !own) g.Help = true;
  if (help->parsed() && !help_on.empty()) {
    for (const Entry& e : entries)
      if (e.Of->Name == help_on) {
        Print_Command_Help(*e.Of, *e.Own);
        return kOk;
      }
    std::string problem = "no command '" + help_on + "'";
    if (std::string near = Nearest(help_on, Command_Names()); !near.empty())
      problem += " (did you mean '" + near + "'?)";
    return Usage_Error(problem, "");
  }
  if (g.Help) {
    if (command)
      Print_Command_Help(*command, *own);
    else
      Print_Help();
    return kOk;
  }

  std::vector<std::string> extras = app.remaining();
  if (own) {
    std::vector<std::string> more = own->remaining();
    // The command's own leftovers go first, so the one problem reported is about them when there
    // are both.
    extras.insert(extras.begin(), more.begin(), more.end());
  }
  if (!extras.empty()) return Usage_Error(Extra_Problem(extras.front(), app, own), name);
  if (g.Verbose && g.Quiet) return Usage_Error("-v and -q say opposite things: give one", name);
  double wait = 0;
  if (!Wait_Seconds(g.Wait, wait))
    return Usage_Error("--wait takes seconds from 0 to 86400, not " + g.Wait, name);
  const Parsed* run = chosen ? &chosen->Run : nullptr;
  if (run) {
    // Must run before chdir: a command may turn its relative paths into absolute ones here.
    if (std::string problem = run->Prepare(); !problem.empty()) return Usage_Error(problem, name);
  }

  // Taken from where krovnest was started, as every path given.
  const std::string log = Callers_Path(g.Log.empty() && env_log ? env_log : g.Log);
  std::string dir = g.Dir.empty() && env_dir ? env_dir : g.Dir;
  // The folder as the user spelled it (a link in it kept), for messages.
  std::string shown = dir.empty() ? "" : Callers_Path(dir);
  if (!shown.empty()) {
    // Works on the text alone, so links are not resolved. "/srv/./data/" becomes "/srv/data/" and
    // then loses its last slash, while "/" itself is kept.
    shown = std::filesystem::path(shown).lexically_normal().string();
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  }
  if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
    std::cerr << "krovnest: " << dir << ": " << std::strerror(errno)
              << " (the folder of the data files)\n";
    return kCannot;
  }
  // chdir does not touch PWD, so it is set by hand, and only once the folder has really been
  // entered.
  if (!shown.empty()) ::setenv("PWD", shown.c_str(), 1);
  // The editor can change files at any time, so it always needs the log; a command needs it only
  // when this run changes data.
  if (!run || run->Changes()) {
    if (int status = open_log(log)) return status;
  }
  // The editor started in a folder is the editor started there: its own
  // windows for a journal's notice and question, and its own lock wait.
  if (!run) return editor();
  Set_Verbose(g.Verbose);
  Set_Quiet(g.Quiet);
  Set_Up_Batch_Files(wait);
  return run->Run();
}
