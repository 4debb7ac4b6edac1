// export and import: the forms written, the round trip on damaged and
// full-capacity records, and every wrong input refused with nothing written.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "../../tools/sample_data.h"
#include "run.h"
#include "support/players.h"
#include "support/puzzles.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing_support::Puzzle;
using testing_support::User;

using TransferTest = cli_test::CommandFolderTest;

// What a record's fields say, whatever lies after each text: the round
// trip keeps these.
std::vector<std::string> Puzzle_Fields(const std::string& bytes) {
  std::vector<std::string> f;
  // A puzzle record is 126 bytes. Each pair is the offset of a text's length byte and the text's
  // capacity, so the next field starts at offset + 1 + capacity: 0 + 1 + 20 = 21, 21 + 1 + 50 =
  // 72, and so on to 117 + 1 + 8 = 126. The division drops a record cut short at the end.
  for (std::size_t n = 0; n < bytes.size() / 126; ++n)
    for (auto [at, cap] : {std::pair{0, 20}, {21, 50}, {72, 35}, {108, 8}, {117, 8}})
      f.push_back(testing_support::Field(bytes, n, at, cap));
  return f;
}
std::vector<std::string> User_Fields(const std::string& bytes) {
  std::vector<std::string> f;
  // A player record is 200 bytes: the date's length byte is at 40 and the time's at 49, each with
  // 8 characters after it, which leaves bytes 58 to 199 for the game data.
  for (std::size_t n = 0; n < bytes.size() / 200; ++n) {
    f.push_back(testing_support::Name_Of(bytes, n));
    f.push_back(std::to_string(testing_support::Score_Of(bytes, n)));
    f.push_back(testing_support::User_Text(bytes, n, 40, 8));
    f.push_back(testing_support::User_Text(bytes, n, 49, 8));
    f.push_back(testing_support::Game_Bytes_Of(bytes, n));
  }
  return f;
}

// Every one of the 256 codes in some text, fields at capacity, a length
// byte past it, the extreme scores, and game bytes of every value.
std::string Odd_Players() {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string b;
  // Steps of 35, the name's capacity, spread the 256 codes over eight names: seven full ones and a
  // last one of 11 characters, from 245 on.
  for (std::size_t at = 0; at < 256; at += 35) b += User(all.substr(at, 35), -2147483648, "??", "");
  b += User("Esc\x1b CR\r LF\n \"q\", x", 2147483647, "12-31-99", "23:59:59", 200);
  // Spaces at both ends must come back too, so neither the export nor the import may trim a name.
  b += User(" lead and trail ", 0, "", "", 0);
  std::string over = User(std::string(35, 'M'), 7);
  // Byte 0 is the name's length byte. Were 250 taken at its word, the exported name would be
  // longer than the 35 characters that import accepts.
  over[0] = static_cast<char>(250);
  return b + over;
}

std::string Odd_Puzzles() {
  using namespace std::string_literals;
  std::string b = sample::Puzzle_Bytes(50, 11);
  b += Puzzle(std::string(20, 'T'), std::string(50, 'X'), std::string(35, 'A'), "88888888",
              "\xff\x01\x7f");
  b += Puzzle("", "", "", "", "");
  // The comma, quote and line break make the CSV form quote this type. The s suffix keeps all
  // three characters of the text; as a plain C string it would end at the first zero byte.
  b += Puzzle(",\"\r\n", "\0 \0"s, "x", "??", "");
  std::string over = Puzzle("PHRASE", std::string(50, 'Z'), "B");
  // Byte 21 is the text's length byte, here far past its capacity of 50.
  over[21] = static_cast<char>(255);
  return b + over;
}

struct Trip {
  const char* Kind;
  const char* Format;
};

// Takes the temporary folder and the Run, Put and Get helpers from one base, and the kind and form
// under test from the other.
class RoundTripTest : public TransferTest, public ::testing::WithParamInterface<Trip> {};

TEST_P(RoundTripTest, ExportThenImportReplaceGivesBackEveryField) {
  const Trip& t = GetParam();
  bool players = std::string(t.Kind) == "players";
  std::string data_name = players ? "ZILVAR.USR" : "PUZZLES.FIL";
  std::string original = players ? Odd_Players() : Odd_Puzzles();
  auto fields = [&](const std::string& b) { return players ? User_Fields(b) : Puzzle_Fields(b); };
  // A record cut short at the end stays where it is.
  Put(data_name, original + "tail");
  // The file x is written in the test's folder, where the program is started, and is read again by
  // the imports below.
  cli_test::Ran out = Run({"export", t.Kind, "--format", t.Format, "-o", "x"});
  ASSERT_EQ(out.Status, 0) << out.Err;
  EXPECT_THAT(out.Err, HasSubstr("cut short (4 bytes)"));
  // One unrelated record takes the place of the data, so the comparison below can pass only if the
  // import really brought the records back. The four stray bytes go with it, which is why the size
  // expected is that of the original without them.
  Put(data_name, players ? User("Someone", 1) : Puzzle("A", "B", "C"));
  cli_test::Ran in = Run({"import", t.Kind, "x", "--format", t.Format, "--replace"});
  ASSERT_EQ(in.Status, 0) << in.Err;
  std::string back = Get(data_name);
  EXPECT_EQ(back.size(), original.size());
  // Fields are compared rather than raw bytes, because what lies in a record after the end of a
  // text need not survive the trip.
  EXPECT_EQ(fields(back), fields(original));
  // Exported again, the text is the same.
  cli_test::Ran again = Run({"export", t.Kind, "--format", t.Format});
  // Without -o the export goes to standard output, so this also checks that both destinations get
  // the same text.
  EXPECT_EQ(again.Out, Get("x"));
  // Appended, the records come after those there.
  in = Run({"import", t.Kind, "x", "--format", t.Format, "--append"});
  ASSERT_EQ(in.Status, 0) << in.Err;
  std::string twice = Get(data_name);
  // The file already holds the imported records, so appending the same export must give the whole
  // list of fields twice over, in order.
  std::vector<std::string> want = fields(back);
  std::vector<std::string> more = fields(back);
  want.insert(want.end(), more.begin(), more.end());
  EXPECT_EQ(fields(twice), want);
}

INSTANTIATE_TEST_SUITE_P(Forms, RoundTripTest,
                         ::testing::Values(Trip{"players", "csv"}, Trip{"players", "json"},
                                           Trip{"puzzles", "csv"}, Trip{"puzzles", "json"}),
                         [](const auto& info) {
                           // Gives test names such as players_csv; googletest needs each name in
                           // the suite to be unique.
                           return std::string(info.param.Kind) + "_" + info.param.Format;
                         });

TEST_F(TransferTest, ExportWritesUtf8CsvAndJson) {
  // In CP437, byte 0x94 is ö and byte 1 is the smiling face, so both must leave as UTF-8. The
  // comma and the quotes force a quoted CSV field with its inner quotes doubled.
  std::string u = User("Zo\x94 \x01, \"Q\"", -5, "??", "12:00:00", 0);
  Put("ZILVAR.USR", u);
  cli_test::Ran r = Run({"export", "players"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::string game;
  // The game bytes expected hold their own offset in the record, written as two lowercase digits:
  // 58 gives 3a and the last, 199, gives c7. That makes 142 bytes, or 284 digits.
  for (int k = 58; k < 200; ++k) {
    const char* hex = "0123456789abcdef";
    game += hex[(k & 0xFF) >> 4];
    game += hex[k & 15];
  }
  EXPECT_EQ(
      r.Out,
      "name,score,date,time,game_data\r\n\"Zo\xc3\xb6 \xe2\x98\xba, \"\"Q\"\"\",-5,??,12:00:00," +
          game + "\r\n");
  r = Run({"export", "players", "--format", "json"});
  auto j = nlohmann::json::parse(r.Out);
  ASSERT_TRUE(j.is_array());
  // The same name in JSON has single quotes once parsed: doubling them belongs to CSV alone.
  EXPECT_EQ(j[0]["name"], "Zo\xc3\xb6 \xe2\x98\xba, \"Q\"");
  EXPECT_EQ(j[0]["score"], -5);
  EXPECT_EQ(j[0]["game_data"], game);
  // A data file with no records still exports as a complete document: an empty array, or the
  // header row alone.
  Put("PUZZLES.FIL", "");
  EXPECT_EQ(Run({"export", "puzzles", "--format", "json"}).Out, "[]\n");
  EXPECT_EQ(Run({"export", "puzzles"}).Out, "type,text,author,date,time\r\n");
}

// Name only labels a failed check. Message is a part of the error text to look for, so a case can
// leave out the wording around it.
struct WrongInput {
  const char* Name;
  const char* Kind;
  const char* File;  // .json is read as JSON
  std::string Text;
  const char* Message;
};

const std::string kPlayerHeader = "name,score,date,time,game_data\r\n";
// Game data of the right length, two digits for each of 142 bytes, so that a row using it is wrong
// only in the field its case is about.
const std::string kGame(284, '0');

// Wrong inputs: each refused with the line (or record) and field, the data
// file unchanged.
TEST_F(TransferTest, ImportChecksEveryRowFirstAndWritesNothingWhenOneIsWrong) {
  const std::vector<WrongInput> cases = {
      {"BadQuote", "players", "in.csv",
       kPlayerHeader + "Anne,1,,," + kGame + "\r\n\"Bo\"b,2,,," + kGame + "\r\n",
       "in.csv: line 3: a quote out of place"},
      {"QuoteInsideField", "players", "in.csv", kPlayerHeader + "Bo\"b,2,,," + kGame + "\r\n",
       "in.csv: line 2: a quote out of place"},
      {"UnendedQuote", "players", "in.csv", kPlayerHeader + "\"Bob,2,,," + kGame + "\r\n",
       "in.csv: line 2: a quoted field that never ends"},
      {"Overlong", "players", "in.csv",
       kPlayerHeader + "Anne,1,,," + kGame + "\r\n" + std::string(36, 'N') + ",2,,," + kGame +
           "\r\n",
       "in.csv: line 3, field name: 36 characters; the field holds 35"},
      {"OverlongDate", "puzzles", "in.csv", "type,text,author,date,time\r\nA,B,C,123456789,\r\n",
       "in.csv: line 2, field date: 9 characters; the field holds 8"},
      {"NotCp437", "puzzles", "in.csv", "type,text,author,date,time\r\nA,\xe4\xb8\xad,C,,\r\n",
       "in.csv: line 2, field text: the character U+4E2D has no CP437 code"},
      {"NotUtf8", "puzzles", "in.csv", "type,text,author,date,time\r\nA,\xff,C,,\r\n",
       "in.csv: line 2, field text: not UTF-8 text"},
      {"ScoreTooBig", "players", "in.csv", kPlayerHeader + "Anne,2147483648,,," + kGame + "\r\n",
       "in.csv: line 2, field score: a record holds -2147483648 to 2147483647"},
      {"ScoreNotANumber", "players", "in.csv", kPlayerHeader + "Anne,12x,,," + kGame + "\r\n",
       "in.csv: line 2, field score: \"12x\" is not a whole number"},
      // The input's text in a message: its controls as their glyphs.
      {"ScoreWithEscapes", "players", "in.csv",
       kPlayerHeader + "Anne,\x1b]0;x\x07,,," + kGame + "\r\n",
       "in.csv: line 2, field score: \"\u2190]0;x\u2022\" is not a whole number"},
      {"GameBytesShort", "players", "in.csv", kPlayerHeader + "Anne,1,,,00ff\r\n",
       "in.csv: line 2, field game_data: 4 hexadecimal digits"},
      {"GameBytesNotHex", "players", "in.csv",
       kPlayerHeader + "Anne,1,,," + std::string(283, '0') + "g\r\n",
       "field game_data: holds a character that is not a hexadecimal digit"},
      {"FieldCount", "players", "in.csv", kPlayerHeader + "Anne,1\r\n",
       "in.csv: line 2: 2 fields; a player has 5"},
      {"Header", "players", "in.csv", "name,score\r\n",
       "line 1: the header row must be name,score,date,time,game_data"},
      {"Empty", "players", "in.csv", "", "line 1: no header row"},
      {"JsonNotArray", "players", "in.json", "{\"name\":\"A\"}",
       "in.json: the file must hold an array of objects"},
      {"JsonNotObjects", "players", "in.json", "[1]",
       "in.json: record 1: the file must hold an array of objects"},
      {"JsonNested", "puzzles", "in.json", "[{\"type\":[\"A\"]}]",
       "in.json: record 1: the file must hold"},
      {"JsonMissingField", "puzzles", "in.json",
       "[{\"type\":\"A\",\"text\":\"B\",\"author\":\"C\",\"date\":\"\"}]",
       "in.json: record 1, field time: missing"},
      {"JsonUnknownField", "puzzles", "in.json",
       "[{\"type\":\"A\",\"text\":\"B\",\"author\":\"C\",\"date\":\"\",\"time\":\"\",\"colour\":1}"
       "]",
       "in.json: record 1, field colour: no such field"},
      {"JsonFieldWithEscapes", "puzzles", "in.json",
       "[{\"type\":\"A\",\"text\":\"B\",\"author\":\"C\",\"date\":\"\",\"time\":\"\","
       "\"\\u001b[2J\":1}]",
       "in.json: record 1, field \u2190[2J: no such field"},
      {"JsonScoreText", "players", "in.json",
       "[{\"name\":\"A\",\"score\":\"1\",\"date\":\"\",\"time\":\"\",\"game_data\":\"" + kGame +
           "\"}]",
       "in.json: record 1, field score: must be a whole number"},
      {"JsonScoreFraction", "players", "in.json",
       "[{\"name\":\"A\",\"score\":1.5,\"date\":\"\",\"time\":\"\",\"game_data\":\"" + kGame +
           "\"}]",
       "in.json: record 1, field score: must be a whole number"},
      {"JsonSyntax", "players", "in.json", "[\n{\"name\":\"A\",\n\"score\":}\n]",
       "in.json: line 3: "},
      // Which of the two was meant is not guessed.
      {"JsonKeyTwice", "puzzles", "in.json",
       "[\n{\"type\":\"A\",\n\"text\":\"B\",\n\"author\":\"C\",\n\"date\":\"\",\n\"time\":\"\",\n"
       "\"text\":\"again\"}\n]",
       "in.json: line 7: key \"text\" given twice"},
      // A byte-order mark is taken only at the very start.
      {"ByteOrderMarkLaterOn", "puzzles", "in.csv",
       "type,text,author,date,time\r\n\xef\xbb\xbf"
       "A,B,C,,\r\n",
       "in.csv: line 2, field type: the character U+FEFF has no CP437 code"},
  };
  Put("ZILVAR.USR", User("Keep", 1));
  Put("PUZZLES.FIL", Puzzle("Keep", "Me", "As I am"));
  for (const WrongInput& w : cases) {
    Put(w.File, w.Text);
    auto before = cli_test::Folder_Bytes(dir_);
    for (const char* how : {"--append", "--replace"}) {
      cli_test::Ran r = Run({"import", w.Kind, w.File, how});
      EXPECT_EQ(r.Status, 3) << w.Name;
      EXPECT_EQ(r.Out, "") << w.Name;
      EXPECT_THAT(r.Err, HasSubstr(w.Message)) << w.Name;
      EXPECT_THAT(r.Err, ::testing::StartsWith("krovnest: in.")) << w.Name;
      EXPECT_THAT(r.Err, HasSubstr("nothing was imported")) << w.Name;
      EXPECT_EQ(r.Err.find('\x1b'), std::string::npos) << w.Name;
      EXPECT_EQ(cli_test::Folder_Bytes(dir_), before) << w.Name;
    }
    fs::remove(dir_ / w.File);
  }
}

TEST_F(TransferTest, ImportReportsEveryWrongRowUpToALimit) {
  std::string text = kPlayerHeader;
  for (int i = 0; i < 30; ++i) text += std::string(40, 'N') + ",1,,," + kGame + "\r\n";
  Put("in.csv", text);
  Put("ZILVAR.USR", "");
  cli_test::Ran r = Run({"import", "players", "in.csv", "--append"});
  EXPECT_EQ(r.Status, 3);
  EXPECT_THAT(r.Err, HasSubstr("line 2, field name"));
  EXPECT_THAT(r.Err, HasSubstr("line 21, field name"));
  EXPECT_THAT(r.Err, ::testing::Not(HasSubstr("line 22,")));
  EXPECT_THAT(r.Err, HasSubstr("and 10 more like these"));
  EXPECT_EQ(Get("ZILVAR.USR"), "");
}

TEST_F(TransferTest, QuotedLineBreaksAndStandardInput) {
  // A quoted field may hold a comma and a line break; rows end in CRLF or LF.
  Put("PUZZLES.FIL", "");
  std::string csv = "type,text,author,date,time\n\"A,\nB\",x,y,,\nC,D,E,,\n";
  cli_test::Ran r = cli_test::Run_Krovnest(dir_, {"import", "puzzles", "-", "--append"}, {}, csv);
  // A line break has no CP437 code: the screen shows code 10 as its glyph.
  EXPECT_EQ(r.Status, 3);
  EXPECT_THAT(r.Err, HasSubstr("standard input: line 2, field type: the character U+000A"));
  csv = "type,text,author,date,time\n\"A,\xe2\x97\x99\",x,y,,\nC,D,E,,\n";
  r = cli_test::Run_Krovnest(dir_, {"import", "puzzles", "-", "--append"}, {}, csv);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Puzzle_Fields(Get("PUZZLES.FIL")),
            (std::vector<std::string>{"A,\n", "x", "y", "", "", "C", "D", "E", "", ""}));
}

// CSV and JSON as spreadsheets save them: a UTF-8 byte-order mark first,
// from a file and from standard input, small and in many pieces (the rows
// far in still named by their own lines).
TEST_F(TransferTest, AByteOrderMarkAtTheStartIsAccepted) {
  const std::string bom = "\xef\xbb\xbf";
  constexpr int kRows = 60000;  // about 3 MB: many pieces
  auto csv = [](int rows, int wrong) {
    std::string t = "type,text,author,date,time\r\n";
    for (int i = 0; i < rows; ++i)
      t += "T" + std::to_string(i) + (i == wrong ? "," + std::string(51, 'L') : ",\"a, b\"") +
           ",By,,\r\n";
    return t;
  };
  auto json = [](int rows, int wrong) {
    std::string t = "[";
    for (int i = 0; i < rows; ++i)
      t += std::string(i ? ",\n" : "\n") + "{\"type\":\"T" + std::to_string(i) + "\",\"text\":\"" +
           (i == wrong ? std::string(51, 'L') : "a, {b}") +
           "\",\"author\":\"By\",\"date\":\"\",\"time\":\"\"}";
    return t + "\n]\n";
  };
  struct Case {
    const char* Name;
    const char* File;
    std::string Text;
    int Rows;
  };
  const std::vector<Case> cases = {
      {"CsvSmall", "in.csv", csv(2, -1), 2},
      {"JsonSmall", "in.json", json(2, -1), 2},
      {"CsvInPieces", "in.csv", csv(kRows, -1), kRows},
      {"JsonInPieces", "in.json", json(kRows, -1), kRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (bool from_stdin : {false, true}) {
      Put("PUZZLES.FIL", Puzzle("Old", "One", "X"));
      Put(c.File, bom + c.Text);
      cli_test::Ran r =
          from_stdin ? cli_test::Run_Krovnest(dir_,
                                              {"import", "puzzles", "-", "--replace", "--format",
                                               c.File == std::string("in.csv") ? "csv" : "json"},
                                              {}, bom + c.Text)
                     : Run({"import", "puzzles", c.File, "--replace"});
      ASSERT_EQ(r.Status, 0) << r.Err;
      const std::string back = Get("PUZZLES.FIL");
      ASSERT_EQ(back.size(), 126u * static_cast<std::size_t>(c.Rows));
      const auto f = Puzzle_Fields(back);
      EXPECT_EQ(f[0], "T0");
      EXPECT_EQ(f[5 * (c.Rows - 1)], "T" + std::to_string(c.Rows - 1));
    }
  }
  // A wrong row far in: the same line or record as without the mark.
  Put("in.csv", bom + csv(kRows, 50000));
  EXPECT_THAT(Run({"import", "puzzles", "in.csv", "--append"}).Err,
              HasSubstr("in.csv: line 50002, field text: 51 characters"));
  Put("in.json", bom + json(kRows, 50000));
  EXPECT_THAT(Run({"import", "puzzles", "in.json", "--append"}).Err,
              HasSubstr("in.json: record 50001, field text: 51 characters"));
}

// Inputs of several megabytes are read in pieces, split between rows, and
// their records wait in a scratch file for the rebuild: odd records
// (quotes, commas, line breaks, every code) all through the file land on
// both sides of every split.
TEST_P(RoundTripTest, AnInputOfManyPiecesComesBackExactly) {
  const Trip& t = GetParam();
  bool players = std::string(t.Kind) == "players";
  std::string data_name = players ? "ZILVAR.USR" : "PUZZLES.FIL";
  const std::string odd = players ? Odd_Players() : Odd_Puzzles();
  const std::string plain = players ? sample::User_Bytes(40, 5) : sample::Puzzle_Bytes(40, 5);
  std::string original;
  while (original.size() < (players ? 6u : 4u) << 20) original += odd + plain;
  Put(data_name, original);
  cli_test::Ran out = Run({"export", t.Kind, "--format", t.Format, "-o", "x"});
  ASSERT_EQ(out.Status, 0) << out.Err;
  ASSERT_GT(Get("x").size(), 2u << 20);
  auto fields = [&](const std::string& b) { return players ? User_Fields(b) : Puzzle_Fields(b); };
  for (bool from_stdin : {false, true}) {
    Put(data_name, players ? User("Someone", 1) : Puzzle("A", "B", "C"));
    cli_test::Ran in =
        from_stdin
            ? cli_test::Run_Krovnest(
                  dir_, {"import", t.Kind, "-", "--format", t.Format, "--replace"}, {}, Get("x"))
            : Run({"import", t.Kind, "x", "--format", t.Format, "--replace"});
    ASSERT_EQ(in.Status, 0) << in.Err;
    std::string back = Get(data_name);
    EXPECT_EQ(back.size(), original.size());
    EXPECT_TRUE(fields(back) == fields(original)) << "from standard input: " << from_stdin;
    EXPECT_EQ(Run({"export", t.Kind, "--format", t.Format}).Out, Get("x"));
    // Nothing is left beside the data file but the import's undo record.
    auto left = cli_test::Folder_Bytes(dir_);
    left.erase(players ? "ZILVAR.UND" : "PUZZLES.UND");
    EXPECT_EQ(left.size(), 2u);
  }
}

// Wrong rows far into an input of many pieces: named by the same line or
// record as when the input was read in one go, in order, none past a
// malformed row.
TEST_F(TransferTest, WrongRowsFarInAreNamedByTheirLine) {
  constexpr int kRows = 60000;  // about 3.6 MB
  auto csv = [&](const std::map<int, std::string>& odd) {
    std::string t = "type,text,author,date,time\r\n";
    for (int i = 0; i < kRows; ++i) {
      auto o = odd.find(i);
      t += o != odd.end() ? o->second
                          : "T" + std::to_string(i) + ",\"a, \"\"quoted\"\" text of " +
                                std::string(20, 'x') + "\",By,,\r\n";
    }
    return t;
  };
  auto json = [&](const std::map<int, std::string>& odd) {
    std::string t = "[";
    for (int i = 0; i < kRows; ++i) {
      auto o = odd.find(i);
      t += i ? ",\n" : "\n";
      t += o != odd.end() ? o->second
                          : "{\"type\":\"T" + std::to_string(i) +
                                "\",\"text\":\"a, \\\"q\\\" [x] {y}\",\"author\":\"B\",\"date\":"
                                "\"\",\"time\":\"\"}";
    }
    return t + "\n]\n";
  };
  const std::string kLong = std::string(51, 'L');
  struct Case {
    const char* Name;
    std::string Text;
    std::vector<std::string> Said, Not_Said;
  };
  std::map<int, std::string> many;
  for (int i = 0; i < 30; ++i) many[1000 + i * 1900] = "T," + kLong + ",B,,\r\n";
  const std::vector<Case> cases = {
      {"CsvFieldFarIn",
       csv({{50000, "T," + kLong + ",B,,\r\n"}}),
       {"in.csv: line 50002, field text: 51 characters"},
       {}},
      {"CsvLineBreakInQuotesShiftsTheLines",
       csv({{20000, "T,\"a\nb\",B,,\r\n"}, {40000, "T," + kLong + ",B,,\r\n"}}),
       {"line 20002, field text: the character U+000A", "line 40003, field text: 51"},
       {}},
      {"CsvQuoteOutOfPlaceEndsTheReading",
       csv({{10000, "T," + kLong + ",B,,\r\n"},
            {30000, "T,a\"b,B,,\r\n"},
            {50000, "T," + kLong + ",B,,\r\n"}}),
       {"line 10002, field text", "line 30002: a quote out of place"},
       {"line 50002"}},
      {"CsvQuoteNeverEnds",
       csv({{kRows - 1, "T,\"ab,B,,\r\n"}}),
       {"line " + std::to_string(kRows + 1) + ": a quoted field that never ends"},
       {}},
      {"CsvManyInOrderUpToTheLimit",
       csv(many),
       {"line 1002, field text", "line 37102, field text", "and 10 more like these"},
       {"line 39002,"}},
      {"JsonFieldFarIn",
       json({{50000, "{\"type\":\"T\",\"text\":\"" + kLong +
                         "\",\"author\":\"B\",\"date\":\"\",\"time\":\"\"}"}}),
       {"in.json: record 50001, field text: 51 characters"},
       {}},
      {"JsonSyntaxFarIn",
       json({{10000, "{\"type\":1,\"text\":\"\",\"author\":\"B\",\"date\":\"\",\"time\":\"\"}"},
             {40000, "{\"type\":\"T\",,}"}}),
       {"in.json: record 10001, field type: must be a text", "in.json: line 40002: "},
       {}},
      {"JsonKeyTwiceFarIn",
       json({{20000,
              "{\"type\":\"T\",\"text\":\"\",\"author\":\"B\",\"date\":\"\",\"time\":"
              "\"\",\n\"type\":\"U\"}"},
             {50000, "{\"type\":\"T\",\"text\":\"" + kLong +
                         "\",\"author\":\"B\",\"date\":\"\",\"time\":\"\"}"}}),
       {"in.json: line 20003: key \"type\" given twice", "in.json: record 50001, field text"},
       {}},
  };
  Put("PUZZLES.FIL", Puzzle("Keep", "Me", "As I am"));
  for (const Case& c : cases) {
    const std::string file = c.Name[0] == 'J' ? "in.json" : "in.csv";
    Put(file, c.Text);
    auto before = cli_test::Folder_Bytes(dir_);
    cli_test::Ran r = Run({"import", "puzzles", file, "--replace"});
    EXPECT_EQ(r.Status, 3) << c.Name;
    for (const std::string& said : c.Said) EXPECT_THAT(r.Err, HasSubstr(said)) << c.Name;
    for (const std::string& no : c.Not_Said)
      EXPECT_THAT(r.Err, ::testing::Not(HasSubstr(no))) << c.Name;
    EXPECT_THAT(r.Err, HasSubstr("nothing was imported")) << c.Name;
    EXPECT_EQ(cli_test::Folder_Bytes(dir_), before) << c.Name;
    fs::remove(dir_ / file);
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KROV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KROV_SANITIZED 1
#endif
#endif

// `import puzzles in.csv --replace` in a child whose address space is held
// to `limit` (its stack to 2 MB, one malloc arena); its messages go to
// `err`. Its exit status.
[[maybe_unused]] int Import_Under_Address_Limit(const fs::path& dir, rlim_t limit,
                                                const fs::path& err) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    int to = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 0), ::dup2(null, 1), ::dup2(to, 2);
    struct rlimit as {
      limit, limit
    };
    struct rlimit stack {
      2u << 20, 2u << 20
    };
    if (::setrlimit(RLIMIT_STACK, &stack) != 0 || ::setrlimit(RLIMIT_AS, &as) != 0) ::_exit(125);
    ::setenv("MALLOC_ARENA_MAX", "1", 1);
    cli_test::Exec_Krovnest(dir, {"import", "puzzles", "in.csv", "--replace"}, {});
  }
  return cli_test::Wait_Child(pid);
}

// An import holds a few pieces of its input at a time, never all of it:
// one of an input well past the address space it is allowed succeeds. A
// sanitizer's shadow memory cannot live under such a limit, and unoptimised
// the import of a few hundred megabytes takes minutes: the test runs in an
// optimised build with tests (-DCMAKE_BUILD_TYPE=Release -DKROVNEST_TESTS=ON).
TEST_F(TransferTest, AnInputFarLargerThanTheMemoryAllowedIsImported) {
#if defined(KROV_SANITIZED)
  GTEST_SKIP() << "a sanitizer cannot run under a low RLIMIT_AS; runs in an optimised build";
#elif !defined(NDEBUG)
  GTEST_SKIP() << "too slow unoptimised; runs in an optimised build";
#else
  // Under qemu-user the limit binds the emulator, not the program.
  if (std::string_view(KROVNEST_EMULATOR) != "")
    GTEST_SKIP() << "an address-space limit under an emulator limits the emulator";
  // The helpers' stacks and the allocator's arenas are address space too:
  // both kept small, so that the limit is about the data.
  constexpr rlim_t kLimit = 128u << 20;
  std::string row = "TYPE," + std::string(48, 'x') + ",AUTHOR,10-24-94,13:15:00\r\n";
  {
    std::ofstream out(dir_ / "in.csv", std::ios::binary);
    out << "type,text,author,date,time\r\n";
    std::string block;
    for (int i = 0; i < 10000; ++i) block += row;
    for (std::size_t done = 0; done < 5 * kLimit / 2; done += block.size()) out << block;
  }
  const auto input_size = fs::file_size(dir_ / "in.csv");
  Put("PUZZLES.FIL", "");
  EXPECT_EQ(Import_Under_Address_Limit(dir_, kLimit, "/dev/null"), 0);
  const std::size_t rows = (input_size - 28) / row.size();
  EXPECT_EQ(fs::file_size(dir_ / "PUZZLES.FIL"), rows * 126);
#endif
}

// Memory that runs out part-way, on the caller's thread or on a helper's,
// ends the import with the house's error, not an abort: nothing imported,
// the file as it was, no journal left. Any build without a sanitizer.
TEST_F(TransferTest, AnImportThatRunsOutOfMemoryChangesNothing) {
#if defined(KROV_SANITIZED)
  GTEST_SKIP() << "a sanitizer cannot run under a low RLIMIT_AS";
#else
  // Under qemu-user the limit binds the emulator, not the program.
  if (std::string_view(KROVNEST_EMULATOR) != "")
    GTEST_SKIP() << "an address-space limit under an emulator limits the emulator";
  const std::string before =
      Puzzle("PHRASE", "KEPT AS IT WAS", "SYSOP", "01-02-94") + Puzzle("THING", "ALSO", "", "");
  Put("PUZZLES.FIL", before);
  {
    std::ofstream out(dir_ / "in.csv", std::ios::binary);
    out << "type,text,author,date,time\r\n";
    const std::string row = "TYPE," + std::string(48, 'x') + ",AUTHOR,10-24-94,13:15:00\r\n";
    for (int i = 0; i < 200000; ++i) out << row;
  }
  // Far too little for a round of pieces on the pool's threads.
  constexpr rlim_t kLimit = 20u << 20;
  EXPECT_EQ(Import_Under_Address_Limit(dir_, kLimit, dir_ / "err.txt"), 3);
  EXPECT_THAT(Get("err.txt"), HasSubstr("Not enough memory"));
  EXPECT_THAT(Get("err.txt"), HasSubstr("PUZZLES.FIL is unchanged"));
  EXPECT_TRUE(Get("PUZZLES.FIL") == before) << "the file changed";
  EXPECT_FALSE(fs::exists(dir_ / "PUZZLES.JNL"));
#endif
}

}  // namespace
