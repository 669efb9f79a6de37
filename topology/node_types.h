#pragma once

#include <windows.h>
#include <ks.h>
#include <ksmedia.h>

namespace zolib::mxr {

// Subtypes of topology parts that the walk and the reports tell apart.
inline constexpr GUID node_type_sum = {STATIC_KSNODETYPE_SUM};
inline constexpr GUID node_type_mux = {STATIC_KSNODETYPE_MUX};
inline constexpr GUID node_type_volume = {STATIC_KSNODETYPE_VOLUME};
inline constexpr GUID node_type_mute = {STATIC_KSNODETYPE_MUTE};

} // namespace zolib::mxr
