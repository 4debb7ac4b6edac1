// Input-field forms.
#pragma once

void Forms_Start_Up();
