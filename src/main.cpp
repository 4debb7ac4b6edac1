#include "app/startup.h"

int main() {
  return Run_Krovnest();
}
