// Start-up for tests of the whole program: its own Start_Up.
#include "app/startup.h"
#include "support/machine.h"

namespace testing_support {

void Start_Rooms() {
  Start_Up();
}

}  // namespace testing_support
