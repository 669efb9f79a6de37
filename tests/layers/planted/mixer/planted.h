#pragma once

#include "base/texts.h"
#include "front/page_builder.h"
#include "mixer/zo_mxr.h"
