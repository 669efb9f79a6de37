#include "front/profile/hold.h"

#include "base/grow_list.h"
#include "front/console.h"

#include <mmsystem.h>

#include <cwchar>

using zolib::mxr::zo_mxr;

namespace {

// The holder's timer on the loop's window: a rest has ended.
constexpr UINT_PTR hold_timer = 0x686c;

// What a held control reads: its status, and the exact levels where it has them.
struct reading {
  int32_t volume = 0;
  bool muted = false;
  bool has_scalar = false;
  float scalar = 0.0f;
  grow_list<float> channels;
};

bool read_now(zo_mxr::zo_ctl& control, reading& out) {
  if (!control.read_state(out.volume, out.muted))
    return false;
  out.has_scalar = control.get_scalar(out.scalar);
  out.channels.clear();
  const uint32_t count = control.get_level_channels();
  for (uint32_t channel = 0; channel < count; ++channel)
    if (!control.get_channel_level(channel, out.channels.add()))
      return false;
  return true;
}

bool same_levels(const reading& a, const reading& b) {
  if (a.volume != b.volume || a.has_scalar != b.has_scalar ||
      (a.has_scalar && a.scalar != b.scalar) || a.channels.size() != b.channels.size())
    return false;
  for (uint32_t channel = 0; channel < a.channels.size(); ++channel)
    if (a.channels[channel] != b.channels[channel])
      return false;
  return true;
}

} // namespace

struct profile_holder::held_control {
  std::unique_ptr<zo_mxr::zo_ctl> control;
  uint32_t pace = 0;
  // What the profile sets on it: a master's or numbered control's level, or a session's.
  const report_level* level = nullptr;
  const report_session* session = nullptr;
  bool master = false;
  profile_item item = profile_item::master;
  wide_text name;
  // A session's key.
  wide_text key;
  // What is held: the levels, the mute.
  bool levels = false;
  bool mute = false;
  bool has_held = false;
  reading held;
  bool due = false;
};

struct profile_holder::held_device {
  // Declared first, so that it goes last: a device outlives its controls.
  std::unique_ptr<zo_mxr::zo_dev> device;
  grow_list<std::unique_ptr<held_control>> controls;
  grow_list<std::unique_ptr<held_control>> sessions;
};

profile_holder::profile_holder(command_state& state, HINSTANCE module, profile_restorer& restorer,
                               const report_snapshot& profile, HWND window)
    : state(state), module(module), restorer(restorer), profile(profile), window(window),
      devices(new held_device[profile.devices.size()]),
      first_pace(new uint32_t[profile.devices.size()]) {
  for (uint32_t i = 0; i < profile.devices.size(); ++i) {
    first_pace[i] = pace_count;
    pace_count += 2 + profile.devices[i].controls.size() + profile.devices[i].sessions.size();
  }
  paces.reset(new hold_pace[pace_count]);
}

profile_holder::~profile_holder() {
  release();
}

void profile_holder::release() {
  KillTimer(window, hold_timer);
  for (uint32_t i = 0; i < profile.devices.size(); ++i) {
    devices[i].sessions.clear();
    devices[i].controls.clear();
    devices[i].device.reset();
  }
}

void profile_holder::hold(held_device& device, std::unique_ptr<held_control> control) {
  if (!control->control)
    return;
  control->has_held = read_now(*control->control, control->held);
  (control->session ? device.sessions : device.controls).add() = std::move(control);
}

void profile_holder::open(uint32_t index, const wchar_t* id) {
  held_device& held = devices[index];
  const report_device& saved = profile.devices[index];
  held.device = state.mixer->get_device_by_name(id, window);
  if (!held.device)
    return;
  if (saved.has_master) {
    std::unique_ptr<held_control> master(new held_control);
    master->control = held.device->get_control(zolib::mxr::select_master, 0, 0);
    master->pace = first_pace[index] + 1;
    master->level = &saved.master;
    master->master = true;
    master->levels = saved.master.has_volume || saved.master.has_scalar ||
                     saved.master.channel_levels.size() > 0;
    master->mute = saved.master.has_mute;
    hold(held, std::move(master));
  }
  grow_list<std::unique_ptr<zo_mxr::zo_ctl>> matched;
  restorer.match_controls(*held.device, saved, matched);
  for (uint32_t c = 0; c < matched.size(); ++c) {
    const report_level& level = saved.controls[c].level;
    std::unique_ptr<held_control> control(new held_control);
    control->control = std::move(matched[c]);
    control->pace = first_pace[index] + 2 + c;
    control->level = &level;
    control->item = control_item(saved.controls[c], control->name);
    control->levels = level.has_volume || level.channel_levels.size() > 0;
    control->mute = level.has_mute;
    hold(held, std::move(control));
  }
}

void profile_holder::list_sessions(uint32_t index) {
  held_device& held = devices[index];
  const report_device& saved = profile.devices[index];
  if (!held.device || saved.sessions.size() == 0)
    return;
  grow_list<std::unique_ptr<held_control>> known = std::move(held.sessions);
  const std::unique_ptr<zo_mxr::zo_sessions> listed = held.device->get_sessions(0);
  grow_list<std::unique_ptr<zo_mxr::zo_ctl>> live;
  for (uint32_t n = 0; listed && n < listed->get_count(); ++n)
    live.add() = listed->get_control(n);
  // Each held at the saved session that the restore gives it.
  grow_list<session_pair> pairs;
  pair_sessions(live, saved, pairs);
  for (uint32_t n = 0; n < live.size(); ++n) {
    const uint32_t chosen = pairs[n].saved;
    if (chosen == saved.sessions.size())
      continue;
    wide_text key;
    zolib::mxr::session_key_of(*live[n], key);
    bool kept = false;
    for (uint32_t k = 0; k < known.size() && !kept; ++k) {
      if (known[k] && std::wcscmp(known[k]->key.text(), key.text()) == 0) {
        held.sessions.add() = std::move(known[k]);
        kept = true;
      }
    }
    if (kept)
      continue;
    const report_session& program = saved.sessions[chosen];
    std::unique_ptr<held_control> session(new held_control);
    session->control = std::move(live[n]);
    session->pace = first_pace[index] + 2 + saved.controls.size() + chosen;
    session->session = &program;
    session->item = profile_item::session;
    session->name.assign(program.name.text());
    session->key = key;
    session->levels = program.has_volume || program.has_scalar;
    session->mute = program.has_mute;
    hold(held, std::move(session));
  }
}

void profile_holder::take() {
  for (uint32_t i = 0; i < profile.devices.size(); ++i) {
    held_device& held = devices[i];
    zo_mxr::zo_dev* const paired = restorer.paired(i);
    int32_t volume = 0;
    bool muted = false;
    // The same endpoint, still there, and its controls still answer: it keeps what it holds.
    const bool same = paired && held.device &&
                      std::wcscmp(held.device->get_id(), paired->get_id()) == 0 &&
                      held.device->is_active() && held.controls.size() > 0 &&
                      held.controls[0]->control->read_state(volume, muted);
    if (!same) {
      held.sessions.clear();
      held.controls.clear();
      held.device.reset();
      if (paired)
        open(i, paired->get_id());
    }
    list_sessions(i);
  }
}

bool profile_holder::heard(const MSG& message) {
  if (message.message == WM_TIMER && message.wParam == hold_timer) {
    KillTimer(window, hold_timer);
    timer_due = true;
    return true;
  }
  if (message.message != MM_MIXM_CONTROL_CHANGE)
    return false;
  for (uint32_t i = 0; i < profile.devices.size(); ++i)
    for (auto* list : {&devices[i].controls, &devices[i].sessions})
      for (uint32_t c = 0; c < list->size(); ++c)
        if ((*list)[c]->control->is_own_notification(message.message, message.wParam))
          (*list)[c]->due = true;
  return true;
}

bool profile_holder::paced(uint32_t pace, zo_mxr::zo_dev& device, profile_item item,
                           const wchar_t* name) {
  const hold_pace::step step = paces[pace].changed(GetTickCount64());
  if (step == hold_pace::step::put_back)
    return true;
  if (step == hold_pace::step::let_go) {
    wide_text what;
    append_item(what, device.get_name(), item, name);
    const wchar_t* const text = what.text();
    write_filled_line(state, module, IDS_HOLD_LET_GO, &text, 1, true);
    arm_timer();
  }
  return false;
}

void profile_holder::arm_timer() {
  const uint64_t now = GetTickCount64();
  uint64_t first = 0;
  for (uint32_t p = 0; p < pace_count; ++p) {
    const uint64_t end = paces[p].rest_end();
    if (end != 0 && (first == 0 || end < first))
      first = end;
  }
  if (first == 0)
    KillTimer(window, hold_timer);
  else
    SetTimer(window, hold_timer, static_cast<UINT>(first > now ? first - now : 0), nullptr);
}

void profile_holder::put_back_due() {
  if (timer_due) {
    timer_due = false;
    // What rested is held again: everything is read, and what differs is put back.
    const uint64_t now = GetTickCount64();
    for (uint32_t p = 0; p < pace_count; ++p)
      paces[p].wake(now);
    for (uint32_t i = 0; i < profile.devices.size(); ++i)
      for (auto* list : {&devices[i].controls, &devices[i].sessions})
        for (uint32_t c = 0; c < list->size(); ++c)
          (*list)[c]->due = true;
    put_back_defaults();
    arm_timer();
  }
  for (uint32_t i = 0; i < profile.devices.size(); ++i) {
    held_device& held = devices[i];
    for (auto* list : {&held.controls, &held.sessions}) {
      for (uint32_t c = 0; c < list->size(); ++c) {
        held_control& entry = *(*list)[c];
        if (!entry.due)
          continue;
        entry.due = false;
        reading now;
        // A control that reads no more went with its device, which the devices' news tells.
        if (!read_now(*entry.control, now))
          continue;
        if (!entry.has_held) {
          entry.held = std::move(now);
          entry.has_held = true;
          continue;
        }
        const bool moved = (entry.levels && !same_levels(now, entry.held)) ||
                           (entry.mute && now.muted != entry.held.muted);
        if (!moved || !paced(entry.pace, *held.device, entry.item, entry.name.text()))
          continue;
        if (entry.session)
          restorer.put_back_session(*held.device, *entry.control, *entry.session);
        else
          restorer.put_back_level(*held.device, *entry.control, *entry.level, entry.master,
                                  entry.name.text(), entry.item);
      }
    }
  }
}

void profile_holder::put_back_defaults() {
  restorer.restore_defaults(profile, true, this);
}

bool profile_holder::may_move(uint32_t index) {
  zo_mxr::zo_dev* const device = restorer.paired(index);
  return device && paced(first_pace[index], *device, profile_item::default_roles, L"");
}
