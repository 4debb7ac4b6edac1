// What both listings ask before they write over a listing that is there:
// the keys that answer, the question's texts, the file left or replaced.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "support/machine.h"
#include "support/puzzles.h"

namespace testing_support {

class ListingFolderTest : public FolderTest {
 protected:
  int Beeps() const {
    int n = 0;
    for (auto [hz, ms] : machine_->Tones) n += (hz == 600 && ms == 350);
    return n;
  }

  // `existing` is the old listing's name as it is on disk (in another case
  // than the listing's own `name`); `question` what the window asks.
  void Expect_Overwrite_Question(const std::string& existing, const std::string& name,
                                 const std::string& question, const std::function<void()>& print) {
    // Keys other than Enter, Y and N (either case) leave the question up.
    struct Case {
      std::vector<uint8_t> keys;
      bool overwritten;
    } cases[] = {{{'n'}, false},
                 {{'N'}, false},
                 {{'Y'}, true},
                 {{'y'}, true},
                 {{13}, true},
                 {{27, 'x', ' ', 13}, true},
                 {{27, 'a', 196, 'n'}, false}};
    for (const auto& c : cases) {
      Write_File(existing, "the old listing");
      KeyScreens::Start();
      machine_->Tones.clear();
      for (uint8_t k : c.keys) machine().Key(k);
      print();
      std::string text = Read_File(existing);
      EXPECT_EQ(text != "the old listing", c.overwritten) << int(c.keys.back());
      // The listing went to the file that was there, under its own name.
      EXPECT_EQ(platform::dos::Find_Entry(name), existing);
      EXPECT_TRUE(KeyScreens::Seen(question));
      EXPECT_TRUE(KeyScreens::Seen(" Choices Are [ Y/n ] : "));
      EXPECT_TRUE(KeyScreens::Seen(" File Exist Error "));
      EXPECT_EQ(Beeps(), 1);
    }
  }
};

}  // namespace testing_support
