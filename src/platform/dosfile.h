// DOS-style files on a POSIX file system. Names are looked up the way DOS
// saw them: case-insensitively in a directory, an exact match first; new
// files get the upper-case name. Opens are shared; locks are advisory
// (fcntl) and never wait longer than asked. Every call answers 0 or the
// errno of the failure.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/threads.h"

namespace platform::dos {

// ---- Names -------------------------------------------------------------------
// The entry of `dir` whose name equals `name` ignoring ASCII case; an exact
// match wins, otherwise the smallest matching name. Empty when there is none.
std::string Find_Entry(std::string_view name, const std::string& dir = ".");
std::string Upper_Name(std::string_view name);
// dir + "/" + name, without a "./" in front for the current directory.
std::string Join(const std::string& dir, std::string_view name);
// The path with every symbolic link along its last component followed (the
// file a link points to, even a missing one). ELOOP after too many hops.
int Follow_Links(const std::string& path, std::string& target);
std::string Directory_Of(const std::string& path);

// ---- Handles ---------------------------------------------------------------------
// An open file descriptor, closed when it goes.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  ~File() { Close(); }
  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int Fd() const { return fd_; }
  bool Is_Open() const { return fd_ >= 0; }
  int Close();  // 0 or errno; closing a closed handle is 0

 private:
  int fd_ = -1;
};

// ---- Opening -----------------------------------------------------------------------
// What the opens of data files and journals answer for an entry that is not
// a plain file (a named pipe, a device, a socket; for a data file after
// following links; EISDIR for a folder): it is closed again at once, never
// read nor written. Opened without waiting, so a named pipe cannot hold the
// open up.
#ifdef EMEDIUMTYPE
constexpr int kNot_A_Plain_File = EMEDIUMTYPE;
#else
constexpr int kNot_A_Plain_File = ENODEV;
#endif
// "a folder", "a named pipe", "a device", "a socket", "a link" (not followed
// with follow unset), or "" for a plain file or nothing there.
std::string Kind_Of_Entry(const std::string& path, bool follow);
// Opens an existing plain file (found case-insensitively) for reading and
// writing, shared, never creating it. ENOENT when there is no such entry.
int Open_Shared(std::string_view name, File& file);
// The same file for reading only: for one that may be read but not written.
int Open_For_Reading(std::string_view name, File& file);
// Creates the file, or cuts an existing plain one (found case-insensitively)
// to length 0; a new file gets the upper-case name and is made exclusively,
// never through a symbolic link (a dangling link is EEXIST). Left open for
// reading and writing.
int Create(std::string_view name, File& file);
// An existing plain file at exactly `path` for reading and writing, never
// through a symbolic link (ELOOP).
int Open_No_Follow(const std::string& path, File& file);
// The same for reading only.
int Open_No_Follow_For_Reading(const std::string& path, File& file);
// Creates a new file at exactly `path`, failing with EEXIST when any entry is
// already there, and never through a symbolic link.
int Create_Exclusive(const std::string& path, mode_t mode, File& file);

// ---- Reading and writing ---------------------------------------------------------------
// Reads up to n bytes at pos; got < n only at the end of the file.
int Read_At(File& file, int64_t pos, void* data, std::size_t n, std::size_t& got);
// Writes all n bytes at pos, or fails.
int Write_At(File& file, int64_t pos, const void* data, std::size_t n);
// All n bytes to a descriptor that has no position of its own to write at
// (standard output, a pipe, a terminal), as many writes as it takes; errno.
int Write_All(int fd, const void* data, std::size_t n);
int Length(File& file, int64_t& length);
// What tells one version of a file from the next: its length and when it
// was last written (another program writing in place changes the latter).
struct Version {
  int64_t Length = 0;
  int64_t Written_Ns = 0;
  bool operator==(const Version&) const = default;
};
int Version_Of(File& file, Version& version);
// Cuts the file to `length` bytes (or extends it with zeros).
int Truncate(File& file, int64_t length);
// Identity of the file behind a handle (device, inode).
struct Identity {
  uint64_t Device = 0, Inode = 0;
  bool operator==(const Identity&) const = default;
};
int Identity_Of(File& file, Identity& id);
int Identity_Of(const std::string& path, Identity& id);  // lstat: a link is itself
int Sync(File& file);
// True when this process may not write a file up to `length` bytes (its
// file-size limit is lower).
bool Beyond_Size_Limit(int64_t length);
// Starts sending that range to the disk without waiting for it, where the
// OS can; a later Sync has less to wait for. A hint: it never fails.
void Start_Writeback(File& file, int64_t pos, int64_t length);
// Writes blocks to a file in the order given, on a helper of the pool,
// starting the disk on each as it goes: the caller goes on meanwhile. A
// block handed in by pointer must stay as it is until Wait returns. After
// the first failure nothing more is written; Wait says which it was.
// Waited for before the file is closed. A helper that goes a whole wait
// bound (platform::Wait_Bound) without finishing a write is given up on:
// ETIMEDOUT, and nothing more is written by it (a write the OS never
// returns from cannot be called back).
class Writer {
 public:
  explicit Writer(File& file);
  ~Writer() { (void)Wait(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  void Write(int64_t pos, const void* data, std::size_t n);
  // Waits while the blocks it holds come to more than a few megabytes.
  void Write(int64_t pos, std::vector<char>&& bytes);
  // A buffer of one written before (cleared, its room kept), or an empty one.
  std::vector<char> Spare();
  // Every block written: 0, or the errno of the first that failed.
  int Wait();
  // The first failure so far (0: none yet).
  int Failed();

 private:
  struct Block {
    int64_t Pos;
    const char* Data;
    std::size_t Size;
    std::vector<char> Owned;
  };
  // Shared with the helper, which may outlive the Writer once given up on.
  struct State;
  void Put(Block block);
  std::shared_ptr<State> state_;
  std::optional<TaskGroup> writing_;
};

// A read-only view of the first `length` bytes of a file, shared with it:
// no copy is made, and what another program writes meanwhile shows
// through. Should the file be cut shorter while it is mapped, the bytes
// past its new end read as zeros (Cut() tells), never as a crash. Drop
// gives back the memory behind a range no longer needed (the file keeps
// its bytes; read again, they come back from it).
class Mapping {
 public:
  Mapping() = default;
  ~Mapping() { Unmap(); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  // 0 or errno. A file of a kind that cannot be mapped is no failure:
  // nothing is mapped (Data() is null) and the caller reads it instead.
  int Map(File& file, int64_t length);
  void Unmap();
  const char* Data() const { return data_; }
  int64_t Length() const { return length_; }
  bool Cut() const;
  void Drop(int64_t pos, int64_t length);

 private:
  const char* data_ = nullptr;
  int64_t length_ = 0;
  int slot_ = -1;  // in the table the SIGBUS handler reads
};

// Records taken from a mapping count as a read for the fault-injection
// seam: 0, or the errno of a read made to fail.
int Mapped_Read();

// ---- Locks ------------------------------------------------------------------------------
// Advisory fcntl locks on a byte range (length 0: to the end of the file
// and beyond). They belong to the open file, not the process (open file
// description locks where the OS has them, which conflict with the classic
// per-process fcntl locks game software takes), so closing another handle
// of the same file never drops them. Taking a lock over one held by this
// handle converts it (shared to exclusive and back). EAGAIN when another
// holder keeps a conflicting lock for longer than `wait`.
enum class LockKind { Shared, Exclusive };
int Lock(File& file, LockKind kind, int64_t start, int64_t length,
         std::chrono::milliseconds wait = {});
int Unlock(File& file, int64_t start = 0, int64_t length = 0);

// ---- Directory entries -------------------------------------------------------------------
int Rename(const std::string& from, const std::string& to);  // atomic, replacing `to`
int Remove(const std::string& path);  // the entry itself, never a link's target
int Sync_Directory(const std::string& dir);
// Permissions and owner of a rebuilt file, taken from the one it replaces
// (ENOENT when there is none). The owner is kept only where the OS allows
// it; that is not a failure.
int Copy_Mode_And_Owner(const std::string& from_path, File& to);

// ---- Fault injection (tests) ----------------------------------------------------------------
enum class Call { Open, Read, Write, Fsync, Rename, Truncate, Remove, Lock };
// The nth call of that kind from now on (1 = the next one) fails with err.
// One fault per kind; a new one replaces the old.
void Inject_Fault(Call call, int nth, int err);
// The nth call of that kind runs `what` first and then goes ahead: another
// program acting at that very moment.
void Before_Call(Call call, int nth, std::function<void()> what);
// True while a fault of that kind is armed and has not fired yet, so a test
// can tell an operation that never reached its nth call.
bool Fault_Pending(Call call);
void Clear_Faults();

// ---- What reaches the disk (tests) -----------------------------------------------------------
// Every change made through this layer, in order, with the flushes between
// them, so a test can rebuild what a disk may hold after a power cut: a
// file's writes are safe only after a Sync of it, a directory's entries
// (creates, removes, renames) only after a Sync_Directory of it.
struct DiskOp {
  enum Kind { Create, Write, Truncate, Sync, Sync_Dir, Remove, Rename } What;
  std::string Path;   // as opened; for Sync_Dir the directory; for Rename the source
  std::string To;     // Rename: the target
  int64_t Pos = 0;    // Write: where; Truncate: the new length
  std::string Bytes;  // Write: what
};
// Starts (or, with an empty function, stops) telling `record` about each change.
void Record_Disk_Ops(std::function<void(const DiskOp&)> record);

}  // namespace platform::dos
