#include "players/editor.h"

void User_Editor() {}
