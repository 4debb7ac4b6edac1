// A game node (a separate process holding the data file open) reads,
// rewrites records and appends, with and without locks, before, during and
// after every rebuild, save and delete of both editors. Every case ends
// with every write of every party accounted for on disk: the node's, where
// it wrote it (at once, or when it tried again after its lock was refused),
// and the editor's, or a window saying why the editor's was not made.
#include "support/game_node.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../tools/sample_data.h"
#include "common/stamps.h"
#include "platform/dosfile.h"
#include "players/editor.h"
#include "players/player_file.h"
#include "puzzles/cleanup.h"
#include "puzzles/editor.h"
#include "puzzles/puzzle_file.h"
#include "puzzles/sort.h"
#include "support/expected.h"
#include "support/machine.h"
#include "support/menu_ops.h"
#include "support/players.h"
#include "support/puzzles.h"
#include "tui/keys.h"
#include "tui/windows.h"

namespace {

namespace dos = platform::dos;
namespace ts = testing_support;
using ts::GameNode;
using Locking = GameNode::Locking;

const std::string kNodePuzzle = ts::Puzzle("NODE", "WRITTEN BY A GAME NODE", "Node 2");
const std::string kNodePlayer = ts::User("Node Player", 4242);

std::string Replaced(std::string bytes, std::size_t at, const std::string& with) {
  if (bytes.size() < at + with.size()) bytes.resize(at + with.size());
  return bytes.replace(at, with.size(), with);
}

// What the program does in a case: a rebuild, or an editor driven by keys.
enum class Program {
  Clean,
  Sort,
  PuzzleEdit,
  PuzzleAdd,
  PuzzleDelete,
  UserEdit,
  UserAdd,
  UserDelete
};

struct Case {
  const char* Name;
  Program What;
  // The node's part. When: 0 before the program starts (after it opened its
  // descriptor), otherwise just before the program's call of that kind and
  // number (during it). Act returns false when its lock was refused; it is
  // then tried again once the program is done.
  dos::Call When_Call;
  int When_Nth;
  std::function<bool(GameNode&)> Act;
  // Keys for an editor (the record on display is the first).
  const char* Keys;
  // The file expected, from the file before.
  std::function<std::string(const std::string&)> Expect;
  const char* Seen;  // a text a window must have shown, or null
};

class GameNodeTest : public ts::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    ts::KeyScreens::Start();
  }
  void TearDown() override {
    dos::Clear_Faults();
    FolderTest::TearDown();
  }
};

bool Users(Program p) {
  return p == Program::UserEdit || p == Program::UserAdd || p == Program::UserDelete;
}

void Run_Program(Program p) {
  switch (p) {
    case Program::Clean:
      Clean_Puzzles();
      break;
    case Program::Sort:
      Sort_Puzzle_File(SortKey::Title);
      break;
    case Program::PuzzleEdit:
    case Program::PuzzleAdd:
    case Program::PuzzleDelete:
      Puzzle_Editor();
      break;
    case Program::UserEdit:
    case Program::UserAdd:
    case Program::UserDelete:
      User_Editor();
      break;
  }
}

TEST_F(GameNodeTest, EveryWriteOfEveryPartyIsAccountedFor) {
  // The first has no author: the clean-up has something to do.
  const std::string puzzles =
      ts::Puzzle("FIRST", "a puzzle of no one", "") + sample::Puzzle_Bytes(5, 51);
  const std::string users = sample::User_Bytes(6, 52);
  // Typed in lower case: the editors keep Caps Lock on.
  const std::string edited_puzzle_type = "EDITED";
  const auto cleaned = ts::Expected_Clean;
  const auto sorted = [](const std::string& d) { return ts::Expected_Sort(d, 0); };
  // The game bytes of player 1 as a node writes them when a game ends.
  const std::string game_bytes(142, 'G');
  // A new name for player 1 (length byte and text), and what a game's end
  // writes from the last date on: the date, the time and the game's bytes.
  const std::string node_name = std::string(1, '\x0b') + "Node Player";
  const std::string game_end = std::string(1, '\x08') + "12-25-26" + std::string(1, '\x08') +
                               "23:59:01" + std::string(142, 'E');
  const char* const changed_question =
      "Another program changed this record while it was on display.";
  auto edited_puzzle = [&](std::string d) {
    // "e", the type typed over, F10: the type field, capitalised, and the
    // author as the editor stores it.
    PuzzleRecord r;
    std::memcpy(&r, d.data(), sizeof r);
    r.PuzzleType.Assign(edited_puzzle_type);
    r.PuzzleText.Assign(Capitalize_First(r.PuzzleText.Str()));
    r.PuzzleBy.Assign(Capitalize_First(r.PuzzleBy.Str()));
    if (r.PuzzleBy.Empty()) r.PuzzleBy.Assign("UNKNOWN AUTHOR");
    return d.replace(0, sizeof r, reinterpret_cast<const char*>(&r), sizeof r);
  };
  auto edited_score = [](std::string d) {
    UserRecord r;
    std::memcpy(&r, d.data(), sizeof r);
    r.UserName.Assign(Capitalize_First(r.UserName.Str()));
    r.HiScore = 777;
    return d.replace(0, 40, reinterpret_cast<const char*>(&r), 40);
  };

  const std::vector<Case> cases = {
      // A rebuild keeps the file: a node's descriptor still reaches it.
      {"clean, then the node appends through the descriptor it held", Program::Clean,
       dos::Call::Open, 0, nullptr, "",
       [&](const std::string& d) { return cleaned(d) + kNodePuzzle; }, nullptr},
      {"sort, then the node rewrites a record through its descriptor", Program::Sort,
       dos::Call::Open, 0, nullptr, "",
       [&](const std::string& d) { return Replaced(sorted(d), 126 * 2, kNodePuzzle); }, nullptr},
      // During a rebuild's reading: an unlocked write stops the commit; a
      // locked one waits for the rebuild and lands in the new file.
      {"clean, the node rewrites a record unlocked while it is read", Program::Clean,
       dos::Call::Read, 1, [](GameNode& n) { return n.Write(126, kNodePuzzle); }, "",
       [](const std::string& d) { return Replaced(d, 126, kNodePuzzle); },
       "Another program changed the file meanwhile"},
      // An append goes along after the new content.
      {"sort, the node appends unlocked while it is read", Program::Sort, dos::Call::Read, 1,
       [](GameNode& n) { return n.Append(kNodePuzzle); }, "",
       [&](const std::string& d) { return sorted(d) + kNodePuzzle; }, nullptr},
      {"clean, the node's locked write during the write phase waits", Program::Clean,
       dos::Call::Write, 1, [](GameNode& n) { return n.Write(126, kNodePuzzle, Locking::Record); },
       "", [&](const std::string& d) { return Replaced(cleaned(d), 126, kNodePuzzle); }, nullptr},
      {"sort, the node's locked append during the write phase waits", Program::Sort,
       dos::Call::Write, 1, [](GameNode& n) { return n.Append(kNodePuzzle, Locking::Record); }, "",
       [&](const std::string& d) { return sorted(d) + kNodePuzzle; }, nullptr},
      // A node holding a lock: nothing is changed, the window says so.
      {"clean while the node holds a record's write lock", Program::Clean, dos::Call::Open, 0,
       [](GameNode& n) { return n.Hold_Lock(F_WRLCK, 126, 126); }, "",
       [](const std::string& d) { return d; }, "The file is in use by another program"},
      {"sort while the node holds a read lock", Program::Sort, dos::Call::Open, 0,
       [](GameNode& n) { return n.Hold_Lock(F_RDLCK, 0, 0); }, "",
       [](const std::string& d) { return d; }, "The file is in use by another program"},
      // The editors' saves: the record shown is compared with the one on disk.
      {"puzzle edit over a record the node changed, the operator reloads", Program::PuzzleEdit,
       dos::Call::Read, 2, [](GameNode& n) { return n.Write(0, kNodePuzzle); }, "r",
       [](const std::string& d) { return Replaced(d, 0, kNodePuzzle); },
       "Another program changed this record while it was on display."},
      {"puzzle edit over a record the node changed, the operator overwrites", Program::PuzzleEdit,
       dos::Call::Read, 2, [](GameNode& n) { return n.Write(0, kNodePuzzle); }, "o",
       // The operator's whole record, as edited from the one shown.
       [&](const std::string& d) { return edited_puzzle(d); },
       "Another program changed this record while it was on display."},
      {"puzzle edit while the node rewrites another record", Program::PuzzleEdit, dos::Call::Read,
       2, [](GameNode& n) { return n.Write(126 * 3, kNodePuzzle); }, "",
       [&](const std::string& d) { return Replaced(edited_puzzle(d), 126 * 3, kNodePuzzle); },
       nullptr},
      {"puzzle edit while the node holds the record's lock", Program::PuzzleEdit, dos::Call::Read,
       1, [](GameNode& n) { return n.Hold_Lock(F_WRLCK, 0, 126); }, "",
       [](const std::string& d) { return d; }, "The file is in use by another program"},
      {"puzzle edit while the node holds a read lock on the record", Program::PuzzleEdit,
       dos::Call::Read, 1, [](GameNode& n) { return n.Hold_Lock(F_RDLCK, 0, 126); }, "",
       [](const std::string& d) { return d; }, "The file is in use by another program"},
      {"puzzle edit of a record the node cut off", Program::PuzzleEdit, dos::Call::Read, 2,
       [](GameNode& n) { return n.Truncate(0); }, "", [](const std::string&) { return ""; },
       "The record on display is no longer in PUZZLES.FIL:"},
      {"puzzle add after the node appended unlocked", Program::PuzzleAdd, dos::Call::Read, 1,
       [](GameNode& n) { return n.Append(kNodePuzzle); }, "",
       [](const std::string& d) { return d + kNodePuzzle + "ADDED"; }, nullptr},
      {"puzzle add while the node appends with a lock", Program::PuzzleAdd, dos::Call::Write, 1,
       [](GameNode& n) { return n.Append(kNodePuzzle, Locking::Record); }, "",
       [](const std::string& d) { return d + "ADDED" + kNodePuzzle; }, nullptr},
      {"puzzle delete of a record the node changed", Program::PuzzleDelete, dos::Call::Read, 2,
       [](GameNode& n) { return n.Write(0, kNodePuzzle); }, "",
       [](const std::string& d) { return Replaced(d, 0, kNodePuzzle); },
       "Another program changed that record meanwhile"},
      {"puzzle delete after the node appended", Program::PuzzleDelete, dos::Call::Read, 1,
       [](GameNode& n) { return n.Append(kNodePuzzle); }, "",
       [](const std::string& d) { return ts::Expected_Puzzle_Delete(d + kNodePuzzle, 0); },
       nullptr},
      // The player file: a game's end writes the game's bytes of a player,
      // which the User Editor neither shows nor writes: saved around them,
      // no question (a stray "o" after the save does nothing).
      {"user edit while the node writes the player's game bytes", Program::UserEdit,
       dos::Call::Read, 2, [&](GameNode& n) { return n.Write(58, game_bytes); }, "o",
       [&](const std::string& d) { return edited_score(Replaced(d, 58, game_bytes)); }, nullptr},
      // What the User Editor shows or writes, changed by the node: asked.
      {"user edit while the node renames the player, reload", Program::UserEdit, dos::Call::Read, 2,
       [&](GameNode& n) { return n.Write(0, node_name); }, "r",
       [&](const std::string& d) { return Replaced(d, 0, node_name); }, changed_question},
      {"user edit while the node renames the player, overwrite", Program::UserEdit, dos::Call::Read,
       2, [&](GameNode& n) { return n.Write(0, node_name); }, "o",
       [&](const std::string& d) { return edited_score(d); }, changed_question},
      {"user edit while the node sets the player's score, reload", Program::UserEdit,
       dos::Call::Read, 2, [](GameNode& n) { return n.Write(36, std::string("\x10\x27\0\0", 4)); },
       "r", [](const std::string& d) { return Replaced(d, 36, std::string("\x10\x27\0\0", 4)); },
       changed_question},
      // The dates are on screen: asked; saved over, the node's dates and
      // game bytes stay (the editor writes the name and the score only).
      {"user edit while the node ends a game of the player, overwrite", Program::UserEdit,
       dos::Call::Read, 2, [&](GameNode& n) { return n.Write(40, game_end); }, "o",
       [&](const std::string& d) { return edited_score(Replaced(d, 40, game_end)); },
       changed_question},
      {"user edit while the node ends a game of the player, reload", Program::UserEdit,
       dos::Call::Read, 2, [&](GameNode& n) { return n.Write(40, game_end); }, "r",
       [&](const std::string& d) { return Replaced(d, 40, game_end); }, changed_question},
      // A save takes a write lock on the record: a node's read lock on it
      // (a node reading the player) is in the way as much as a write lock.
      {"user edit while the node holds a read lock on the player", Program::UserEdit,
       dos::Call::Read, 1, [](GameNode& n) { return n.Hold_Lock(F_RDLCK, 0, 200); }, "",
       [](const std::string& d) { return d; }, "The file is in use by another program"},
      {"user edit while the node writes another player with a lock", Program::UserEdit,
       dos::Call::Read, 2, [](GameNode& n) { return n.Write(400, kNodePlayer, Locking::Record); },
       "", [&](const std::string& d) { return Replaced(edited_score(d), 400, kNodePlayer); },
       nullptr},
      {"user add while the node appends with a lock", Program::UserAdd, dos::Call::Write, 1,
       [](GameNode& n) { return n.Append(kNodePlayer, Locking::Record); }, "",
       [](const std::string& d) { return d + "ADDED" + kNodePlayer; }, nullptr},
      {"user delete of a player the node changed", Program::UserDelete, dos::Call::Read, 2,
       [](GameNode& n) { return n.Write(36, std::string("\x10\x27\x00\x00", 4)); }, "",
       [](const std::string& d) { return Replaced(d, 36, std::string("\x10\x27\x00\x00", 4)); },
       "Another program changed that record meanwhile"},
      {"user delete, then the node appends through its descriptor", Program::UserDelete,
       dos::Call::Open, 0, nullptr, "",
       [](const std::string& d) { return ts::Expected_User_Delete(d, 0) + kNodePlayer; }, nullptr},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool players = Users(c.What);
    const std::string name = players ? "ZILVAR.USR" : "PUZZLES.FIL";
    const std::string before = players ? users : puzzles;
    Write_File(name, before);
    Boot(true, false);
    ts::KeyScreens::Start();
    GameNode node(name);
    ASSERT_TRUE(node.Opened());

    bool done = false, refused = false;
    auto act = [&] {
      if (done) return;
      done = true;
      if (c.Act) refused = !c.Act(node);
    };
    if (c.When_Nth == 0)
      act();
    else
      dos::Before_Call(c.When_Call, c.When_Nth, act);

    // The editor's keys: an edit types over the first field and saves; an
    // add types a record and saves it; a delete deletes the first record.
    const char* window_keys = "kkk";
    switch (c.What) {
      case Program::PuzzleEdit:
        machine().Type("e");
        machine().Type("edited");
        machine().Extended(scan::kF10);
        break;
      case Program::UserEdit:
        machine().Type("e");
        machine().Key(key::kTab);
        machine().Type("777");
        machine().Extended(scan::kF10);
        break;
      case Program::PuzzleAdd:
      case Program::UserAdd:
        machine().Type("a");
        machine().Type("added");
        machine().Extended(scan::kF10);
        machine().Type("y");
        break;
      case Program::PuzzleDelete:
      case Program::UserDelete:
        machine().Type("dy");
        break;
      default:
        break;
    }
    machine().Type(c.Keys);
    machine().Type(window_keys);
    if (c.What != Program::Clean && c.What != Program::Sort) machine().Key(key::kEsc);
    try {
      Run_Program(c.What);
    } catch (const platform::ScriptExhausted&) {
    }
    dos::Clear_Faults();
    EXPECT_TRUE(done) << "the node never acted";
    EXPECT_EQ(Window_Count(), 0);
    if (c.Seen) {
      EXPECT_TRUE(ts::KeyScreens::Seen(c.Seen)) << c.Seen;
    } else {
      EXPECT_FALSE(ts::KeyScreens::Seen(" File Error "));
      EXPECT_FALSE(ts::KeyScreens::Seen(changed_question)) << "a needless question";
    }
    // The node tries again what was refused, and lets go of its locks.
    if (refused) {
      node.Release_Locks();
      EXPECT_TRUE(c.Act(node)) << "still refused after the program was done";
    }
    // A node that held its descriptor across the program writes through it.
    if (c.When_Nth == 0 && !c.Act) {
      if (c.What == Program::Sort)
        ASSERT_TRUE(node.Write(126 * 2, kNodePuzzle));
      else
        ASSERT_TRUE(node.Append(players ? kNodePlayer : kNodePuzzle));
    }
    std::string expected = c.Expect(before);
    // An added record is whatever the editor made of "ADDED": taken from
    // the file, where the expectation marks it.
    const std::string now = Read_File(name);
    auto mark = expected.find("ADDED");
    if (mark != std::string::npos) {
      const std::size_t size = players ? 200 : 126;
      ASSERT_GE(now.size(), mark + size);
      const std::string added = now.substr(mark, size);
      EXPECT_NE(added.find("ADDED"), std::string::npos) << "the editor's record is not there";
      expected.replace(mark, 5, added);
    }
    EXPECT_TRUE(now == expected) << "the file holds " << now.size() << " bytes, " << expected.size()
                                 << " expected";
    EXPECT_FALSE(std::filesystem::exists(players ? "ZILVAR.JNL" : "PUZZLES.JNL"));
  }
}

}  // namespace
