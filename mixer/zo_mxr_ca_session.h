#pragma once

#include "base/grow_list.h"
#include "mixer/zo_mxr_ca.h"

#include <audioclient.h>
#include <audiopolicy.h>

namespace zolib::mxr {

// One live audio session: the interfaces that drive it, its process and its name.
struct session_entry {
  zo_com_ptr<IAudioSessionControl2> control;
  zo_com_ptr<ISimpleAudioVolume> volume;
  // As the session gives it until read_names; from then on 0 unless the process still runs the
  // program that the session identifier names (the system sounds keep theirs).
  uint32_t process_id = 0;
  // "System Sounds" for the system's session, else the file name of the program that the
  // session identifier names, else the session's display name; empty until read_names.
  wide_text name;
};

// Names the session of entry.control and checks its process_id, as described above.
void read_session_name(session_entry& entry);

// The live sessions of an endpoint in the platform's order: a session counts when it has not
// expired and offers its volume. Built completely by its constructor, anew whenever needed.
class zo_mxr_ca::zo_session_list {
public:
  explicit zo_session_list(IMMDevice* endpoint);
  zo_session_list(zo_session_list&&) = default;
  // A list of session `number` alone, which shares its interfaces; number is below count().
  zo_session_list only(uint32_t number) const;

  // False when the endpoint has no session manager or the manager lists no sessions.
  bool listed() const { return is_listed; }
  uint32_t count() const { return entries.size(); }
  const session_entry& entry(uint32_t number) const { return entries[number]; }

  // Names every session: each name may cost a look at a process, so only lists that show or
  // match names read them.
  void read_names();
  // Keeps the sessions of the first program whose name begins with prefix (is prefix, when
  // whole), case-blind, in order; false, with the list emptied, when no session matches. Names
  // must have been read.
  bool keep_program(const wchar_t* prefix, bool whole);

private:
  zo_session_list() = default;
  void keep_first(uint32_t kept);

  grow_list<session_entry> entries;
  bool is_listed = false;
};

// The live sessions of one device from one listing, named once.
class zo_mxr_ca::zo_sessions final : public zo_mxr::zo_sessions {
public:
  // sessions has been listed and named.
  zo_sessions(zo_mxr_ca::zo_dev* device, zo_session_list&& sessions);

  uint32_t get_count() override;
  std::unique_ptr<zo_mxr::zo_ctl> get_control(uint32_t number) override;

private:
  // The event context of its set calls (event_context_for its device's notify window).
  LPCGUID own_context() const;

  zo_mxr_ca::zo_dev* device;
  zo_session_list sessions;
};

// One program's sessions driven as one control: a value or mute goes to each of them (true
// when every session took it), the volume reads as the loudest and the mute as on only when
// every session is muted. The level is each session's master scalar under the master control's
// percent rule; the balance is kept but, as on the master control, never applied.
class zo_mxr_ca::zo_session_ctl final : public zo_mxr::zo_ctl {
public:
  // sessions holds at least one named session. A device with a notify window has each session's
  // events registered (zo_session_events), so that its changes reach the window.
  zo_session_ctl(zo_mxr_ca::zo_dev* device, zo_session_list&& sessions);
  // Unregisters the events before any session goes.
  ~zo_session_ctl() override;

  const wchar_t* get_name() override;
  uint32_t get_channels() override;
  zo_mxr::zo_dev* get_device() override;
  bool set_volume(int32_t percent) override;
  int32_t get_volume() override;
  bool read_volume(int32_t& percent) override;
  bool set_balance(int32_t percent) override;
  int32_t get_balance() override;
  bool set_mute(bool mute) override;
  bool get_mute() override;
  // Every session's level and mute must be read.
  bool read_state(int32_t& volume, bool& muted) override;
  bool is_own_notification(uint32_t message, WPARAM wparam) override;
  uint32_t get_process_id() override;
  // Every session has its own mute.
  bool has_mute() override;
  // The first session's scalar; a scalar set goes to each session.
  bool get_scalar(float& level) override;
  bool set_scalar(float level) override;
  // Whether the events of any of its sessions were registered.
  bool hears_changes() override;
  // Of the first session: its IAudioMeterInformation, its state, its instance identifier.
  bool get_peak(float& peak) override;
  uint32_t get_session_state() override;
  const wchar_t* get_session_key() override;

private:
  // The event context of its set calls (event_context_for its device's notify window).
  LPCGUID own_context() const;

  zo_mxr_ca::zo_dev* device;
  zo_session_list sessions;
  float balance = 0.0f;
  // One for each session, in order, while registered.
  grow_list<zo_com_ptr<zo_session_events>> events;
  bool key_read = false;
  wide_text key;
};

} // namespace zolib::mxr
