// The real binary in tmux on sample data: Print Users, then the player
// editor adds a player, edits its score and deletes another, and the file's
// bytes say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "../../tools/sample_data.h"
#include "support/e2e.h"
#include "support/expected.h"
#include "support/players.h"

namespace {

using testing_support::Game_Bytes_Of;
using testing_support::kTitleLine;
using testing_support::Name_Of;
using testing_support::Read_Bytes;
using testing_support::Score_Of;
using testing_support::TmuxSession;
using testing_support::User_Text;

const std::string& kBinary = testing_support::kKrovnestBinary;

TEST(PlayersE2E, ListThenAddEditAndDeletePlayers) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  const std::string work = t.Work();
  ASSERT_TRUE(testing_support::Make_Sample(t, 5, 4, 1994));
  const std::string users = Read_Bytes(work + "/ZILVAR.USR");
  ASSERT_EQ(users, sample::User_Bytes(4, 1994));

  ASSERT_TRUE(t.Start(kBinary));
  ASSERT_TRUE(t.Wait_For_Text(kTitleLine)) << t.Dump();

  // Editor System, Print Users.
  t.Send_Keys({"Right", "Right", "Right", "Down", "Down", "Down", "Down"});
  ASSERT_TRUE(t.Wait_For_Text("Clean Puzzles")) << t.Dump();
  t.Send_Keys({"Enter"});
  ASSERT_TRUE(TmuxSession::Wait_For([&] {
    return std::filesystem::exists(work + "/ZILVUSER.TXT") &&
           testing_support::Listing_Temps(work, "ZILVUSER.TXT").empty();
  })) << t.Dump();
  const std::string listing = Read_Bytes(work + "/ZILVUSER.TXT");
  std::size_t at = 0;
  for (std::size_t n = 0; n < 4; ++n) {
    std::string line1 = " User Name :  " + Name_Of(users, n);
    line1.append(55 - line1.size(), ' ');
    std::string block = line1 + "\r\n  On : " + User_Text(users, n, 40, 8) +
                        "  At : " + User_Text(users, n, 49, 8) +
                        "   Scored : " + std::to_string(Score_Of(users, n)) + "\r\n\r\n";
    EXPECT_EQ(listing.substr(at, block.size()), block) << n;
    at += block.size();
  }
  EXPECT_EQ(at, listing.size());

  // Back on the menu with Print Users picked: up to User Editor.
  ASSERT_TRUE(t.Wait_For_Text("Clean Puzzles")) << t.Dump();
  t.Send_Keys({"Up", "Up", "Enter"});
  ASSERT_TRUE(t.Wait_For_Text("Total User Number #: 4")) << t.Dump();
  ASSERT_TRUE(t.Wait_For_Text("User Number #:  1")) << t.Dump();

  // Add: Caps Lock is on while the editor runs, so letters arrive swapped.
  t.Send_Text("a");
  ASSERT_TRUE(t.Wait_For_Text("Please Enter User's Name")) << t.Dump();
  t.Send_Text("zED tESTER");
  t.Send_Keys({"Tab"});
  ASSERT_TRUE(t.Wait_For_Text("Please Enter User's Score")) << t.Dump();
  t.Send_Text("777");
  t.Send_Keys({"F10"});
  ASSERT_TRUE(t.Wait_For_Text("Do You want to Save this User ?")) << t.Dump();
  t.Send_Text("y");
  ASSERT_TRUE(t.Wait_For_Text("Total User Number #: 5")) << t.Dump();
  ASSERT_TRUE(t.Wait_For_Text("User Number #:  5")) << t.Dump();
  ASSERT_TRUE(t.Wait_For_Text("Zed Tester")) << t.Dump();

  // Edit the new player's score.
  t.Send_Text("e");
  ASSERT_TRUE(t.Wait_For_Text("Edit a User")) << t.Dump();
  t.Send_Keys({"Tab"});
  ASSERT_TRUE(t.Wait_For_Text("Please Enter User's Score")) << t.Dump();
  t.Send_Text("123456");
  t.Send_Keys({"F10"});
  ASSERT_TRUE(t.Wait_For_Text("User's Hi Score : 123456")) << t.Dump();

  // Go to the first player and delete it.
  t.Send_Text("g");
  ASSERT_TRUE(t.Wait_For_Text("Which Number")) << t.Dump();
  t.Send_Text("1");
  t.Send_Keys({"F10"});
  ASSERT_TRUE(t.Wait_For_Text("User Number #:  1")) << t.Dump();
  t.Send_Text("d");
  ASSERT_TRUE(t.Wait_For_Text("Do You Really want to Delete this USER ?")) << t.Dump();
  t.Send_Text("y");
  ASSERT_TRUE(t.Wait_For_Text("Total User Number #: 4")) << t.Dump();

  // Leave the editor (the menu is back, open on User Editor) and the program.
  t.Send_Keys({"Escape"});
  ASSERT_TRUE(t.Wait_For_Text("Clean Puzzles")) << t.Dump();
  EXPECT_FALSE(t.Shows("Total User Number")) << t.Dump();
  t.Send_Keys({"Escape"});
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return !t.Shows("Clean Puzzles"); })) << t.Dump();
  t.Send_Keys({"Escape"});
  ASSERT_TRUE(t.Wait_For_Text("Quit To DOS")) << t.Dump();
  t.Send_Keys({"Enter"});
  EXPECT_EQ(t.Exit_Code(), 0) << t.Dump();

  const std::string after = Read_Bytes(work + "/ZILVAR.USR");
  ASSERT_EQ(after.size(), 800u);
  EXPECT_EQ(after.substr(0, 600), users.substr(200));
  EXPECT_EQ(Name_Of(after, 3), "Zed Tester");
  EXPECT_EQ(Score_Of(after, 3), 123456);
  EXPECT_TRUE(
      std::regex_match(User_Text(after, 3, 40, 8), std::regex("[01][0-9]-[0-3][0-9]-[0-9]{2}")));
  EXPECT_TRUE(
      std::regex_match(User_Text(after, 3, 49, 8), std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")));
  EXPECT_EQ(Game_Bytes_Of(after, 3), std::string(142, '\0'));
  EXPECT_FALSE(std::filesystem::exists(work + "/ZILVAR.JNL"));
}

}  // namespace
