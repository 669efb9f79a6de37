#pragma once

#include "front/profile/hold_pace.h"
#include "front/profile/restore.h"

#include <memory>

// What -l holds beyond what -k keeps: the levels and mutes that the profile names, on the
// devices paired now, and their default roles. A held control is read when it is taken, and
// whatever then changes it away from that reading (another program, the user, the platform) is
// put back as the restore sets it, with its status line; the changes of quarn itself carry its
// event context and are not heard (zolib::mxr::own_event_context). A default that moved away from
// a device of the profile goes back to it. Each item is put back within its pace (hold_pace):
// when it is let go, one line on standard error names it; when the rest ends it is held again and
// put back if it differs.
class profile_holder final : public default_gate {
public:
  profile_holder(command_state& state, HINSTANCE module, profile_restorer& restorer,
                 const report_snapshot& profile, HWND window);
  ~profile_holder();
  profile_holder(const profile_holder&) = delete;
  profile_holder& operator=(const profile_holder&) = delete;

  // Takes what the devices paired now hold: a device held before keeps its controls while it is
  // the same endpoint and answers, else they are taken anew; the sessions of the profile's
  // programs are listed again, those known kept. What is new is held as it reads now.
  void take();
  // Lets go of every held control and device.
  void release();
  // True for a message of a held control's change or of the holder's timer, which then makes
  // its items due.
  bool heard(const MSG& message);
  // Each due item that reads otherwise than it was held at is put back, or let go.
  void put_back_due();
  // The default roles that moved away from the profile's devices go back, each device's within
  // its pace.
  void put_back_defaults();
  bool may_move(uint32_t index) override;

private:
  struct held_control;
  struct held_device;

  // Opens the endpoint of the paired device with the window and takes its master and numbered
  // controls that the profile names.
  void open(uint32_t index, const wchar_t* id);
  void list_sessions(uint32_t index);
  void hold(held_device& device, std::unique_ptr<held_control> control);
  // The put-back of an item that changed, or its letting go, after its pace; true to put back.
  bool paced(uint32_t pace, zolib::mxr::zo_mxr::zo_dev& device, profile_item item,
             const wchar_t* name);
  // The timer for the first rest that ends, or none.
  void arm_timer();

  command_state& state;
  HINSTANCE module;
  profile_restorer& restorer;
  const report_snapshot& profile;
  const HWND window;
  // One for each device of the profile.
  std::unique_ptr<held_device[]> devices;
  // For each device of the profile, its defaults, its master, its numbered controls and its
  // sessions, in that order, from first_pace of the device on.
  std::unique_ptr<hold_pace[]> paces;
  std::unique_ptr<uint32_t[]> first_pace;
  uint32_t pace_count = 0;
  bool timer_due = false;
};
