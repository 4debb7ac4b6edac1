/*
 * Holds the command table and the text helpers that commands and the parser share for paths,
 * choices and spelling suggestions. Nearest ranks names by Distance; Choice_Problem builds on it
 * and on Choices, and Kind_Problem builds on Choice_Problem. The problem functions answer an empty
 * string when nothing is wrong.
 */
#include "cli/command.h"

#include <algorithm>
#include <filesystem>

namespace cli {

const std::vector<Command>& Commands() {
  // Built on the first call and kept for the whole run, so pointers to its entries stay valid.
  static const std::vector<Command> table = {
      List_Command(),   Clean_Command(), Sort_Command(), Check_Command(), Export_Command(),
      Import_Command(), Find_Command(),  Init_Command(), Undo_Command(),
  };
  return table;
}

std::string Callers_Path(const std::string& path) {
  if (path.empty() || path == "-" || path.front() == '/') return path;
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  // If the current folder cannot be found out, the path goes back as given.
  return ec ? path : abs.string();
}

namespace {

// Edits (insert, delete, change, swap two neighbours) from a to b.
std::size_t Distance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  // d[i][j] is the cost of turning the first i characters of a into the first j of b. For "sotr"
  // and "sort" the swap step takes d[2][2] = 0 and adds 1, where plain changes would cost 2.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

}  // namespace

std::string Nearest(std::string_view given, const std::vector<std::string>& names) {
  std::string best;
  std::size_t best_distance = 0;
  for (const std::string& name : names) {
    std::size_t d = Distance(given, name);
    // Close enough to be a slip of the keyboard, not another word.
    if (d == 0 || d > std::max<std::size_t>(1, std::min(given.size(), name.size()) / 3)) continue;
    // Strictly less, so the earlier name wins a tie.
    if (best.empty() || d < best_distance) {
      best = name;
      best_distance = d;
    }
  }
  return best;
}

std::string Choices(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return list;
}

std::string Choice_Problem(std::string_view what, const std::string& given,
                           const std::vector<std::string>& allowed) {
  if (std::find(allowed.begin(), allowed.end(), given) != allowed.end()) return "";
  std::string problem = std::string(what) + " is " + Choices(allowed) + ", not '" + given + "'";
  if (std::string near = Nearest(given, allowed); !near.empty())
    problem += " (did you mean '" + near + "'?)";
  return problem;
}

std::string Kind_Problem(const std::string& given) {
  if (given.empty()) return "which file: puzzles or players?";
  return Choice_Problem("the file", given, {"puzzles", "players"});
}

}  // namespace cli
