// The data files' rebuilds as a sysop meets them: one operation per
// process, started fresh (its memory untouched, its libraries loaded, its
// exit paid for), each timed from outside with the process's own peak
// resident memory. Next to them, the limit: the least any rebuild of the
// file must do (read its bytes, write the same bytes the way the rebuild
// writes them, with the same flushes), and GNU sort on the same keys. The
// player file's delete goes next to a limit of its own (as many records,
// 200 bytes each).
//
//   krov_fresh [--sizes 1000,10000,100000,1000000] [--runs 5] [--peer-runs N] [--dir DIR]
//              [--no-peers] [--krovnest PATH | --no-transfer]   (import and export rows: the binary
//              run)
// The small sizes are there for the fixed costs (threads, tables, buffers,
// mappings): a sort or clean of 10^3-10^5 records should stand as close to
// its limit as one of 10^6.
//   krov_fresh --one OPERATION      (in the current folder: one run)
//   krov_fresh --launch RESULT C|- COMMAND...   (times COMMAND, C: in the C locale)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../../tools/sample_data.h"
#include "common/short_string.h"
#include "players/player_file.h"
#include "puzzles/cleanup.h"
#include "puzzles/puzzle_file.h"
#include "puzzles/sort.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kRecord = sizeof(PuzzleRecord);

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "krov_fresh: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

// ---- The child: one operation ----

// What every rebuild of PUZZLES.FIL must write, the cheapest way, with the
// rebuild's guarantees: the journal of the old bytes (its mark flushed
// first, then the old bytes a megabyte at a time, flushed, then a plan
// after them, flushed, its folder flushed), the same bytes written back in
// place front to back, the length set, the file flushed, the journal
// removed and the folder flushed. As for a sort, where every byte may
// change. Nothing is held but a megabyte.
void Sync_Folder() {
  int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0) Die("fsync the folder");
  ::close(dir);
}

int Limit(const RecordFileNames& names) {
  const std::string data_name(names.Data), journal_name(names.Journal);
  int data = ::open(data_name.c_str(), O_RDWR | O_CLOEXEC);
  if (data < 0) Die(data_name.c_str());
  struct stat before;
  if (::fstat(data, &before) != 0) Die("stat");
  ::unlink(journal_name.c_str());
  int journal =
      ::open(journal_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (journal < 0) Die(journal_name.c_str());
  constexpr std::size_t kChunk = 1 << 20;
  std::vector<char> buffer(kChunk);
  const char mark[8] = {'K', 'R', 'V', 'J', 'N', 'L', '0', '3'};
  if (::pwrite(journal, mark, 8, 0) != 8 || ::fsync(journal) != 0) Die("journal mark");
  const off_t length = before.st_size;
  for (off_t at = 0; at < length;) {
    ssize_t n = ::pread(data, buffer.data(), kChunk, at);
    if (n <= 0) Die("read");
    if (::pwrite(journal, buffer.data(), static_cast<std::size_t>(n), 4096 + at) != n)
      Die("journal");
    at += n;
  }
  if (::fsync(journal) != 0) Die("flush the journal");
  // The plan after the old bytes, as long as one for a single segment of
  // the whole file: header, segment, a hash for each 512 bytes, trailer.
  const std::vector<char> plan(static_cast<std::size_t>(40 + 24 + 8 * ((length + 511) / 512) + 24),
                               'p');
  if (::pwrite(journal, plan.data(), plan.size(), 4096 + length) !=
      static_cast<ssize_t>(plan.size()))
    Die("journal plan");
  if (::fsync(journal) != 0 || ::close(journal) != 0) Die("flush the journal");
  Sync_Folder();
  for (off_t at = 0; at < length;) {
    ssize_t n = ::pread(data, buffer.data(), kChunk, at);
    if (n <= 0) Die("read");
    if (::pwrite(data, buffer.data(), static_cast<std::size_t>(n), at) != n) Die("write");
    at += n;
  }
  if (::ftruncate(data, length) != 0) Die("truncate");
  if (::fsync(data) != 0) Die("fsync");
  if (::unlink(journal_name.c_str()) != 0) Die("remove the journal");
  Sync_Folder();
  ::close(data);
  return 0;
}

// The operations through their cores, as the command line runs them: no
// screen, a failure is the exit status.
int Write_Like(const char* model);

int One(std::string_view op) {
  if (op == "limit") return Limit(kPuzzleFileNames);
  if (op.rfind("write-like:", 0) == 0) return Write_Like(op.data() + 11);
  if (op == "player-limit") return Limit(kUserFileNames);
  if (op == "player-delete") {  // the editor's delete of the middle player
    UserFile users(kUserFileNames);
    if (users.Open()) return 1;
    if (Delete_User(users, users.Record_Count() / 2)) return 1;
    return users.Close() ? 1 : 0;
  }
  PuzzleFile file(kPuzzleFileNames);
  if (file.Open()) return 1;
  FileError e;
  constexpr std::string_view kSorts[] = {"title", "type", "author", "date"};
  if (auto k = std::find(std::begin(kSorts), std::end(kSorts), op); k != std::end(kSorts))
    e = Sort_Puzzles(file, static_cast<SortKey>(k - std::begin(kSorts)));
  else if (op == "clean")
    e = Clean_Puzzle_File(file);
  else if (op == "delete")  // the editor's delete of the middle record
    e = file.Rewrite_Via_Temp([](PuzzleRecord&) {}, file.Record_Count() / 2);
  else
    return 2;
  if (e) return 1;
  return file.Close() ? 1 : 0;
}

// ---- Import and export (their own rows) ----

// An export's limit: a crash-safe write of as many bytes as `model` holds
// (written beside, flushed, renamed over, the folder flushed), as the
// export's own output is written.
int Write_Like(const char* model) {
  struct stat st;
  if (::stat(model, &st) != 0) Die(model);
  std::vector<char> buffer(1 << 20, 'x');
  int fd = ::open("LIMIT.TMP", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die("LIMIT.TMP");
  for (off_t done = 0; done < st.st_size;) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<off_t>(st.st_size - done, static_cast<off_t>(buffer.size())));
    ssize_t put = ::write(fd, buffer.data(), n);
    if (put <= 0) Die("write");
    done += put;
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) Die("fsync");
  if (::rename("LIMIT.TMP", "LIMIT.OUT") != 0) Die("rename");
  Sync_Folder();
  return 0;
}

// ---- The parent: the table ----

struct Sample {
  double Ms;
  long Rss_Kb;
};

// Runs args as a new process and waits for it: wall time and peak RSS,
// or status non-zero. A process started straight from one holding large
// files would count their pages as its own until it runs the new program,
// so the parent starts a small launcher (Launch) that starts the command.
pid_t Start(const std::vector<std::string>& args, char** env) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (int e = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), env)) {
    errno = e;
    Die(argv[0]);
  }
  return pid;
}

int Launch(const char* result, bool c_locale, const std::vector<std::string>& args) {
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (!c_locale || (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG", 4) != 0))
      env.push_back(*e);
  std::string c = "LC_ALL=C";
  if (c_locale) env.push_back(c.data());
  env.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = Start(args, env.data());
  int status = 0;
  struct rusage use;
  if (::wait4(pid, &status, 0, &use) != pid) Die("wait");
  auto end = std::chrono::steady_clock::now();
  std::FILE* f = std::fopen(result, "w");
  if (!f) Die(result);
  std::fprintf(f, "%.3f %ld %d\n", std::chrono::duration<double, std::milli>(end - start).count(),
               use.ru_maxrss, status);
  return std::fclose(f) == 0 ? 0 : 1;
}

Sample Spawn(const std::string& self, const std::vector<std::string>& args, bool c_locale) {
  std::vector<std::string> launcher = {self, "--launch", "RESULT.TXT", c_locale ? "C" : "-"};
  launcher.insert(launcher.end(), args.begin(), args.end());
  pid_t pid = Start(launcher, environ);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || status != 0) Die("launch");
  Sample s{};
  int child = -1;
  std::FILE* f = std::fopen("RESULT.TXT", "r");
  if (!f || std::fscanf(f, "%lf %ld %d", &s.Ms, &s.Rss_Kb, &child) != 3) Die("RESULT.TXT");
  std::fclose(f);
  ::unlink("RESULT.TXT");
  if (child != 0) {
    std::fprintf(stderr, "krov_fresh: %s failed (status %d)\n", args[0].c_str(), child);
    std::exit(1);
  }
  return s;
}

void Write_Synced(const char* path, std::string_view bytes) {
  ::unlink(path);
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Die(path);
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n =
        ::write(fd, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 8 << 20));
    if (n <= 0) Die("write");
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) Die("fsync");
  ::close(fd);
}

std::string Read_All(const char* path) {
  std::string out;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die(path);
  struct stat st;
  if (::fstat(fd, &st) != 0) Die("stat");
  out.resize(static_cast<std::size_t>(st.st_size));
  for (std::size_t done = 0; done < out.size();) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n <= 0) Die("read");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return out;
}

const PuzzleRecord& At(const std::string& bytes, std::size_t i) {
  return *reinterpret_cast<const PuzzleRecord*>(bytes.data() + i * kRecord);
}

// What the list insertion gives: ascending keys, equal keys in the reverse
// of the file's order, which is a stable sort of the file read backwards.
std::string Expected_Sort(const std::string& file, SortKey key) {
  std::size_t n = file.size() / kRecord;
  std::vector<uint32_t> order(n);
  std::iota(order.rbegin(), order.rend(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return Compare_Text(Sort_Key_Text(At(file, a), key), Sort_Key_Text(At(file, b), key)) < 0;
  });
  std::string out(file.size(), '\0');
  for (std::size_t i = 0; i < n; ++i)
    std::memcpy(out.data() + i * kRecord, file.data() + order[i] * kRecord, kRecord);
  return out;
}

// One line a record for GNU sort, as long as the record: its key, a tab,
// and filler (tabs and newlines in a key turned to spaces).
std::string Lines_For(const std::string& file, SortKey key) {
  std::size_t n = file.size() / kRecord;
  std::string out;
  out.reserve(file.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::string line(Sort_Key_Text(At(file, i), key));
    for (char& c : line)
      if (c == '\t' || c == '\n') c = ' ';
    line += '\t';
    line.resize(kRecord - 1, 'x');
    out += line;
    out += '\n';
  }
  return out;
}

struct Row {
  Row(std::string name, std::vector<std::string> args, bool gnu = false,
      SortKey key = SortKey::Title)
      : Name(std::move(name)), Args(std::move(args)), Gnu(gnu), Key(key) {}
  std::string Name;
  std::vector<std::string> Args;
  bool Gnu;
  SortKey Key;
  bool Players = false;         // works on ZILVAR.USR, next to its own limit
  int Against = -1;             // the row that is its limit, when not the file's
  std::string Output, Same_As;  // round 0: the file it wrote must hold what this one does
  std::vector<Sample> Samples;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void Check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "krov_fresh: %s\n", what.c_str());
  std::exit(1);
}

void Measure(std::size_t n, int runs, int peer_runs, bool peers, const std::string& self,
             const std::string& krovnest) {
  const std::string master = sample::Puzzle_Bytes(n, 1994);
  const char* keys[] = {"title", "type", "author", "date"};
  std::vector<Row> rows;
  rows.push_back({"limit", {self, "--one", "limit"}});
  for (int k = 0; k < 4; ++k)
    rows.push_back({std::string("sort by ") + keys[k],
                    {self, "--one", keys[k]},
                    false,
                    static_cast<SortKey>(k)});
  rows.push_back({"clean", {self, "--one", "clean"}});
  rows.push_back({"delete", {self, "--one", "delete"}});
  // The player file's rebuild: the same mechanism, records of 200 bytes.
  const std::string users = sample::User_Bytes(n, 1994);
  const std::size_t player_limit = rows.size();
  rows.push_back({"player limit", {self, "--one", "player-limit"}});
  rows.push_back({"player delete", {self, "--one", "player-delete"}});
  rows[player_limit].Players = rows[player_limit + 1].Players = true;
  // ---- import and export: the real binary, each beside its limit ----
  if (!krovnest.empty()) {
    Write_Synced("PUZZLES.FIL", master);
    Spawn(self, {krovnest, "export", "puzzles", "-o", "IN.CSV"}, false);
    Spawn(self, {krovnest, "export", "puzzles", "--format", "json", "-o", "IN.JSON"}, false);
    for (const char* f : {"CSV", "JSON"}) {
      const std::string in = std::string("IN.") + f, format = f[0] == 'C' ? "csv" : "json";
      rows.push_back({std::string("import --replace ") + f,
                      {krovnest, "import", "puzzles", in, "--format", format, "--replace"}});
      const int limit = static_cast<int>(rows.size());
      rows.push_back({std::string("plain write of the ") + f, {self, "--one", "write-like:" + in}});
      rows.push_back({std::string("export ") + f,
                      {krovnest, "export", "puzzles", "--format", format, "-o", "OUT." + format}});
      rows.back().Against = limit;
      rows.back().Output = "OUT." + format;
      rows.back().Same_As = in;
    }
  }
  if (peers) {
    const std::string threads = std::to_string(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    for (int k = 0; k < 4; ++k) {
      Write_Synced((std::string("LINES-") + keys[k] + ".TXT").c_str(),
                   Lines_For(master, static_cast<SortKey>(k)));
      for (const std::string& p : {std::string("1"), threads})
        rows.push_back(
            {std::string("GNU sort ") + keys[k] + ", " + p + " thread" + (p == "1" ? "" : "s"),
             {"sort", "-s", "-t", "\t", "-k1,1", "--parallel=" + p, "-T", ".", "-o", "SORTED.TXT",
              std::string("LINES-") + keys[k] + ".TXT"},
             true});
    }
  }
  // Round 0 warms up and checks what each operation wrote; the rounds take
  // the rows in turn, so a machine slowing down shares out evenly.
  // Each round takes them in another order (the same in every run of the
  // bench), so no operation always follows the same one: what a process
  // leaves behind (memory it freed, which the next one gets cheaply until
  // a virtual machine hands it back to its host) is shared out too.
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  for (int round = 0; round <= runs; ++round) {
    if (round > 0)
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(round)));
    for (std::size_t k : order) {
      Row& row = rows[k];
      if (row.Gnu && round > peer_runs) continue;
      if (row.Gnu) {
        ::unlink("SORTED.TXT");
      } else if (row.Players) {
        ::unlink("ZILVAR.JNL");
        Write_Synced("ZILVAR.USR", users);
      } else {
        ::unlink("PUZZLES.JNL");
        Write_Synced("PUZZLES.FIL", master);
      }
      ::sync();
      Sample s = Spawn(self, row.Args, row.Gnu);
      if (round > 0) {
        row.Samples.push_back(s);
        continue;
      }
      if (row.Gnu) continue;
      if (!row.Output.empty())
        Check(Read_All(row.Output.c_str()) == Read_All(row.Same_As.c_str()),
              row.Name + " wrote other bytes than the first export");
      if (row.Players) {
        std::string got = Read_All("ZILVAR.USR");
        std::string want = users;
        if (row.Name == "player delete") want.erase((n / 2) * sample::kUserSize, sample::kUserSize);
        Check(got == want, row.Name + " wrote the wrong bytes");
        continue;
      }
      std::string got = Read_All("PUZZLES.FIL");
      if (row.Name == "delete") {
        std::string want = master;
        want.erase((n / 2) * kRecord, kRecord);
        Check(got == want, "delete wrote the wrong bytes");
      } else if (row.Name.rfind("sort", 0) == 0) {
        Check(got == Expected_Sort(master, row.Key), row.Name + " wrote the wrong order");
      } else {
        Check(got.size() == master.size(), row.Name + " changed the file's length");
      }
    }
  }
  ::unlink("SORTED.TXT");
  ::unlink("ZILVAR.USR");
  for (const char* f : {"IN.CSV", "IN.JSON", "OUT.csv", "OUT.json", "LIMIT.OUT"}) ::unlink(f);
  for (const char* k : keys) ::unlink((std::string("LINES-") + k + ".TXT").c_str());

  auto median_of = [&](const Row& row) {
    std::vector<double> ms;
    for (const Sample& s : row.Samples) ms.push_back(s.Ms);
    return Median(ms);
  };
  const double puzzle_limit = median_of(rows[0]), users_limit = median_of(rows[player_limit]);
  for (const Row& row : rows) {
    const double limit = row.Against >= 0 ? median_of(rows[static_cast<std::size_t>(row.Against)])
                         : row.Players    ? users_limit
                                          : puzzle_limit;
    const double file_mb =
        static_cast<double>(row.Players ? users.size() : master.size()) / (1 << 20);
    std::vector<double> ms, rss;
    for (const Sample& s : row.Samples) {
      ms.push_back(s.Ms);
      rss.push_back(static_cast<double>(s.Rss_Kb) / 1024);
    }
    double med = Median(ms);
    double peak = *std::max_element(rss.begin(), rss.end());
    std::printf("| %zu | %s | %.1f | %.1f | %.2f | %.0f | %.0f | %+.0f |\n", n, row.Name.c_str(),
                *std::min_element(ms.begin(), ms.end()), med, med / limit,
                med * 1e6 / static_cast<double>(n), peak, peak - file_mb);
    std::fflush(stdout);
  }
}

std::vector<std::size_t> Sizes(const char* text) {
  std::vector<std::size_t> out;
  char* end = nullptr;
  for (const char* p = text; *p; p = *end ? end + 1 : end) {
    out.push_back(std::strtoull(p, &end, 10));
    if (end == p) break;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes = {1000, 10000, 100000, 1000000};
  int runs = 5;
  int peer_runs = -1;  // as many as runs
  bool peers = true;
  std::string dir, krovnest;
  bool no_transfer = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--one" && i + 1 < argc) return One(argv[i + 1]);
    if (a == "--launch" && i + 3 < argc)
      return Launch(argv[i + 1], std::string_view(argv[i + 2]) == "C",
                    std::vector<std::string>(argv + i + 3, argv + argc));
    if (a == "--sizes" && i + 1 < argc)
      sizes = Sizes(argv[++i]);
    else if (a == "--runs" && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--peer-runs" && i + 1 < argc)
      peer_runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--dir" && i + 1 < argc)
      dir = argv[++i];
    else if (a == "--no-peers")
      peers = false;
    else if (a == "--krovnest" && i + 1 < argc)
      krovnest = argv[++i];
    else if (a == "--no-transfer")
      no_transfer = true;
    else {
      std::fprintf(stderr,
                   "usage: krov_fresh [--sizes N,N...] [--runs N] [--peer-runs N] [--dir DIR] "
                   "[--no-peers] [--krovnest PATH | --no-transfer]\n");
      return 2;
    }
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  // The release binary beside the bench's folder (build/bench/krovnest)
  // runs the import and export rows.
  if (krovnest.empty())
    krovnest = (fs::path(self).parent_path().parent_path() / "krovnest").string();
  if (no_transfer) krovnest.clear();
  if (!krovnest.empty()) {
    std::error_code ec;
    if (!fs::exists(krovnest, ec)) {
      std::fprintf(stderr, "krov_fresh: no %s: the import and export rows are left out\n",
                   krovnest.c_str());
      krovnest.clear();
    } else {
      krovnest = fs::canonical(krovnest).string();
    }
  }
  char tmpl[] = "krovnest-fresh-XXXXXX";
  fs::path base = dir.empty() ? fs::temp_directory_path() : fs::path(dir);
  std::string where = (base / tmpl).string();
  if (!::mkdtemp(where.data())) Die("mkdtemp");
  fs::current_path(where);
  std::printf("Fresh processes, %d runs each (GNU sort %d) after a warm-up, in %s\n\n", runs,
              peer_runs < 0 ? runs : peer_runs, where.c_str());
  std::printf(
      "| Records | Operation | min ms | median ms | median × limit | ns a record | peak RSS MB | "
      "RSS − file MB |\n|---|---|---|---|---|---|---|---|\n");
  if (peer_runs < 0) peer_runs = runs;
  for (std::size_t n : sizes) Measure(n, runs, peer_runs, peers, self, krovnest);
  fs::current_path("/");
  fs::remove_all(where);
  return 0;
}
