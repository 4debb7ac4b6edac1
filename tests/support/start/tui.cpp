// Start-up for tests of the toolkit: nothing above tui is linked.
#include "support/machine.h"
#include "support/start/toolkit.h"

namespace testing_support {

void Start_Rooms() {
  Start_Toolkit();
}

}  // namespace testing_support
