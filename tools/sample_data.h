// Invented sample data for PUZZLES.FIL (126-byte records) and ZILVAR.USR
// (200-byte records), the same bytes for the same seed on every machine.
// Header-only so tests and benchmarks can make their files directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace sample {

// splitmix64: small, and the same everywhere (the standard distributions
// are not).
class Random {
 public:
  // Any seed works, zero included, because Next adds its constant before it mixes.
  explicit Random(uint64_t seed) : state_(seed) {}
  // Steps the state by an odd constant, then returns a mixed copy, so the mixing never feeds back
  // into state_. The unsigned arithmetic wraps modulo 2^64, which the language defines. Each call
  // uses up exactly one step, so an added, removed or reordered call changes all the later data
  // for that seed.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  // Chance(20) holds for draws 0 to 19 out of 0 to 99. It costs one draw whether it comes out true
  // or false.
  bool Chance(uint32_t percent) { return Below(100) < percent; }
  // N is deduced from the array and becomes the modulus of the draw. Adding, removing or moving a
  // list entry therefore changes the output of existing seeds.
  template <std::size_t N>
  std::string_view Pick(const std::string_view (&list)[N]) {
    return list[Below(static_cast<uint32_t>(N))];
  }

 private:
  uint64_t state_;
};

namespace detail {

// The longest entry has 19 characters, one short of the 20 the record allows. Two entries repeat
// others in a different letter case.
inline constexpr std::string_view kTypes[] = {
    "PHRASE",     "PERSON",     "PLACE",        "THING",          "MOVIE TITLE",
    "SONG TITLE", "BOOK TITLE", "FOOD & DRINK", "OCCUPATION",     "FICTIONAL CHARACTER",
    "SLOGAN",     "RHYME TIME", "SAME NAME",    "BEFORE & AFTER", "LANDMARK",
    "EVENT",      "TV SHOW",    "PROPER NAME",  "QUOTATION",      "AROUND THE HOUSE",
    "phrase",     "Place",      "CLASSIC TV",   "ON THE MAP",     "WHAT ARE YOU DOING"};

inline constexpr std::string_view kAdjectives[] = {
    "GOLDEN", "SILENT", "CROOKED", "MIDNIGHT", "RUSTY",  "LUCKY",  "HUNGRY", "FROZEN",
    "NOISY",  "PURPLE", "HIDDEN",  "ANCIENT",  "SLEEPY", "BRAVE",  "TINY",   "ENDLESS",
    "SECOND", "WILD",   "OLD",     "COPPER",   "GENTLE", "BROKEN", "VELVET", "SUNDAY"};
inline constexpr std::string_view kNouns[] = {
    "LANTERN", "HARBOR",    "TYPEWRITER", "ORCHARD", "RAILWAY",    "TEAPOT", "MODEM",     "CASTLE",
    "MEADOW",  "COMPASS",   "ACCORDION",  "DINER",   "LIGHTHOUSE", "KETTLE", "SNOWMAN",   "CANYON",
    "BICYCLE", "SCARECROW", "JUKEBOX",    "GLACIER", "WINDMILL",   "BAKERY", "RIVERBOAT", "TURNIP"};
inline constexpr std::string_view kPlaces[] = {
    "THE NORTH WOODS", "OLD TOWN",    "THE VALLEY",    "MAIN STREET", "THE BIG CITY",
    "THE FARM",        "THE SEASIDE", "THE MOUNTAINS", "THE ATTIC",   "THE COUNTY FAIR",
    "THE DESERT",      "THE LIBRARY", "THE BACKYARD",  "THE DOCKS",   "THE OLD MILL"};
inline constexpr std::string_view kVerbs[] = {
    "DANCING", "WHISTLING", "COUNTING", "PAINTING", "BAKING",  "FIXING",   "CHASING", "SINGING",
    "READING", "BUILDING",  "CATCHING", "FOLDING",  "TRADING", "KNITTING", "HIKING",  "JUGGLING"};
inline constexpr std::string_view kFirst[] = {
    "Dave", "Marla", "Otto",  "Priya", "Quinn", "Rosa", "Sam",   "Tilda", "Umar",  "Vera",
    "Walt", "Xenia", "Yusuf", "Zelda", "Arlo",  "Bea",  "Cyrus", "Delia", "Emil",  "Fern",
    "Gus",  "Hana",  "Ivo",   "Juno",  "Kip",   "Lena", "Milo",  "Nadia", "Oskar", "Pim"};
inline constexpr std::string_view kLast[] = {
    "Quint",   "Barrow", "Ellery", "Fairweather", "Gosling", "Halloway", "Ingram",
    "Juniper", "Kettle", "Lark",   "Marchbanks",  "Nettles", "Oakridge", "Pemberton",
    "Quill",   "Rook",   "Stroud", "Thistlewood", "Upton",   "Vane",     "Whitlock"};
inline constexpr std::string_view kHandles[] = {
    "Sysop",     "The Gatekeeper", "ModemMage", "NightOwl",   "Captain Baud", "PixelPete",
    "ZmodemZed", "Doorkeeper",     "AnsiAnnie", "Lord Ratio", "The Wanderer", "CarrierLost"};
// The forms of an unknown author that have collected in real files.
inline constexpr std::string_view kOddAuthors[] = {"",
                                                   " Unknow Author",
                                                   "UNKNOWN AUTHOR",
                                                   "x Unknown Author ",
                                                   "   ",
                                                   " ",
                                                   "  ",
                                                   "    ",
                                                   " Unknown Author",
                                                   "Unknown Author",
                                                   "Unknow Author",
                                                   "UNKNOW AUTHOR",
                                                   "Maybe Unknown Author"};

// Writes a length byte followed by the text, cut to capacity. The field takes up capacity + 1
// bytes, and capacity must stay at or below 255 for the length to fit its byte.
inline void Put_Text(char* field, std::size_t capacity, std::string_view text, Random& rnd) {
  if (text.size() > capacity) text = text.substr(0, capacity);
  field[0] = static_cast<char>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) field[1 + i] = text[i];
  // What lies after the text carries no meaning; now and then it holds what
  // an earlier, longer text left in the buffer.
  if (rnd.Chance(20)) {
    // Fills only the bytes after the text, so a text of full length gets none. When this branch is
    // skipped the tail keeps what the caller's buffer held, which is zeros in both record
    // builders.
    for (std::size_t i = text.size(); i < capacity; ++i)
      field[1 + i] = static_cast<char>('A' + rnd.Below(26));
  }
}

// Two decimal digits with a leading zero: 7 gives "07". n must be below 100, since 100 would give
// ":0".
inline std::string Two(uint32_t n) {
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

// Every draw from rnd is a statement of its own: the operands of + are
// evaluated in an order the compiler picks, and g++ and clang pick
// differently.
inline std::string Date(Random& rnd) {
  const uint32_t month = 1 + rnd.Below(12);
  // Stopping at 28 keeps the day valid in every month, February included.
  const uint32_t day = 1 + rnd.Below(28);
  // Runs from 91 through 99 and on to 00 through 03: a draw of 9 gives 100, which becomes 00.
  const uint32_t year = (91 + rnd.Below(13)) % 100;
  return Two(month) + "-" + Two(day) + "-" + Two(year);
}
inline std::string Time(Random& rnd) {
  const uint32_t hour = rnd.Below(24);
  const uint32_t minute = rnd.Below(60);
  const uint32_t second = rnd.Below(60);
  return Two(hour) + ":" + Two(minute) + ":" + Two(second);
}

template <std::size_t N>
std::string Word(Random& rnd, const std::string_view (&list)[N]) {
  return std::string(rnd.Pick(list));
}

// Picks one of six sentence patterns and fills it from the word lists. The result may be longer
// than its field, and Put_Text does the cutting.
inline std::string Phrase(Random& rnd) {
  std::string s;
  switch (rnd.Below(6)) {
    case 0: {
      const std::string adjective = Word(rnd, kAdjectives);
      const std::string noun = Word(rnd, kNouns);
      s = "THE " + adjective + " " + noun;
      break;
    }
    case 1: {
      const std::string verb = Word(rnd, kVerbs);
      const std::string place = Word(rnd, kPlaces);
      s = verb + " IN " + place;
      break;
    }
    case 2: {
      const std::string noun = Word(rnd, kNouns);
      const std::string place = Word(rnd, kPlaces);
      s = "A " + noun + " FOR " + place;
      break;
    }
    case 3: {
      const std::string adjective1 = Word(rnd, kAdjectives);
      const std::string noun1 = Word(rnd, kNouns);
      const std::string adjective2 = Word(rnd, kAdjectives);
      const std::string noun2 = Word(rnd, kNouns);
      s = adjective1 + " " + noun1 + " AND " + adjective2 + " " + noun2;
      break;
    }
    // A person's name, the one pattern in mixed case.
    case 4: {
      const std::string first = Word(rnd, kFirst);
      const std::string last = Word(rnd, kLast);
      s = first + " " + last;
      break;
    }
    // Reached for a draw of 5. This pattern can overrun the 50-character field: WHISTLING,
    // TYPEWRITER, THE COUNTY FAIR and MIDNIGHT make 63 characters, and the stored text then ends
    // in "ON A M".
    default: {
      const std::string verb = Word(rnd, kVerbs);
      const std::string noun = Word(rnd, kNouns);
      const std::string place = Word(rnd, kPlaces);
      const std::string adjective = Word(rnd, kAdjectives);
      s = verb + " THE " + noun + " AT " + place + " ON A " + adjective + " NIGHT";
    }
  }
  if (rnd.Chance(3)) s = std::string(50, 'Z');  // a text filling its field
  return s;
}

// Odd forms return at once, so the later steps never alter them. That also keeps the empty entry
// away from the a[0] access below, which needs at least one character.
inline std::string Author(Random& rnd) {
  if (rnd.Chance(12)) return std::string(rnd.Pick(kOddAuthors));
  std::string a;
  if (rnd.Chance(25))
    a = std::string(rnd.Pick(kHandles));
  else {
    const std::string first = Word(rnd, kFirst);
    const std::string last = Word(rnd, kLast);
    a = first + " " + last;
  }
  // Setting bit 0x20 turns an ASCII capital into its small letter: 'D' (0x44) becomes 'd' (0x64).
  // Every name and handle in the lists starts with a capital.
  if (rnd.Chance(8)) a[0] = static_cast<char>(a[0] | 0x20);  // typed in lower case
  // Exactly the capacity of the author field, which no listed name or handle reaches.
  if (rnd.Chance(2)) a = std::string(35, 'W');
  return a;
}

}  // namespace detail

// Five text fields, each one byte longer than its capacity: 21 + 51 + 36 + 9 + 9 = 126.
inline constexpr std::size_t kPuzzleSize = 126;
inline constexpr std::size_t kUserSize = 200;

// The bytes of a PUZZLES.FIL of `count` records.
inline std::string Puzzle_Bytes(std::size_t count, uint64_t seed) {
  using namespace detail;
  // Odd here and even in User_Bytes, so the two files never start from the same state, whatever
  // their seeds.
  Random rnd(seed * 2 + 1);
  // The zero fill matters: it is what remains behind short texts when Put_Text adds no leftovers.
  std::string out(count * kPuzzleSize, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    char* r = out.data() + i * kPuzzleSize;
    std::string type(rnd.Pick(kTypes));
    if (rnd.Chance(2)) type = std::string(20, 'T');
    Put_Text(r + 0, 20, type, rnd);
    Put_Text(r + 21, 50, Phrase(rnd), rnd);
    Put_Text(r + 72, 35, Author(rnd), rnd);
    Put_Text(r + 108, 8, Date(rnd), rnd);
    Put_Text(r + 117, 8, Time(rnd), rnd);
  }
  return out;
}

// The bytes of a ZILVAR.USR of `count` records.
inline std::string User_Bytes(std::size_t count, uint64_t seed) {
  using namespace detail;
  Random rnd(seed * 2 + 2);
  std::string out(count * kUserSize, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    char* r = out.data() + i * kUserSize;
    const std::string first = Word(rnd, kFirst);
    const std::string last = Word(rnd, kLast);
    std::string name = first + " " + last;
    // The first and last names are already drawn by now, so a handle replaces them without saving
    // those draws.
    if (rnd.Chance(10)) name = std::string(rnd.Pick(kHandles));
    if (rnd.Chance(5)) name[0] = static_cast<char>(name[0] | 0x20);
    if (rnd.Chance(2)) name = std::string(35, 'N');
    Put_Text(r + 0, 35, name, rnd);
    // The fixed high score skips the second draw, so the number of draws differs between records.
    uint32_t score = rnd.Chance(5) ? 999999999u : rnd.Below(250000);
    // Stored low byte first by shifting, so the host's byte order has no effect: 999999999
    // (0x3B9AC9FF) becomes FF C9 9A 3B.
    for (int b = 0; b < 4; ++b) r[36 + b] = static_cast<char>((score >> (8 * b)) & 0xFF);
    Put_Text(r + 40, 8, Date(rnd), rnd);
    Put_Text(r + 49, 8, Time(rnd), rnd);
    // The game's own bytes: counters, the last puzzles seen, flags.
    uint16_t played = static_cast<uint16_t>(rnd.Below(2000));
    // The + 1 lets solved equal played but never exceed it. With played at zero no draw is made.
    uint16_t solved = static_cast<uint16_t>(played ? rnd.Below(played + 1u) : 0);
    r[58] = static_cast<char>(played & 0xFF);
    r[59] = static_cast<char>(played >> 8);
    r[60] = static_cast<char>(solved & 0xFF);
    r[61] = static_cast<char>(solved >> 8);
    for (int k = 62; k < 190; ++k) r[k] = static_cast<char>(rnd.Below(256));
    // Mostly zeros: about 30 in 100 bytes get a draw of 0 to 3, and a quarter of those are zero
    // too.
    for (int k = 190; k < 200; ++k) r[k] = static_cast<char>(rnd.Chance(30) ? rnd.Below(4) : 0);
  }
  return out;
}

// Writes bytes to path; false when that fails.
inline bool Write_File(const std::string& path, std::string_view bytes) {
  // Binary mode keeps a 0x0A byte from growing into two on Windows, which would shift every later
  // record. An existing file is emptied first.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands on the left of && so that it runs even after a short write; the other way round
  // the handle would leak. Its result counts because buffered bytes may reach the disk only here.
  // A failure can leave a partial file behind.
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

}  // namespace sample
