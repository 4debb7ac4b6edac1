// libFuzzer target: random key streams over random forms on the scripted
// machine. The input's first bytes build the form (fields, pictures, options,
// prompts), the rest are keys and mouse movements. Whatever arrives, the
// form must stay consistent at every key it waits for: cursor inside the
// field, text within the field's input positions, variables within their
// capacity, and no fatal error or crash.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/scripted.h"
#include "support/form_chaos.h"
#include "tui/forms.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

form_chaos::ChaosForm* g_form = nullptr;

void Fail(const std::string& what) {
  std::fprintf(stderr, "forms fuzz: %s\n", what.c_str());
  std::abort();
}

void Check_Hook() {
  std::string e = form_chaos::Check(*g_form);
  if (!e.empty()) Fail(e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  platform::ScriptedBackend machine(true, true);
  platform::Install_Backend(&machine);
  // The start-ups a form needs, in the program's order.
  Screen_Start_Up();
  Keyboard_Start_Up();
  Windows_Start_Up();
  Forms_Start_Up();
  form_chaos::ByteSource in(data, size);
  auto form = std::make_unique<form_chaos::ChaosForm>();
  int start = form_chaos::Build(*form, in);
  form_chaos::Queue_Keys(machine, in, 4096);
  g_form = form.get();
  Set_Idle_Hook(Check_Hook);
  try {
    // At least once, and again from another field whenever the form ends
    // before the keys do.
    int runs = 0;
    do {
      Run_Form(start);
      Check_Hook();
      start = 1 + ++runs % form->Count;
    } while (machine.Remaining() > 0 && runs < 64);
  } catch (const platform::ScriptExhausted&) {
  } catch (const platform::Halted& h) {
    Fail("halted with code " + std::to_string(h.Code));
  }
  Check_Hook();
  Set_Idle_Hook(nullptr);
  platform::Install_Backend(nullptr);
  return 0;
}
