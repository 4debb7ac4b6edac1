#include "common/browse.h"

#include "common/dialogs.h"
#include "tui/keys.h"
#include "tui/screen.h"

void Run_Browse_Loop(const BrowseCommands& c) {
  for (;;) {
    bool loaded = c.Load();
    c.Show();
    uint8_t k = Upper_Key(Get_Key());
    if (k == key::kEsc) return;
    if (k == 'A') {
      if (!c.Add()) return;
      continue;
    }
    if (*c.Count == 0) continue;  // nothing to page, edit, jump to or delete
    switch (k) {
      case 'P':
        if (*c.Current > 0) --*c.Current;
        break;
      case 'N':
        if (*c.Current < *c.Count - 1) ++*c.Current;
        break;
      case 'G':
        c.Go_To();
        break;
      case 'E':
        // Never write over a record that could not be read.
        if (loaded) c.Edit();
        break;
      case 'D':
        if (loaded) c.Delete();
        break;
      default:
        break;
    }
  }
}
