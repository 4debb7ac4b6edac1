// The real binary in tmux on sample puzzles: Print Puzzles and its
// overwrite question, then the puzzle editor pages, adds, jumps, edits and
// deletes, and after each step the file's bytes say exactly that.
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>

#include "../../tools/sample_data.h"
#include "support/e2e.h"
#include "support/expected.h"
#include "support/puzzles.h"

namespace {

using testing_support::Caps_Typed;
using testing_support::Field;
using testing_support::Highlight_From_Start;
using testing_support::kKrovnestBinary;
using testing_support::Make_Sample;
using testing_support::Pane_Text;
using testing_support::Read_Bytes;
using testing_support::TmuxSession;
using testing_support::Wait_For_Highlight;
using testing_support::Window_Title_Is;

constexpr std::size_t kRecord = 126;

std::string Type_Of(const std::string& b, std::size_t n) {
  return Field(b, n, 0, 20);
}
std::string Text_Of(const std::string& b, std::size_t n) {
  return Field(b, n, 21, 50);
}
std::string By_Of(const std::string& b, std::size_t n) {
  return Field(b, n, 72, 35);
}
std::string Date_Of(const std::string& b, std::size_t n) {
  return Field(b, n, 108, 8);
}
std::string Time_Of(const std::string& b, std::size_t n) {
  return Field(b, n, 117, 8);
}

// PUZZLES.TXT as it must be for the records in bytes: four lines each.
std::string Listing_Of(const std::string& bytes) {
  std::string out;
  for (std::size_t n = 0; n < bytes.size() / kRecord; ++n) {
    const std::string type = Type_Of(bytes, n), by = By_Of(bytes, n);
    out += " Puzzle Name :  " + Text_Of(bytes, n) + "\r\n";
    out += " Puzzle Type :  " + type + std::string(21 - type.size(), ' ');
    out += by.empty() ? "  ->   Puzzle BY :  Unknow Author " : "  ->   Puzzle BY :  " + by;
    out += "\r\n Puzzle Date :  " + Date_Of(bytes, n) + "   Puzzle Time :  " + Time_Of(bytes, n);
    out += "\r\n\r\n";
  }
  return out;
}

// A text stored in a record the way the editor stores it: the length byte
// and the text cut to the field; the bytes after it keep what they held.
void Store(std::string& record, std::size_t at, std::size_t capacity, std::string_view text) {
  text = text.substr(0, capacity);
  record[at] = static_cast<char>(text.size());
  record.replace(at + 1, text.size(), text);
}

std::string Capitalised(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
  return s;
}

std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%m-%d-%y", &local);
  return buf;
}

// The browse screen shows record n of the file's count records.
bool Shows_Record(const TmuxSession& t, const std::string& bytes, std::size_t n) {
  const std::string number = std::to_string(n + 1) + " ";
  const std::string count = std::to_string(bytes.size() / kRecord) + " ";
  const std::string type = Type_Of(bytes, n), text = Text_Of(bytes, n), by = By_Of(bytes, n);
  const std::string author = by.empty() ? "UNKNOWN AUTHOR" : by;
  return Window_Title_Is(t, " Puzzle Editor ") &&
         Pane_Text(t, 21, 9, static_cast<int>(number.size())) == number &&
         Pane_Text(t, 67, 9, static_cast<int>(count.size())) == count &&
         Pane_Text(t, 21, 10, 8) == Date_Of(bytes, n) &&
         Pane_Text(t, 67, 10, 8) == Time_Of(bytes, n) &&
         Pane_Text(t, 21, 11, static_cast<int>(type.size())) == type &&
         Pane_Text(t, 21, 12, static_cast<int>(text.size())) == text &&
         Pane_Text(t, 21, 13, static_cast<int>(author.size())) == author;
}

bool Wait_For_Record(const TmuxSession& t, const std::string& bytes, std::size_t n) {
  return TmuxSession::Wait_For([&] { return Shows_Record(t, bytes, n); });
}

TEST(PuzzlesE2E, PrintPuzzlesWritesTheListingAndAsksBeforeOverwritingIt) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(Make_Sample(t, 40, 3, 7));
  const std::string work = t.Work();
  const std::string puzzles = Read_Bytes(work + "/PUZZLES.FIL");
  ASSERT_EQ(puzzles, sample::Puzzle_Bytes(40, 7));
  // The sample holds the cases the format has to get right.
  bool empty_author = false, full_type = false, full_text = false;
  for (std::size_t n = 0; n < 40; ++n) {
    empty_author |= By_Of(puzzles, n).empty();
    full_type |= Type_Of(puzzles, n).size() == 20;
    full_text |= Text_Of(puzzles, n).size() == 50;
  }
  ASSERT_TRUE(empty_author && full_type && full_text);

  const std::string listing_path = work + "/PUZZLES.TXT";
  auto written = [&] {
    return std::filesystem::exists(listing_path) &&
           testing_support::Listing_Temps(work, "PUZZLES.TXT").empty();
  };
  ASSERT_TRUE(t.Start(kKrovnestBinary));
  ASSERT_TRUE(Highlight_From_Start(t, 4, 3, " Print Puzzles ")) << t.Dump();
  t.Send_Keys({"Enter"});
  ASSERT_TRUE(TmuxSession::Wait_For(written)) << t.Dump();
  const std::string listing = Read_Bytes(listing_path);
  EXPECT_EQ(listing, Listing_Of(puzzles));
  EXPECT_NE(listing.find("  ->   Puzzle BY :  Unknow Author \r\n"), std::string::npos);

  // A listing is there now: the question, and n keeps it.
  ASSERT_TRUE(Wait_For_Highlight(t, " Print Puzzles ")) << t.Dump();
  const std::string kept = "an older listing\r\n";
  ASSERT_TRUE(sample::Write_File(listing_path, kept));
  auto asked = [&] { return t.Shows(" File Exist Error "); };
  t.Send_Keys({"Enter"});
  ASSERT_TRUE(TmuxSession::Wait_For(asked)) << t.Dump();
  ASSERT_TRUE(t.Wait_Steady());
  EXPECT_TRUE(t.Shows("Puzzles.Txt already Exist do you want to over write it ?"));
  EXPECT_TRUE(t.Shows(" Choices Are [ Y/n ] : "));
  t.Send_Text("x");  // not an answer: the question stays
  t.Send_Text("n");
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return !asked(); })) << t.Dump();
  EXPECT_TRUE(Wait_For_Highlight(t, " Print Puzzles ")) << t.Dump();
  EXPECT_EQ(Read_Bytes(listing_path), kept);

  // Enter means yes: the same listing as the first time.
  t.Send_Keys({"Enter"});
  ASSERT_TRUE(TmuxSession::Wait_For(asked)) << t.Dump();
  t.Send_Keys({"Enter"});
  ASSERT_TRUE(TmuxSession::Wait_For([&] {
    return !asked() && !t.Shows(" Puzzle Print/Dump ") && written();
  })) << t.Dump();
  EXPECT_EQ(Read_Bytes(listing_path), listing);
  EXPECT_EQ(Read_Bytes(work + "/PUZZLES.FIL"), puzzles);

  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255) << t.Dump();
}

TEST(PuzzlesE2E, EditorPagesAddsJumpsEditsAndDeletesAndTheFileSaysSo) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(Make_Sample(t, 6, 3, 7));
  const std::string path = t.Work() + "/PUZZLES.FIL";
  const std::string original = Read_Bytes(path);
  ASSERT_EQ(original, sample::Puzzle_Bytes(6, 7));
  // The delete pass rewrites this author; none here, so a delete gives back
  // exactly the bytes there were.
  ASSERT_EQ(original.find(" Unknow Author"), std::string::npos);

  ASSERT_TRUE(t.Start(kKrovnestBinary));
  ASSERT_TRUE(Highlight_From_Start(t, 4, 1, " Puzzle Editor ")) << t.Dump();
  t.Send_Keys({"Enter"});
  ASSERT_TRUE(Wait_For_Record(t, original, 0)) << t.Dump();

  // Paging: P on the first record stays there, so P N shows the second.
  t.Send_Text("pn");
  ASSERT_TRUE(Wait_For_Record(t, original, 1)) << t.Dump();
  t.Send_Text("P");
  ASSERT_TRUE(Wait_For_Record(t, original, 0)) << t.Dump();

  // Add. Caps Lock is on in the editor: what arrives is what was typed with
  // its case swapped, and every save capitalises the first letter.
  const std::string type = "riddle";
  const std::string text = "the haunted lighthouse above the old harbor at dusk!!";
  const std::string author = "ada pemberton of the north lighthouse";
  ASSERT_GT(text.size(), 50u);    // cut to the field
  ASSERT_GT(author.size(), 35u);  // likewise
  t.Send_Text("a");
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Window_Title_Is(t, "  Add Puzzle   "); }))
      << t.Dump();
  ASSERT_TRUE(t.Wait_Steady());
  EXPECT_EQ(Pane_Text(t, 21, 9, 2), "7 ");
  EXPECT_EQ(Pane_Text(t, 67, 9, 2), "7 ");
  t.Send_Text(Caps_Typed(type));
  t.Send_Keys({"Tab"});
  t.Send_Text(Caps_Typed(text));
  t.Send_Keys({"Enter"});
  t.Send_Text(Caps_Typed(author));
  ASSERT_TRUE(t.Wait_For_Text(author.substr(0, 30))) << t.Dump();
  EXPECT_EQ(Pane_Text(t, 21, 11, 6), "riddle") << t.Dump();
  t.Send_Keys({"F10"});
  ASSERT_TRUE(t.Wait_For_Text("Do You want to Save this Puzzle ?")) << t.Dump();
  const std::string day_before = Today();
  t.Send_Text("y");
  ASSERT_TRUE(TmuxSession::Wait_For([&] {
    return Window_Title_Is(t, " Puzzle Editor ") && Pane_Text(t, 67, 9, 2) == "7 ";
  })) << t.Dump();
  const std::string day_after = Today();
  std::string added_file = Read_Bytes(path);
  ASSERT_EQ(added_file.size(), 7 * kRecord);
  EXPECT_EQ(added_file.substr(0, 6 * kRecord), original);
  // Appended from the buffer of the record on display, stamped now.
  const std::string date = Date_Of(added_file, 6), time = Time_Of(added_file, 6);
  EXPECT_TRUE(date == day_before || date == day_after) << date;
  EXPECT_TRUE(std::regex_match(time, std::regex("([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]")))
      << time;
  std::string added = original.substr(0, kRecord);
  Store(added, 0, 20, "Riddle");
  Store(added, 21, 50, Capitalised(text));
  Store(added, 72, 35, Capitalised(author));
  Store(added, 108, 8, date);
  Store(added, 117, 8, time);
  EXPECT_EQ(added_file.substr(6 * kRecord), added);
  // The record on display is the one shown before the Add.
  EXPECT_TRUE(Wait_For_Record(t, added_file, 0)) << t.Dump();

  // Goto the new one; N on the last record stays there, so N P shows the
  // one before it.
  t.Send_Text("g");
  ASSERT_TRUE(t.Wait_For_Text("Which Number : ")) << t.Dump();
  t.Send_Text("7");
  t.Send_Keys({"F10"});
  ASSERT_TRUE(Wait_For_Record(t, added_file, 6)) << t.Dump();
  t.Send_Text("np");
  ASSERT_TRUE(Wait_For_Record(t, added_file, 5)) << t.Dump();
  t.Send_Text("n");
  ASSERT_TRUE(Wait_For_Record(t, added_file, 6)) << t.Dump();

  // Edit its author; the record is written back in place.
  t.Send_Text("e");
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Window_Title_Is(t, "  Edit Puzzle  "); }))
      << t.Dump();
  t.Send_Keys({"Tab", "Tab"});
  ASSERT_TRUE(t.Wait_For_Text("Please Enter Name of Person Puzzle By")) << t.Dump();
  t.Send_Text(Caps_Typed("bob rook"));
  t.Send_Keys({"F10"});
  std::string edited = added;
  Store(edited, 72, 35, "Bob rook");
  ASSERT_TRUE(Wait_For_Record(t, original + edited, 6)) << t.Dump();
  EXPECT_EQ(Read_Bytes(path), original + edited);

  // Delete it: the file is as it was.
  t.Send_Text("d");
  ASSERT_TRUE(t.Wait_For_Text("Do You Really want to Delete this Puzzle ?")) << t.Dump();
  t.Send_Text("y");
  ASSERT_TRUE(Wait_For_Record(t, original, 0)) << t.Dump();
  EXPECT_EQ(Read_Bytes(path), original);
  EXPECT_FALSE(std::filesystem::exists(t.Work() + "/PUZZLES.JNL"));

  // Esc leaves the editor for the menu, open on Puzzle Editor.
  t.Send_Keys({"Escape"});
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return !t.Shows("Total Puzzles #"); })) << t.Dump();
  ASSERT_TRUE(Wait_For_Highlight(t, " Puzzle Editor ")) << t.Dump();
  t.Send_Keys({"Escape"});
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return !t.Shows("Print Puzzles"); })) << t.Dump();
  t.Send_Text("eq");
  EXPECT_EQ(t.Exit_Code(), 0) << t.Dump();
  EXPECT_EQ(Read_Bytes(path), original);
}

}  // namespace

// Find, the page keys and the keys window in the real terminal.
TEST(PuzzlesE2E, EditorFindsATextPagesToTheEndsAndShowsItsKeys) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(Make_Sample(t, 30, 3, 7));
  const std::string bytes = Read_Bytes(t.Work() + "/PUZZLES.FIL");
  ASSERT_EQ(bytes, sample::Puzzle_Bytes(30, 7));
  // Record 20's text in lower case; the first record from 2 on that holds it.
  std::string needle = Text_Of(bytes, 19);
  for (char& c : needle) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t expected = 0;
  for (std::size_t n = 1; n < 30 && !expected; ++n) {
    std::string all = Type_Of(bytes, n) + "\n" + Text_Of(bytes, n) + "\n" + By_Of(bytes, n);
    for (char& c : all) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (all.find(needle) != std::string::npos) expected = n;
  }
  ASSERT_NE(expected, 0u);

  ASSERT_TRUE(t.Start(kKrovnestBinary));
  ASSERT_TRUE(Highlight_From_Start(t, 4, 1, " Puzzle Editor ")) << t.Dump();
  t.Send_Keys({"Enter"});
  ASSERT_TRUE(Wait_For_Record(t, bytes, 0)) << t.Dump();

  t.Send_Text("f");
  ASSERT_TRUE(t.Wait_For_Text("Find Text Box")) << t.Dump();
  t.Send_Text(Caps_Typed(needle));
  t.Send_Keys({"Enter"});
  ASSERT_TRUE(Wait_For_Record(t, bytes, expected)) << t.Dump();

  t.Send_Keys({"End"});
  ASSERT_TRUE(Wait_For_Record(t, bytes, 29)) << t.Dump();
  t.Send_Keys({"PPage"});
  ASSERT_TRUE(Wait_For_Record(t, bytes, 19)) << t.Dump();
  t.Send_Keys({"NPage"});
  ASSERT_TRUE(Wait_For_Record(t, bytes, 29)) << t.Dump();
  t.Send_Keys({"Home"});
  ASSERT_TRUE(Wait_For_Record(t, bytes, 0)) << t.Dump();

  t.Send_Keys({"F1"});
  ASSERT_TRUE(t.Wait_For_Text("Editor Keys")) << t.Dump();
  ASSERT_TRUE(t.Wait_For_Text("Find Text")) << t.Dump();
  t.Send_Text("x");
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return !t.Shows("Editor Keys"); })) << t.Dump();
  ASSERT_TRUE(Wait_For_Record(t, bytes, 0)) << t.Dump();

  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255) << t.Dump();
  EXPECT_EQ(Read_Bytes(t.Work() + "/PUZZLES.FIL"), bytes);
}
