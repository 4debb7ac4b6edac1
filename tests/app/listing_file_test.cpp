// Where both listings are written: a temporary file of their own that no
// operator's file can be, renamed over the listing; in place when the folder
// takes no new file. Nothing Krovnest did not create is deleted or replaced.
#include "common/listing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/dosfile.h"
#include "players/listing.h"
#include "puzzles/listing.h"
#include "support/machine.h"
#include "support/players.h"
#include "support/puzzles.h"

namespace {

namespace fs = std::filesystem;
namespace dos = platform::dos;
using testing_support::FolderTest;
using testing_support::KeyScreens;

struct Listing {
  const char* Data;
  const char* Name;
  void (*Print)();
  std::string Records;
};

const Listing kListings[] = {
    {"PUZZLES.FIL", "PUZZLES.TXT", Print_Puzzles,
     testing_support::Puzzle("PHRASE", "A STITCH IN TIME", "ANNE") +
         testing_support::Puzzle("PLACE", "ROME", "")},
    {"ZILVAR.USR", "ZILVUSER.TXT", Print_Users,
     testing_support::User("Anne", 12) + testing_support::User("Bob", 7)},
};

std::set<std::string> Names() {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(".")) out.insert(e.path().filename().string());
  return out;
}

ino_t Inode(const char* name) {
  struct stat st {};
  return ::stat(name, &st) == 0 ? st.st_ino : 0;
}

class ListingFileTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    KeyScreens::Start();
  }
  void TearDown() override {
    dos::Clear_Faults();
    FolderTest::TearDown();
  }
  // The listing as a folder without surprises gets it.
  std::string Expected(const Listing& l) {
    const fs::path here = fs::current_path();
    fs::create_directory("clean");
    fs::current_path("clean");
    Write_File(l.Data, l.Records);
    l.Print();
    std::string text = Read_File(l.Name);
    fs::current_path(here);
    fs::remove_all("clean");
    return text;
  }
};

TEST_F(ListingFileTest, AnOperatorsFilesOfTheTemporaryNamesAreLeftAlone) {
  for (const Listing& l : kListings) {
    SCOPED_TRACE(l.Name);
    const std::string want = Expected(l);
    ASSERT_FALSE(want.empty());
    // The names DOS used for the temporaries, in either case, and one that
    // looks like ours.
    const std::string base = std::string(l.Name).substr(0, std::string(l.Name).find('.'));
    std::string lower = base;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string theirs[] = {base + ".$$$", lower + ".$$$", base + ".$ABC12"};
    for (const std::string& name : theirs) Write_File(name, "the operator's " + name);
    Write_File(l.Data, l.Records);
    const auto before = Names();
    l.Print();
    for (const std::string& name : theirs) EXPECT_EQ(Read_File(name), "the operator's " + name);
    EXPECT_EQ(Read_File(l.Name), want);
    auto after = Names();
    after.erase(l.Name);
    EXPECT_EQ(after, before) << "something left behind";
    EXPECT_TRUE(KeyScreens::Log().empty());  // nothing to say
    for (const auto& name : Names()) fs::remove(name);
  }
}

TEST_F(ListingFileTest, ReplacingAnOldListingKeepsItsModeAndPutsANewFileThere) {
  for (const Listing& l : kListings) {
    SCOPED_TRACE(l.Name);
    const std::string want = Expected(l);
    Write_File(l.Data, l.Records);
    Write_File(l.Name, "the old listing");
    ::chmod(l.Name, 0640);
    machine().Key('Y');
    l.Print();
    EXPECT_EQ(Read_File(l.Name), want);
    struct stat st {};
    ASSERT_EQ(::stat(l.Name, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Names(), (std::set<std::string>{l.Data, l.Name}));
    for (const auto& name : Names()) fs::remove(name);
  }
}

// A listing that is a link to a pipe (or a device: /dev/null) is never
// replaced by a plain file; the pick says why and changes nothing.
TEST_F(ListingFileTest, AListingLinkedToAPipeIsNotReplaced) {
  for (const Listing& l : kListings) {
    SCOPED_TRACE(l.Name);
    Write_File(l.Data, l.Records);
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    fs::create_symlink("pipe", l.Name);
    machine().Key('Y');  // overwrite it?
    machine().Key(13);   // the error window
    l.Print();
    EXPECT_TRUE(fs::is_fifo("pipe"));
    EXPECT_TRUE(fs::is_symlink(l.Name));
    EXPECT_TRUE(KeyScreens::Seen("it is not a plain file"));
    EXPECT_EQ(Names(), (std::set<std::string>{l.Data, l.Name, "pipe"}));
    for (const auto& name : Names()) fs::remove(name);
    KeyScreens::Log().clear();
  }
}

// A folder that refuses a new file, with and without an old listing that can
// be written: the listing is written in place (the same file, cut and
// rewritten) or made under its own name. Refused by fault, so that it holds
// for root too; a real read-only folder below where the test is not root.
TEST_F(ListingFileTest, AFolderThatTakesNoNewFileGetsTheListingInPlace) {
  for (const Listing& l : kListings) {
    for (int err : {EACCES, EPERM}) {
      for (bool had_listing : {true, false}) {
        SCOPED_TRACE(std::string(l.Name) + (had_listing ? " over an old one " : " new ") +
                     std::to_string(err));
        const std::string want = Expected(l);
        Write_File(l.Data, l.Records);
        if (had_listing) {
          Write_File(l.Name, "the old listing, longer than the new one would ever be" +
                                 std::string(4000, '.'));
          machine().Key('Y');
        }
        const ino_t old_inode = Inode(l.Name);
        dos::Inject_Fault(dos::Call::Open, 2, err);  // the temporary's create
        l.Print();
        EXPECT_FALSE(dos::Fault_Pending(dos::Call::Open));
        dos::Clear_Faults();
        EXPECT_EQ(Read_File(l.Name), want);
        if (had_listing) {
          EXPECT_EQ(Inode(l.Name), old_inode);
        }
        EXPECT_EQ(Names(), (std::set<std::string>{l.Data, l.Name}));
        EXPECT_FALSE(KeyScreens::Seen(" File Error "));
        EXPECT_EQ(machine().Remaining(), 0u);
        for (const auto& name : Names()) fs::remove(name);
      }
    }
  }
}

TEST_F(ListingFileTest, AReadOnlyFolderWithAWritableListing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  for (const Listing& l : kListings) {
    SCOPED_TRACE(l.Name);
    const std::string want = Expected(l);
    fs::create_directory("ro");
    Write_File(std::string("ro/") + l.Data, l.Records);
    Write_File(std::string("ro/") + l.Name, "the old listing");
    ::chmod("ro", 0555);
    const fs::path here = fs::current_path();
    fs::current_path("ro");
    machine().Key('Y');
    l.Print();
    const std::string text = Read_File(l.Name);
    const auto names = Names();
    fs::current_path(here);
    ::chmod("ro", 0755);
    fs::remove_all("ro");
    EXPECT_EQ(text, want);
    EXPECT_EQ(names, (std::set<std::string>{l.Data, l.Name}));
  }
}

// Other reasons a temporary cannot be made say so and keep the old listing;
// a failure while writing in place says the listing may be incomplete.
TEST_F(ListingFileTest, FailuresSayWhatHappenedToTheListing) {
  for (const Listing& l : kListings) {
    struct Case {
      dos::Call first;
      int first_err;
      dos::Call second;  // Open: none
      int second_err;
      std::string what, outcome;
      bool old_kept;
    } cases[] = {
        {dos::Call::Open, ENOSPC, dos::Call::Open, 0,
         "Could not create " + std::string(l.Name).substr(0, std::string(l.Name).find('.')) + ".$",
         std::string(l.Name) + " is unchanged.", true},
        {dos::Call::Open, EACCES, dos::Call::Write, EIO, "Could not write " + std::string(l.Name),
         std::string(l.Name) + " may be incomplete.", false},
        {dos::Call::Rename, EXDEV, dos::Call::Open, 0, "Could not rename ",
         std::string(l.Name) + " is unchanged.", true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(l.Name) + " " + c.what);
      Write_File(l.Data, l.Records);
      Write_File(l.Name, "the old listing");
      machine().Key('Y');
      machine().Key(13);  // the error window
      KeyScreens::Start();
      dos::Inject_Fault(c.first, c.first == dos::Call::Open ? 2 : 1, c.first_err);
      if (c.second_err) dos::Inject_Fault(c.second, 1, c.second_err);
      l.Print();
      dos::Clear_Faults();
      EXPECT_TRUE(KeyScreens::Seen(c.what));
      EXPECT_TRUE(KeyScreens::Seen(c.outcome));
      if (c.old_kept) {
        EXPECT_EQ(Read_File(l.Name), "the old listing");
      }
      EXPECT_EQ(Read_File(l.Data), l.Records);
      EXPECT_EQ(Names(), (std::set<std::string>{l.Data, l.Name}));
      EXPECT_EQ(machine().Remaining(), 0u);
      for (const auto& name : Names()) fs::remove(name);
    }
  }
}

TEST(ListingTempName, OnlyItsOwnPattern) {
  EXPECT_TRUE(Is_Listing_Temp_Name("PUZZLES.TXT", "PUZZLES.$K3Z09Q"));
  EXPECT_TRUE(Is_Listing_Temp_Name("ZILVUSER.TXT", "ZILVUSER.$000000"));
  for (const char* other : {"PUZZLES.$$$", "PUZZLES.$K3Z09", "PUZZLES.$K3Z09QQ", "puzzles.$k3z09q",
                            "ZILVUSER.$K3Z09Q", "PUZZLES.TXT"})
    EXPECT_FALSE(Is_Listing_Temp_Name("PUZZLES.TXT", other)) << other;
}

}  // namespace
