// Kept apart: <term.h> defines macros (lines, columns, ...) that would
// collide with names in terminal.cpp.
#include "platform/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace platform {

bool Terminfo_Knows(const char* name, int fd) {
  int error = 0;
  TERMINAL* before = cur_term;
  const bool known = setupterm(name, fd, &error) == OK;
  if (cur_term && cur_term != before) del_curterm(cur_term);
  set_curterm(before);
  return known;
}

}  // namespace platform
