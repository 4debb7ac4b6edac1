#include "tui/forms.h"

void Forms_Start_Up() {}
