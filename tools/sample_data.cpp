// Writes sample PUZZLES.FIL and ZILVAR.USR files of invented content.
int main() { return 0; }
