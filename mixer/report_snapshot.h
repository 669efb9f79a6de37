#pragma once

#include "base/grow_list.h"
#include "base/texts.h"
#include "mixer/zo_mxr.h"

#include <cstdint>

// Everything the report document tells, read from the mixer model once; plain data, so that
// the document is written without asking the platform anything.

struct report_range {
  float min_db = 0.0f;
  float max_db = 0.0f;
  float step_db = 0.0f;
};

struct report_level {
  int32_t volume = 0;
  // Whether a profile names the volume; a profile written by hand may leave it out.
  bool has_volume = false;
  uint32_t channels = 0;
  bool has_mute = false;
  bool mute = false;
  // Exact levels as read: a master's scalar and each channel's scalar, a numbered control's
  // level in dB and range of each channel. A level that cannot be read, or is read as no
  // number, leaves has_scalar false or the lists empty.
  bool has_scalar = false;
  float scalar = 0.0f;
  grow_list<float> channel_levels;
  grow_list<report_range> ranges;
  // The meter's peak, 0 to 1; a master's only.
  bool has_peak = false;
  float peak = 0.0f;
};

struct report_control {
  uint32_t number = 0;
  wide_text name;
  // Whether a profile names the number and the name: one of them at least.
  bool has_number = false;
  bool has_name = false;
  report_level level;
};

struct report_session {
  wide_text name;
  uint32_t pid = 0;
  int32_t volume = 0;
  bool mute = false;
  // Whether a profile names the volume and the mute.
  bool has_volume = false;
  bool has_mute = false;
  // The endpoint id of the program's own device for each role (console, multimedia,
  // communications); empty where it follows the system's default.
  wide_text preferred[zolib::mxr::role_count];
  // False when the platform could not tell a role's own device: the document then knows none.
  bool preferred_known = true;
  bool has_scalar = false;
  float scalar = 0.0f;
  // One of the zolib::mxr session_state_* constants; unknown where it could not be read.
  uint32_t state = zolib::mxr::session_state_unknown;
  bool has_peak = false;
  float peak = 0.0f;
};

// One part the topology walk reached, in walk order: its parts are the items after it that lie
// deeper, up to the next item at its depth or above.
struct report_part {
  uint32_t depth = 0;
  wide_text name;
  uint32_t local_id = 0;
  bool connector = false;
  // The connector type of a connector, the node type of a subunit, as the device map shows them.
  wide_text type;
  // Names with static storage, as the device map shows them.
  grow_list<const wchar_t*> interfaces;
};

struct report_device {
  wide_text id;
  wide_text name;
  bool capture = false;
  // Whether a profile names the id and the flow; a profile written by hand may give a name
  // alone.
  bool has_id = false;
  bool has_flow = false;
  // Bits of the zolib::mxr role constants.
  uint32_t default_roles = 0;
  bool has_master = false;
  report_level master;
  grow_list<report_control> controls;
  // False: the platform gives no session list.
  bool has_sessions = false;
  grow_list<report_session> sessions;
  grow_list<report_part> topology;
};

// An endpoint that is not active: nothing of it but what names it.
struct report_other_device {
  wide_text id;
  wide_text name;
  bool capture = false;
  // The platform's DEVICE_STATE_* value.
  uint32_t state = 0;
};

struct report_snapshot {
  wide_text version;
  grow_list<report_device> devices;
  // False where the platform does not list them: the document says null.
  bool has_other_devices = false;
  grow_list<report_other_device> other_devices;
};
