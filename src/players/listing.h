#pragma once

// Writes ZILVUSER.TXT, three lines a player.
void Print_Users();
