// Journals made by a real rebuild and then changed by hand, for the tests
// of what an open does with whatever it finds at a journal's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/journal.h"
#include "common/record_file.h"
#include "platform/dosfile.h"

namespace journal_test {

// The journal's layout: its mark, its old bytes from kOldAt, its plan (five
// words, three a run, a hash a piece, padding), then the trailer: the
// plan's checksum, where the plan starts, the end mark.
constexpr std::size_t kOldAt = 4096;
constexpr std::size_t kTrailer = 24;
constexpr std::size_t kHead = 40;

inline std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline uint64_t Word(const std::string& b, std::size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i)
    v |= uint64_t{static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)])} << (8 * i);
  return v;
}

inline void Put(std::string& b, std::size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::size_t Plan_At(const std::string& j) {
  return static_cast<std::size_t>(Word(j, j.size() - 16));
}

// The checksum made again after the plan was changed: a journal that holds
// together, only not for the file it is found beside.
inline void Reseal(std::string& j) {
  const uint64_t at = Plan_At(j);
  Hasher h;
  h.Add("KRVJNL03", 8);
  h.Add(j.data() + at, j.size() - kTrailer - at);
  h.Add(&at, sizeof at);
  Put(j, j.size() - kTrailer, h.Value());
}

// What a rebuild cut short at its very end leaves: the data file written
// through, and its journal as it was just before it went.
struct Interrupted {
  std::string Before, After, Journal;
};

inline Interrupted Interrupt(const RecordFileNames& names, const std::string& before,
                             const std::function<void()>& rebuild) {
  namespace dos = platform::dos;
  Interrupted r;
  r.Before = before;
  const std::string data(names.Data), journal(names.Journal);
  Write(data, before);
  // The commit renames the journal to the undo record.
  dos::Before_Call(dos::Call::Rename, 1, [&] { r.Journal = Read(journal); });
  rebuild();
  dos::Clear_Faults();
  r.After = Read(data);
  return r;
}

// An open as every pick makes it, the prompts kept instead of shown.
struct Opened {
  FileError Error;
  std::vector<JournalMessage> Told;
  int Asked = 0;
};

inline Opened Open_File(const RecordFileNames& names, std::size_t record_size,
                        bool answer = false) {
  Opened o;
  const JournalPrompts saved = Journal_Prompts();
  Set_Journal_Prompts({[&](const JournalMessage& m) { o.Told.push_back(m); },
                       [&](const JournalMessage&) {
                         ++o.Asked;
                         return answer;
                       }});
  RecordFileBase f(names, record_size);
  o.Error = f.Open();
  (void)f.Close();
  Set_Journal_Prompts(saved);
  return o;
}

}  // namespace journal_test
