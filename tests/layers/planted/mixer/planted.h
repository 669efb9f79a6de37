#pragma once

#include "base/texts.h"
#include "front/pages/page_builder.h"
#include "mixer/zo_mxr.h"
