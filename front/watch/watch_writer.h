#pragma once

#include "mixer/report_snapshot.h"
#include "mixer/zo_mxr.h"

#include <cstdint>

// What the watch's loop tells its reader, one call for each thing it saw: the status lines of
// -w (watch.cpp) and the JSON lines of -e (events.cpp) are two such writers over the one loop.
// Every call returns false when standard output failed, which ends the watch with 40008.
class watch_writer {
public:
  using zo_mxr = zolib::mxr::zo_mxr;

  // Why a control's state is told.
  enum class reason { start, taken, changed };
  // What happened to a session.
  enum class session_news { opened, changed, closed, own_device };

  virtual ~watch_writer() = default;

  // Whether the loop also follows each device's program sessions.
  virtual bool follows_sessions() const = 0;
  // The watch of the one device that an earlier argument chose (and printed the line of).
  virtual void chosen_device(zo_mxr::zo_dev& device) = 0;
  // Once, before the first control is told.
  virtual bool begin() = 0;
  // A control's state as read now (both reads succeeded): each at the start, each of a device
  // taken anew, and one that changed. number: the control's number, or master_number.
  virtual bool control(zo_mxr::zo_dev& device, zo_mxr::zo_ctl& control, uint32_t number,
                       int32_t volume, bool muted, reason why) = 0;
  // A device became active (back, or new to a watch of every device); its controls follow.
  virtual bool device_active(zo_mxr::zo_dev& device) = 0;
  // A device is no longer active; state is the platform's DEVICE_STATE_* now, 0 when unknown.
  virtual bool device_inactive(zo_mxr::zo_dev& device, uint32_t state) = 0;
  // The device's default roles (zolib::mxr role bits) changed.
  virtual bool defaults(zo_mxr::zo_dev& device, uint32_t roles) = 0;
  // A session of the device as it was read now; a closed one as it was last read.
  virtual bool session(zo_mxr::zo_dev& device, const report_session& session,
                       session_news news) = 0;
};

// The number that control() gives a master control.
constexpr uint32_t master_number = UINT32_MAX;
