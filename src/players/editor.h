#pragma once

// The player editor (Editor System, User Editor).
void User_Editor();
