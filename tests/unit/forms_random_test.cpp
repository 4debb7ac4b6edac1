// Random keys over random forms: whatever the operator types, the form stays
// consistent and the program goes on. The same driver backs the forms fuzz
// target; this seeded run keeps it in the normal test suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "support/form_chaos.h"
#include "support/machine.h"
#include "tui/forms.h"
#include "tui/screen.h"

namespace {

using testing_support::MachineTest;

form_chaos::ChaosForm* g_form = nullptr;
std::string g_failure;
int g_checks = 0;

// Runs at every key the form (or one of its prompts) waits for.
void Check_Hook() {
  ++g_checks;
  if (g_failure.empty()) g_failure = form_chaos::Check(*g_form);
}

class FormsRandomTest : public MachineTest {
 protected:
  void TearDown() override {
    Set_Idle_Hook(nullptr);
    MachineTest::TearDown();
  }

  // Runs the form until the script is used up, again from another field
  // whenever it ends first.
  void Drive(form_chaos::ChaosForm& form, int start, std::mt19937& rng) {
    g_form = &form;
    g_failure.clear();
    Set_Idle_Hook(Check_Hook);
    try {
      do {
        Run_Form(start);
        if (g_failure.empty()) g_failure = form_chaos::Check(form);
        start = static_cast<int>(rng() % (form.Count + 2));
      } while (machine().Remaining() > 0);
    } catch (const platform::ScriptExhausted&) {
    }
    if (g_failure.empty()) g_failure = form_chaos::Check(form);
  }
};

TEST_F(FormsRandomTest, SeededKeyStreamsOverRandomForms) {
  std::mt19937 rng(19941024);
  std::size_t keys = 0;
  int forms = 0;
  g_checks = 0;
  while (keys < 20000) {
    Boot(true, true);
    std::vector<uint8_t> bytes(700);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    form_chaos::ByteSource in(bytes.data(), bytes.size());
    auto form = std::make_unique<form_chaos::ChaosForm>();
    int start = form_chaos::Build(*form, in);
    form_chaos::Queue_Keys(machine(), in, 500);
    keys += machine().Remaining();
    Drive(*form, start, rng);
    ASSERT_EQ(g_failure, "") << "form " << forms;
    ++forms;
  }
  EXPECT_GT(g_checks, 20000);
}

TEST_F(FormsRandomTest, EveryKeyCodeInEveryField) {
  std::mt19937 rng(7);
  for (int order = 0; order < 3; ++order) {
    for (int start = 1; start <= 6; ++start) {
      Boot(true, true);
      auto form = std::make_unique<form_chaos::ChaosForm>();
      form->Count = 6;
      Create_Tables(1);
      Create_Fields(6);
      Set_Field_Options(kAllowEmpty | kEraseFirst);
      const char* pictures[] = {"********************", "!!!", "@@@@", "(###)"};
      for (int id = 1; id <= 6; ++id) {
        int next = id % 6 + 1, previous = (id + 4) % 6 + 1;
        Add_Field(id, previous, next, previous, next, 5 + id * 3, 3 + id);
        Add_Message(id, 0, 25, "prompt " + std::to_string(id));
        if (id <= 4) {
          form->Capacities[id] = 10;
          form->Texts[id] = "ab";
          Bind_Text_Field(id, &form->Texts[id], 10, pictures[id - 1]);
        } else {
          form->IsNumber[id] = true;
          form->Numbers[id] = 7;
          Bind_Number_Field(id, &form->Numbers[id], id == 5 ? "######" : "", 1, 12);
        }
      }
      // Codes 0-255 as characters (0 never reaches the form) and as
      // extended keys, in order, reversed, then shuffled.
      std::vector<int> codes(512);
      std::iota(codes.begin(), codes.end(), 0);
      if (order == 1) std::reverse(codes.begin(), codes.end());
      if (order == 2) std::shuffle(codes.begin(), codes.end(), rng);
      for (int c : codes) {
        if (c < 256)
          machine().Key(static_cast<uint8_t>(c));
        else
          machine().Extended(static_cast<uint8_t>(c - 256));
      }
      Drive(*form, start, rng);
      ASSERT_EQ(g_failure, "") << "order " << order << " start " << start;
    }
  }
}

}  // namespace
