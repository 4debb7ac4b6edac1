#include "platform/dosfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <functional>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/ascii.h"
#include "platform/threads.h"

namespace platform::dos {

namespace {

struct Fault {
  int countdown = 0;  // 0: none armed
  int err = 0;
  std::function<void()> before;  // instead of failing: done just before the call
};
std::array<Fault, 8> g_faults;

// The power-cut recorder: the path behind each descriptor it has seen opened.
std::function<void(const DiskOp&)> g_record;
std::map<int, std::string> g_paths;

// The hooks above are reached from a Writer's thread too.
std::recursive_mutex g_hooks;

void Note(DiskOp::Kind what, const std::string& path, int64_t pos = 0, std::string bytes = {},
          std::string to = {}) {
  std::lock_guard<std::recursive_mutex> lock(g_hooks);
  if (g_record) g_record(DiskOp{what, path, std::move(to), pos, std::move(bytes)});
}
void Note_Fd(DiskOp::Kind what, int fd, int64_t pos = 0, std::string bytes = {}) {
  std::lock_guard<std::recursive_mutex> lock(g_hooks);
  if (!g_record) return;
  auto it = g_paths.find(fd);
  if (it != g_paths.end()) Note(what, it->second, pos, std::move(bytes));
}

// True when this call is the one chosen to fail; errno is set then.
bool Fails(Call call) {
  std::function<void()> before;
  {
    std::lock_guard<std::recursive_mutex> lock(g_hooks);
    Fault& f = g_faults[static_cast<std::size_t>(call)];
    if (f.countdown == 0) return false;
    if (--f.countdown > 0) return false;
    if (!f.before) {
      errno = f.err;
      return true;
    }
    before = std::move(f.before);
    f = Fault{};
  }
  before();
  return false;
}

bool Same_Ignoring_Case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper_Ascii(a[i]) != Upper_Ascii(b[i])) return false;
  return true;
}

int Open_Fd(const std::string& path, int flags, mode_t mode = 0) {
  if (Fails(Call::Open)) return -1;
  struct stat st;
  const bool is_new = g_record && (flags & O_CREAT) && ::lstat(path.c_str(), &st) != 0;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 && g_record) {
    std::lock_guard<std::recursive_mutex> lock(g_hooks);
    g_paths[fd] = path;
    if (is_new) Note(DiskOp::Create, path);
    if (!is_new && (flags & O_TRUNC)) Note(DiskOp::Truncate, path, 0);
  }
  return fd;
}

}  // namespace

// ---- Names ----

std::string Upper_Name(std::string_view name) {
  std::string s(name);
  for (char& c : s) c = Upper_Ascii(c);
  return s;
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

std::string Directory_Of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string Find_Entry(std::string_view name, const std::string& dir) {
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  struct stat st;
  std::string exact = Join(dir, name);
  if (::lstat(exact.c_str(), &st) == 0) return std::string(name);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry = e->d_name;
    if (Same_Ignoring_Case(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  ::closedir(d);
  return best;
}

int Follow_Links(const std::string& path, std::string& target) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = p;
      return 0;
    }
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) return errno;
    if (n == 0) return ENOENT;
    std::string link(buf.data(), static_cast<std::size_t>(n));
    p = (link.front() == '/') ? link : Join(Directory_Of(p), link);
  }
  return ELOOP;
}

// ---- Handles ----

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int File::Close() {
  if (fd_ < 0) return 0;
  int fd = fd_;
  fd_ = -1;
  {
    std::lock_guard<std::recursive_mutex> lock(g_hooks);
    g_paths.erase(fd);
  }
  // The descriptor is gone even when close reports an error; never retry.
  return ::close(fd) == 0 ? 0 : errno;
}

// ---- Opening ----

std::string Kind_Of_Entry(const std::string& path, bool follow) {
  struct stat st;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return {};
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a named pipe";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISLNK(st.st_mode)) return "a link";
  return "not a plain file";
}

namespace {
// Opened without waiting (a named pipe with nobody at the other end would
// hold the open up) and never as a terminal; kept only when it is a plain
// file, which then reads and writes as usual.
int Open_Plain(const std::string& path, int flags, File& file, mode_t mode = 0) {
  file.Close();
  int fd = Open_Fd(path, flags | O_NONBLOCK | O_NOCTTY, mode);
  // A socket is refused by the open itself (a folder opened for writing
  // too: EISDIR says what it is well enough).
  if (fd < 0) return errno == ENXIO ? kNot_A_Plain_File : errno;
  File opened(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return kNot_A_Plain_File;
  const int now = ::fcntl(fd, F_GETFL);
  if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) return errno;
  file = std::move(opened);
  return 0;
}

// An existing entry (any case), never created.
int Open_Existing(std::string_view name, int mode, File& file) {
  file.Close();
  std::string entry = Find_Entry(name);
  if (entry.empty()) return ENOENT;
  return Open_Plain(entry, mode, file);
}
}  // namespace

int Open_Shared(std::string_view name, File& file) {
  return Open_Existing(name, O_RDWR, file);
}

int Open_For_Reading(std::string_view name, File& file) {
  return Open_Existing(name, O_RDONLY, file);
}

int Create(std::string_view name, File& file) {
  file.Close();
  std::string entry = Find_Entry(name);
  // A missing file is made where its name is, never where a link points;
  // one that is there is only cut, never created anew (the cut touches
  // only a plain file: a pipe or a device is then refused as it is).
  if (entry.empty())
    return Open_Plain(Upper_Name(name), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, file, 0666);
  return Open_Plain(entry, O_RDWR | O_TRUNC, file);
}

int Open_No_Follow(const std::string& path, File& file) {
  return Open_Plain(path, O_RDWR | O_NOFOLLOW, file);
}

int Open_No_Follow_For_Reading(const std::string& path, File& file) {
  return Open_Plain(path, O_RDONLY | O_NOFOLLOW, file);
}

int Create_Exclusive(const std::string& path, mode_t mode, File& file) {
  return Open_Plain(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, file, mode);
}

// ---- Reading and writing ----

int Read_At(File& file, int64_t pos, void* data, std::size_t n, std::size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(data);
  while (got < n) {
    if (Fails(Call::Read)) return errno;
    ssize_t r =
        ::pread(file.Fd(), p + got, n - got, static_cast<off_t>(pos + static_cast<int64_t>(got)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return 0;
}

int Write_All(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

int Write_At(File& file, int64_t pos, const void* data, std::size_t n) {
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    if (Fails(Call::Write)) return errno;
    ssize_t w = ::pwrite(file.Fd(), p + done, n - done,
                         static_cast<off_t>(pos + static_cast<int64_t>(done)));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return EIO;
    Note_Fd(DiskOp::Write, file.Fd(), pos + static_cast<int64_t>(done),
            g_record ? std::string(p + done, static_cast<std::size_t>(w)) : std::string());
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

int Length(File& file, int64_t& length) {
  struct stat st;
  if (::fstat(file.Fd(), &st) != 0) return errno;
  length = st.st_size;
  return 0;
}

int Version_Of(File& file, Version& version) {
  struct stat st;
  if (::fstat(file.Fd(), &st) != 0) return errno;
  version.Length = st.st_size;
  version.Written_Ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return 0;
}

int Truncate(File& file, int64_t length) {
  if (Fails(Call::Truncate)) return errno;
  int r;
  do {
    r = ::ftruncate(file.Fd(), static_cast<off_t>(length));
  } while (r != 0 && errno == EINTR);
  if (r != 0) return errno;
  Note_Fd(DiskOp::Truncate, file.Fd(), length);
  return 0;
}

int Identity_Of(File& file, Identity& id) {
  struct stat st;
  if (::fstat(file.Fd(), &st) != 0) return errno;
  id = Identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

int Identity_Of(const std::string& path, Identity& id) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno;
  id = Identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

int Sync(File& file) {
  if (Fails(Call::Fsync)) return errno;
  if (::fsync(file.Fd()) != 0) return errno;
  Note_Fd(DiskOp::Sync, file.Fd());
  return 0;
}

bool Beyond_Size_Limit(int64_t length) {
  rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  return static_cast<uint64_t>(length) > static_cast<uint64_t>(limit.rlim_cur);
}

// ---- Mappings ----------------------------------------------------------------------------

namespace {

// The mapped ranges, for the SIGBUS handler: lock-free reads only.
struct MappedRange {
  std::atomic<uintptr_t> Begin{0}, End{0};
  std::atomic<bool> Cut{false};
};
constexpr int kMappedRanges = 16;
MappedRange g_ranges[kMappedRanges];
std::mutex g_ranges_mutex;
struct sigaction g_bus_before {};
uintptr_t g_page = 4096;

// A page of a mapping past the file's end (another program cut the file
// short) reads as zeros; any other SIGBUS goes to whoever had it before.
void On_Bus(int sig, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  if (info->si_code > 0) {  // raised by a fault, not sent
    for (MappedRange& r : g_ranges) {
      if (at < r.Begin.load(std::memory_order_acquire) ||
          at >= r.End.load(std::memory_order_acquire))
        continue;
      void* page = reinterpret_cast<void*>(at & ~(g_page - 1));
      if (::mmap(page, g_page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
          MAP_FAILED) {
        r.Cut.store(true, std::memory_order_release);
        return;
      }
    }
  }
  // Returning runs the faulting instruction again, under the handler before.
  ::sigaction(SIGBUS, &g_bus_before, nullptr);
  if (info->si_code <= 0) ::raise(sig);
}

void Guard_Bus() {
  struct sigaction now {};
  ::sigaction(SIGBUS, nullptr, &now);
  if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == On_Bus) return;
  g_bus_before = now;
  struct sigaction sa {};
  sa.sa_sigaction = On_Bus;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGBUS, &sa, nullptr);
}

// Below this a mapping's page tables are filled in by one call; above it
// by faulting the pages in on a few threads at once (a 1.26 GB file: 11-16
// ms on 15 threads, against 77-98 ms for the one call, 120-130 ms for one
// thread faulting them in).
constexpr int64_t kTouchFrom = 32 << 20;
constexpr int64_t kTouchSlice = 16 << 20;

void Touch_Pages(const char* data, int64_t from, int64_t to) {
  const auto page = static_cast<int64_t>(g_page);
  unsigned char sum = 0;
  for (int64_t at = from; at < to; at += page)
    sum ^= *reinterpret_cast<const volatile char*>(data + at);
  (void)sum;
}

// Every page of the mapping read once, in slices shared out among threads;
// the calling thread takes slices too, so without helpers it is still done.
void Touch_All(const char* data, int64_t length) {
  const int64_t slices = (length + kTouchSlice - 1) / kTouchSlice;
  std::atomic<int64_t> next{0};
  const auto threads = std::min<int64_t>(
      slices, std::min<unsigned>(15, std::max(1u, std::thread::hardware_concurrency())));
  On_Threads(static_cast<std::size_t>(threads), [&](std::size_t) {
    for (int64_t k; (k = next.fetch_add(1)) < slices;)
      Touch_Pages(data, k * kTouchSlice, std::min(length, (k + 1) * kTouchSlice));
  });
}

}  // namespace

int Mapping::Map(File& file, int64_t length) {
  Unmap();
  if (length <= 0) return 0;
  if (static_cast<uint64_t>(length) > SIZE_MAX) return 0;  // no room to map it: read it
  std::unique_lock<std::mutex> lock(g_ranges_mutex);
  int slot = 0;
  while (slot < kMappedRanges && g_ranges[slot].End.load() != 0) ++slot;
  if (slot == kMappedRanges) return 0;  // as for a file that cannot be mapped
  g_page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  Guard_Bus();
  // Mapped through a description of its own: a mapping outlives a killed
  // process by a moment, and with it the description it holds, so the
  // locks held on this one must not be that description's.
  const std::string self = "/proc/self/fd/" + std::to_string(file.Fd());
  const int own = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  // The page tables filled in at once: a small file by the call itself.
  const bool touch = length >= kTouchFrom;
  void* p = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ,
                   MAP_SHARED | (touch ? 0 : MAP_POPULATE), own >= 0 ? own : file.Fd(), 0);
  const int err = errno;
  if (own >= 0) ::close(own);
  if (p == MAP_FAILED)
    return err == ENODEV || err == EINVAL || err == ENOMEM || err == EACCES ? 0 : err;
  MappedRange& r = g_ranges[slot];
  r.Cut.store(false);
  r.Begin.store(reinterpret_cast<uintptr_t>(p));
  r.End.store(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(length));
  data_ = static_cast<const char*>(p);
  length_ = length;
  slot_ = slot;
  lock.unlock();
  // Guarded already: a file cut short meanwhile reads as zeros here too.
  if (touch) Touch_All(data_, length_);
  return 0;
}

int Mapped_Read() {
  return Fails(Call::Read) ? errno : 0;
}

void Mapping::Unmap() {
  if (!data_) return;
  ::munmap(const_cast<char*>(data_), static_cast<std::size_t>(length_));
  {
    std::lock_guard<std::mutex> lock(g_ranges_mutex);
    g_ranges[slot_].End.store(0);
    g_ranges[slot_].Begin.store(0);
  }
  data_ = nullptr;
  length_ = 0;
  slot_ = -1;
}

bool Mapping::Cut() const {
  return slot_ >= 0 && g_ranges[slot_].Cut.load(std::memory_order_acquire);
}

void Mapping::Drop(int64_t pos, int64_t length) {
  if (!data_) return;
  const auto page = static_cast<int64_t>(g_page);
  const int64_t from = std::max<int64_t>(0, (pos + page - 1) / page * page);
  const int64_t to = std::min(length_, pos + length) / page * page;
  if (to > from)
    ::madvise(const_cast<char*>(data_) + from, static_cast<std::size_t>(to - from), MADV_DONTNEED);
}

void Start_Writeback(File& file, int64_t pos, int64_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
  ::sync_file_range(file.Fd(), static_cast<off_t>(pos), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#else
  (void)file, (void)pos, (void)length;
#endif
}

// The most a Writer writes at once: written larger, each write takes the
// OS disproportionately long (measured: a file written 2 MB at a time took
// three times as long as 1 MB at a time, the disk started on each).
constexpr std::size_t kWriterPiece = 1 << 20;
// Where a Writer may cut a block: a multiple of every piece a caller keeps.
constexpr int64_t kWriterCut = 4096;
// Bytes of its own a Writer holds before a new block waits.
constexpr std::size_t kWriterHolds = 2 << 20;

struct Writer::State {
  explicit State(File& f) : Out(f) {}
  File& Out;
  std::mutex Mutex;
  std::condition_variable Changed;  // a block queued or written, a stop
  std::deque<Block> Queue;
  std::vector<std::vector<char>> Spares;
  std::size_t Held = 0;  // bytes of the blocks it holds
  uint64_t Pieces = 0;   // writes made: the progress a wait looks for
  bool Busy = false;     // a block is being written
  bool Helping = false;  // the helper has started: only it writes
  bool Stop = false;
  bool Lost = false;  // the helper was given up on: it writes nothing more
  int Error = 0;

  // Writes the block at the front of the queue; the lock is held before
  // and after.
  void Write_One(std::unique_lock<std::mutex>& lock) {
    Block b = std::move(Queue.front());
    Queue.pop_front();
    Busy = true;
    lock.unlock();
    int err = 0;
    // Cut where the file's offset is a multiple of a page: a block cut
    // short by a crash between two writes still ends on every boundary of
    // that kind the caller keeps (a rebuild keeps 512-byte ones). Cut at
    // most a piece on from where it starts, so that no write is a sliver
    // (blocks at 4 KB past each 2 MB once went as 1 MB - 4 KB, 1 MB and
    // 4 KB: the journal of 1.26 GB took 1.3-2.3 s instead of 0.7-1.2 s).
    for (std::size_t done = 0; done < b.Size && err == 0;) {
      const int64_t at = b.Pos + static_cast<int64_t>(done);
      std::size_t n = b.Size - done;
      if (n > kWriterPiece)
        n = static_cast<std::size_t>(
            (at + static_cast<int64_t>(kWriterPiece)) / kWriterCut * kWriterCut - at);
      err = Write_At(Out, at, b.Data + done, n);
      lock.lock();
      ++Pieces;
      // Given up on meanwhile: the file and the caller's bytes may be gone.
      if (Lost) return;
      lock.unlock();
      Changed.notify_all();
      if (err == 0) Start_Writeback(Out, at, static_cast<int64_t>(n));
      done += n;
    }
    lock.lock();
    Busy = false;
    if (!b.Owned.empty()) {
      Held -= b.Owned.capacity();
      b.Owned.clear();
      if (Spares.size() < 1) Spares.push_back(std::move(b.Owned));
    }
    if (err != 0 && Error == 0) {
      Error = err;
      Drop_Queue();
    }
    Changed.notify_all();
  }
  void Drop_Queue() {
    for (const Block& q : Queue) Held -= q.Owned.capacity();
    Queue.clear();
  }
  // The helper: writes what comes until told to stop.
  void Help() {
    std::unique_lock<std::mutex> lock(Mutex);
    Helping = true;
    for (;;) {
      if (Lost) return;
      if (!Queue.empty() && !Busy) {
        Write_One(lock);
        continue;
      }
      if (Stop && Queue.empty() && !Busy) break;
      // Idle while the caller prepares more: nobody waits on this.
      Changed.wait_for(lock, Wait_Bound());
    }
    Helping = false;
  }
  // The helper goes a bound without a write done: nothing more is written.
  void Lose() {
    Lost = true;
    if (Error == 0) Error = ETIMEDOUT;
    Drop_Queue();
  }
};

Writer::Writer(File& file) : state_(std::make_shared<State>(file)) {}

void Writer::Put(Block block) {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.Mutex);
  if (!block.Owned.empty()) {
    while (s.Held >= kWriterHolds && s.Error == 0) {
      if (!s.Helping && !s.Busy && !s.Queue.empty()) {
        s.Write_One(lock);  // no helper started yet: the caller makes room
        continue;
      }
      const bool answered = Wait_With_Progress(
          s.Changed, lock,
          [&s] { return s.Held < kWriterHolds || s.Error != 0 || (!s.Helping && !s.Busy); },
          [&s] { return s.Pieces; });
      if (!answered) {
        s.Lose();
        if (writing_) writing_->Give_Up();
      }
    }
  }
  if (s.Error != 0) return;
  s.Held += block.Owned.capacity();
  s.Queue.push_back(std::move(block));
  if (!writing_) {
    writing_.emplace();
    if (!writing_->Run([helper = state_] { helper->Help(); })) {
      // No helper: written here, now.
      writing_.reset();
      while (!s.Queue.empty()) s.Write_One(lock);
      return;
    }
  }
  lock.unlock();
  s.Changed.notify_all();
}

void Writer::Write(int64_t pos, const void* data, std::size_t n) {
  if (n > 0) Put(Block{pos, static_cast<const char*>(data), n, {}});
}

void Writer::Write(int64_t pos, std::vector<char>&& bytes) {
  if (bytes.empty()) return;
  Block b{pos, nullptr, bytes.size(), std::move(bytes)};
  b.Data = b.Owned.data();
  Put(std::move(b));
}

int Writer::Wait() {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.Mutex);
  while (!s.Lost && !(s.Queue.empty() && !s.Busy)) {
    if (!s.Helping && !s.Busy) {
      s.Write_One(lock);  // the helper has not started: the caller writes
      continue;
    }
    const bool answered = Wait_With_Progress(
        s.Changed, lock, [&s] { return (s.Queue.empty() && !s.Busy) || (!s.Helping && !s.Busy); },
        [&s] { return s.Pieces; });
    if (!answered) s.Lose();
  }
  if (s.Lost) {
    if (writing_) writing_->Give_Up();
    writing_.reset();
    return s.Error;
  }
  s.Stop = true;
  lock.unlock();
  s.Changed.notify_all();
  // Every block is written: a helper slow to go touches nothing of the caller's.
  if (writing_ && !writing_->Wait()) {
    lock.lock();
    s.Lost = true;
    lock.unlock();
  }
  writing_.reset();
  lock.lock();
  s.Stop = false;
  return s.Error;
}

std::vector<char> Writer::Spare() {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  if (state_->Spares.empty()) return {};
  std::vector<char> v = std::move(state_->Spares.back());
  state_->Spares.pop_back();
  return v;
}

int Writer::Failed() {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  return state_->Error;
}

// ---- Locks ----

int Lock(File& file, LockKind kind, int64_t start, int64_t length, std::chrono::milliseconds wait) {
  struct flock fl {};
  fl.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
#ifdef F_OFD_SETLK
  int command = F_OFD_SETLK;
#else
  int command = F_SETLK;
#endif
  if (Fails(Call::Lock)) return errno;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::fcntl(file.Fd(), command, &fl) == 0) return 0;
    int err = errno;
    if (err == EINTR) continue;
#ifdef F_OFD_SETLK
    if (err == EINVAL && command == F_OFD_SETLK) {
      command = F_SETLK;  // a kernel without open file description locks
      continue;
    }
#endif
    // A file system without locks: the checks around every write still hold.
    if (err == ENOLCK) return 0;
    if (err != EAGAIN && err != EACCES) return err;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return EAGAIN;
    // Polled, never blocked in the kernel: a lock wait can always end.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        deadline - now, std::chrono::milliseconds(10)));
  }
}

int Unlock(File& file, int64_t start, int64_t length) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
#ifdef F_OFD_SETLK
  if (::fcntl(file.Fd(), F_OFD_SETLK, &fl) == 0) return 0;
#endif
  return ::fcntl(file.Fd(), F_SETLK, &fl) == 0 ? 0 : errno;
}

// ---- Directory entries ----

int Rename(const std::string& from, const std::string& to) {
  if (Fails(Call::Rename)) return errno;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  Note(DiskOp::Rename, from, 0, {}, to);
  return 0;
}

int Remove(const std::string& path) {
  if (Fails(Call::Remove)) return errno;
  if (::unlink(path.c_str()) != 0) return errno;
  Note(DiskOp::Remove, path);
  return 0;
}

int Sync_Directory(const std::string& dir) {
  if (Fails(Call::Fsync)) return errno;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = ::fsync(fd) == 0 ? 0 : errno;
  // Some file systems cannot sync a directory; the rename is still done.
  if (err == EINVAL || err == ENOTSUP) err = 0;
  ::close(fd);
  if (err == 0) Note(DiskOp::Sync_Dir, dir);
  return err;
}

int Copy_Mode_And_Owner(const std::string& from_path, File& to) {
  struct stat st;
  if (::stat(from_path.c_str(), &st) != 0) return errno;
  struct stat mine;
  if (::fstat(to.Fd(), &mine) != 0) return errno;
  if (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) {
    // Only root may give a file away; the group alone may still be allowed.
    if (::fchown(to.Fd(), st.st_uid, st.st_gid) != 0)
      (void)!::fchown(to.Fd(), static_cast<uid_t>(-1), st.st_gid);
  }
  // After the owner: chown clears the set-id bits.
  if (::fchmod(to.Fd(), st.st_mode & 07777) != 0) return errno;
  return 0;
}

// ---- Fault injection ----

void Inject_Fault(Call call, int nth, int err) {
  std::lock_guard<std::recursive_mutex> lock(g_hooks);
  g_faults[static_cast<std::size_t>(call)] = Fault{nth > 0 ? nth : 0, err, {}};
}

void Before_Call(Call call, int nth, std::function<void()> what) {
  std::lock_guard<std::recursive_mutex> lock(g_hooks);
  g_faults[static_cast<std::size_t>(call)] = Fault{nth > 0 ? nth : 0, 0, std::move(what)};
}

bool Fault_Pending(Call call) {
  std::lock_guard<std::recursive_mutex> lock(g_hooks);
  return g_faults[static_cast<std::size_t>(call)].countdown > 0;
}

void Clear_Faults() {
  std::lock_guard<std::recursive_mutex> lock(g_hooks);
  g_faults.fill(Fault{});
}

void Record_Disk_Ops(std::function<void(const DiskOp&)> record) {
  std::lock_guard<std::recursive_mutex> lock(g_hooks);
  g_record = std::move(record);
  g_paths.clear();
}

}  // namespace platform::dos
