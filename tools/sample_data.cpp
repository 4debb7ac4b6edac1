// Writes sample PUZZLES.FIL and ZILVAR.USR files of invented content.
//   krovnest-sample [--puzzles N] [--users N] [--seed S] [dir]
#include "sample_data.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// The 2 is the exit status for bad arguments; for -h main prints the same text but returns 0.
int Usage() {
  std::fprintf(stderr, "usage: krovnest-sample [--puzzles N] [--users N] [--seed S] [dir]\n");
  return 2;
}

bool Number(const char* text, unsigned long long& out) {
  // An argument without digits would otherwise pass as 0 when it is empty.
  if (!text || !*text) return false;
  char* end = nullptr;
  out = std::strtoull(text, &end, 10);
  // The whole text must be used up, so 12x is refused. strtoull itself takes a minus and wraps
  // round, turning -1 into the largest value, hence the test of the first character.
  return *end == '\0' && text[0] != '-';
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long puzzles = 250, users = 40, seed = 1994;
  std::string dir = ".";
  bool have_dir = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    unsigned long long* target = nullptr;
    if (a == "--puzzles")
      target = &puzzles;
    else if (a == "--users")
      target = &users;
    else if (a == "--seed")
      target = &seed;
    else if (a == "-h" || a == "--help")
      return Usage(), 0;
    if (target) {
      // The bounds test comes first, so a missing value never reaches argv; ++i then steps over
      // the value.
      if (i + 1 >= argc || !Number(argv[++i], *target)) return Usage();
    } else if (!have_dir && !a.empty() && a[0] != '-') {
      dir = std::string(a);
      have_dir = true;
    } else {
      return Usage();
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // a folder that is already there is fine
  // Adds a slash only where one is missing: out and out/ both lead to out/PUZZLES.FIL.
  std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  if (!sample::Write_File(base + "PUZZLES.FIL", sample::Puzzle_Bytes(puzzles, seed))) {
    std::perror((base + "PUZZLES.FIL").c_str());
    return 1;
  }
  // If this write fails, the puzzle file already written stays.
  if (!sample::Write_File(base + "ZILVAR.USR", sample::User_Bytes(users, seed))) {
    std::perror((base + "ZILVAR.USR").c_str());
    return 1;
  }
  std::printf("%s: %llu puzzles, %s: %llu players (seed %llu)\n", (base + "PUZZLES.FIL").c_str(),
              puzzles, (base + "ZILVAR.USR").c_str(), users, seed);
  return 0;
}
