#include "dialog/quarn_dlg.h"
#include "mixer/planted.h"
