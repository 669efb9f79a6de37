#pragma once

#include <windows.h>
#include <ks.h>
#include <ksmedia.h>

namespace zolib::mxr {

// Subtypes of topology parts that the walk and the reports tell apart.
inline constexpr GUID node_type_sum = {STATIC_KSNODETYPE_SUM};

} // namespace zolib::mxr
