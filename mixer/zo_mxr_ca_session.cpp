#include "mixer/zo_mxr_ca_session.h"

#include "base/case_blind.h"
#include "mixer/volume_law.h"
#include "mixer/zo_audio_meter.h"
#include "mixer/zo_notify.h"
#include "mixer/zo_process_name.h"

#include <cwchar>
#include <utility>

namespace zolib::mxr {

namespace {

bool same_name(const wide_text& a, const wide_text& b) {
  return a.length() == b.length() && begins_with_case_blind(a.text(), b.text());
}

} // namespace

// The program comes from the session identifier, which outlives the process: once a program
// has ended, Windows may give its id to another, and a service's process may not be opened.
void read_session_name(session_entry& entry) {
  if (entry.control->IsSystemSoundsSession() == S_OK) {
    entry.name.assign(L"System Sounds");
    return;
  }
  zo_co_task_text identifier;
  wide_text image;
  if (SUCCEEDED(entry.control->GetSessionIdentifier(identifier.put())) && identifier.get() &&
      read_identifier_image(identifier.get(), image)) {
    entry.name.assign(file_name_of(image.text()));
    if (!process_runs_image(entry.process_id, image.text()))
      entry.process_id = 0;
    return;
  }
  // Without a program to match, the process id names nothing known.
  entry.process_id = 0;
  zo_co_task_text display;
  if (SUCCEEDED(entry.control->GetDisplayName(display.put())) && display.get())
    entry.name.assign(display.get());
}

zo_mxr_ca::zo_session_list::zo_session_list(IMMDevice* endpoint) {
  zo_com_ptr<IAudioSessionManager2> manager;
  if (FAILED(endpoint->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr,
                                manager.put_void())) ||
      !manager)
    return;
  zo_com_ptr<IAudioSessionEnumerator> listing;
  if (FAILED(manager->GetSessionEnumerator(listing.put())) || !listing)
    return;
  int count = 0;
  if (FAILED(listing->GetCount(&count)))
    return;
  is_listed = true;
  for (int index = 0; index < count; ++index) {
    zo_com_ptr<IAudioSessionControl> session;
    if (FAILED(listing->GetSession(index, session.put())) || !session)
      continue;
    session_entry entry;
    entry.control = session.try_query<IAudioSessionControl2>();
    if (!entry.control)
      continue;
    // A state that cannot be read is not known to be live.
    AudioSessionState state = AudioSessionStateExpired;
    if (FAILED(entry.control->GetState(&state)) || state == AudioSessionStateExpired)
      continue;
    entry.volume = session.try_query<ISimpleAudioVolume>();
    if (!entry.volume)
      continue;
    DWORD process_id = 0;
    // A session of several processes answers AUDCLNT_S_NO_SINGLE_PROCESS, with the process that
    // created it.
    if (FAILED(entry.control->GetProcessId(&process_id)))
      process_id = 0;
    entry.process_id = process_id;
    entries.add() = std::move(entry);
  }
}

zo_mxr_ca::zo_session_list zo_mxr_ca::zo_session_list::only(uint32_t number) const {
  zo_session_list single;
  single.is_listed = true;
  session_entry& copy = single.entries.add();
  const session_entry& source = entries[number];
  copy.control = source.control.share();
  copy.volume = source.volume.share();
  copy.process_id = source.process_id;
  copy.name = source.name;
  return single;
}

void zo_mxr_ca::zo_session_list::read_names() {
  for (uint32_t i = 0; i < entries.size(); ++i)
    read_session_name(entries[i]);
}

void zo_mxr_ca::zo_session_list::keep_first(uint32_t kept) {
  // Releases the interfaces of the sessions left out now, not when the list goes.
  while (entries.size() > kept)
    entries.remove_last();
}

bool zo_mxr_ca::zo_session_list::keep_program(const wchar_t* prefix, bool whole) {
  const uint32_t count = entries.size();
  const size_t prefix_length = std::wcslen(prefix);
  uint32_t first = 0;
  while (first < count && !(begins_with_case_blind(entries[first].name.text(), prefix) &&
                            (!whole || entries[first].name.length() == prefix_length)))
    ++first;
  // The program's sessions move to the front in order; where no name matched, none is kept.
  uint32_t kept = 0;
  const wide_text program = first < count ? entries[first].name : wide_text();
  for (uint32_t i = first; i < count; ++i) {
    if (!same_name(entries[i].name, program))
      continue;
    if (kept != i)
      entries[kept] = std::move(entries[i]);
    ++kept;
  }
  keep_first(kept);
  return kept != 0;
}

std::unique_ptr<zo_mxr::zo_sessions> zo_mxr_ca::zo_dev::get_sessions(uint32_t) {
  zo_session_list sessions(endpoint.get());
  if (!sessions.listed())
    return nullptr;
  sessions.read_names();
  return std::make_unique<zo_mxr_ca::zo_sessions>(this, std::move(sessions));
}

zo_mxr_ca::zo_sessions::zo_sessions(zo_mxr_ca::zo_dev* device, zo_session_list&& sessions)
    : device(device), sessions(std::move(sessions)) {}

uint32_t zo_mxr_ca::zo_sessions::get_count() {
  return sessions.count();
}

std::unique_ptr<zo_mxr::zo_ctl> zo_mxr_ca::zo_sessions::get_control(uint32_t number) {
  if (number >= sessions.count())
    return nullptr;
  return std::make_unique<zo_session_ctl>(device, sessions.only(number));
}

std::unique_ptr<zo_mxr::zo_ctl> zo_mxr_ca::zo_dev::get_named_control(uint32_t kind, uint32_t,
                                                                     const wchar_t* name) {
  if ((kind != select_session && kind != select_program) || !name || !*name)
    return nullptr;
  zo_session_list sessions(endpoint.get());
  sessions.read_names();
  if (!sessions.keep_program(name, kind == select_program))
    return nullptr;
  return std::make_unique<zo_session_ctl>(this, std::move(sessions));
}

zo_mxr_ca::zo_session_ctl::zo_session_ctl(zo_mxr_ca::zo_dev* device, zo_session_list&& sessions)
    : device(device), sessions(std::move(sessions)) {
  const HWND window = device->get_notify_window();
  for (uint32_t i = 0; window && i < this->sessions.count(); ++i) {
    IAudioSessionControl2* const control = this->sessions.entry(i).control.get();
    zo_com_ptr<zo_session_events> callback;
    callback.attach(new zo_session_events(control, window));
    // A refusal leaves a session that works without events.
    if (SUCCEEDED(control->RegisterAudioSessionNotification(callback.get())))
      events.add() = std::move(callback);
    else
      events.add();
  }
}

zo_mxr_ca::zo_session_ctl::~zo_session_ctl() {
  for (uint32_t i = 0; i < events.size(); ++i)
    if (events[i])
      sessions.entry(i).control->UnregisterAudioSessionNotification(events[i].get());
}

bool zo_mxr_ca::zo_session_ctl::hears_changes() {
  for (uint32_t i = 0; i < events.size(); ++i)
    if (events[i])
      return true;
  return false;
}

bool zo_mxr_ca::zo_session_ctl::get_peak(float& peak) {
  const zo_com_ptr<zo_audio_meter> meter = sessions.entry(0).control.try_query<zo_audio_meter>();
  return read_peak(meter.get(), peak);
}

uint32_t zo_mxr_ca::zo_session_ctl::get_session_state() {
  AudioSessionState state = AudioSessionStateExpired;
  if (FAILED(sessions.entry(0).control->GetState(&state)))
    return session_state_unknown;
  switch (state) {
  case AudioSessionStateInactive:
    return session_state_inactive;
  case AudioSessionStateActive:
    return session_state_active;
  case AudioSessionStateExpired:
    return session_state_expired;
  }
  return session_state_unknown;
}

const wchar_t* zo_mxr_ca::zo_session_ctl::get_session_key() {
  if (!key_read) {
    key_read = true;
    zo_co_task_text instance;
    if (SUCCEEDED(sessions.entry(0).control->GetSessionInstanceIdentifier(instance.put())) &&
        instance.get())
      key.assign(instance.get());
  }
  return key.text();
}

const wchar_t* zo_mxr_ca::zo_session_ctl::get_name() {
  return sessions.entry(0).name.text();
}

uint32_t zo_mxr_ca::zo_session_ctl::get_channels() {
  return 1;
}

zo_mxr::zo_dev* zo_mxr_ca::zo_session_ctl::get_device() {
  return device;
}

LPCGUID zo_mxr_ca::zo_session_ctl::own_context() const {
  return event_context_for(device->get_notify_window());
}

bool zo_mxr_ca::zo_session_ctl::set_volume(int32_t percent) {
  return set_scalar(percent_to_position(percent));
}

bool zo_mxr_ca::zo_session_ctl::set_scalar(float level) {
  bool taken = true;
  for (uint32_t i = 0; i < sessions.count(); ++i) {
    if (FAILED(sessions.entry(i).volume->SetMasterVolume(level, own_context())))
      taken = false;
  }
  return taken;
}

bool zo_mxr_ca::zo_session_ctl::get_scalar(float& level) {
  level = 0.0f;
  return SUCCEEDED(sessions.entry(0).volume->GetMasterVolume(&level));
}

int32_t zo_mxr_ca::zo_session_ctl::get_volume() {
  int32_t percent = 0;
  read_volume(percent);
  return percent;
}

// The loudest session; false when a session's level could not be read, so that no change
// starts from a made-up level.
bool zo_mxr_ca::zo_session_ctl::read_volume(int32_t& percent) {
  float loudest = 0.0f;
  bool read = true;
  for (uint32_t i = 0; i < sessions.count(); ++i) {
    float level = 0.0f;
    if (FAILED(sessions.entry(i).volume->GetMasterVolume(&level))) {
      read = false;
      continue;
    }
    if (level > loudest)
      loudest = level;
  }
  percent = position_to_percent(loudest);
  return read;
}

bool zo_mxr_ca::zo_session_ctl::set_balance(int32_t percent) {
  balance = balance_fraction(percent);
  return true;
}

int32_t zo_mxr_ca::zo_session_ctl::get_balance() {
  return balance_percent(balance);
}

bool zo_mxr_ca::zo_session_ctl::set_mute(bool mute) {
  bool taken = true;
  for (uint32_t i = 0; i < sessions.count(); ++i) {
    if (FAILED(sessions.entry(i).volume->SetMute(mute ? TRUE : FALSE, own_context())))
      taken = false;
  }
  return taken;
}

bool zo_mxr_ca::zo_session_ctl::get_mute() {
  // Muted only when nothing of the program can be heard.
  for (uint32_t i = 0; i < sessions.count(); ++i) {
    // A session whose mute cannot be read counts as heard, as the master's mute reads as off.
    BOOL muted = FALSE;
    if (FAILED(sessions.entry(i).volume->GetMute(&muted)) || !muted)
      return false;
  }
  return true;
}

bool zo_mxr_ca::zo_session_ctl::read_state(int32_t& volume, bool& muted) {
  bool all_muted = true;
  for (uint32_t i = 0; i < sessions.count(); ++i) {
    BOOL session_muted = FALSE;
    if (FAILED(sessions.entry(i).volume->GetMute(&session_muted)))
      return false;
    all_muted = all_muted && session_muted;
  }
  int32_t percent = 0;
  if (!read_volume(percent))
    return false;
  muted = all_muted;
  volume = percent;
  return true;
}

bool zo_mxr_ca::zo_session_ctl::is_own_notification(uint32_t message, WPARAM wparam) {
  // Pointer values only, as for the other controls.
  if (message != MM_MIXM_CONTROL_CHANGE)
    return false;
  for (uint32_t i = 0; i < events.size(); ++i)
    if (events[i] && wparam == reinterpret_cast<WPARAM>(sessions.entry(i).control.get()))
      return true;
  return false;
}

// The first session whose process still runs the program: one that has ended names nobody.
uint32_t zo_mxr_ca::zo_session_ctl::get_process_id() {
  for (uint32_t i = 0; i < sessions.count(); ++i) {
    if (sessions.entry(i).process_id != 0)
      return sessions.entry(i).process_id;
  }
  return 0;
}

bool zo_mxr_ca::zo_session_ctl::has_mute() {
  return true;
}

} // namespace zolib::mxr
