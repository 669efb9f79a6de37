#pragma once

#include "base/fixed_text.h"
#include "base/texts.h"

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <memory>

// Of the report's snapshot (front/report/report.h), in which a device hands over its topology.
template <class T> class grow_list;
struct report_part;
struct report_other_device;

namespace zolib::mxr {

// Selector kinds of get_control.
constexpr uint32_t select_master = 0;
constexpr uint32_t select_number = 1;
// The audio sessions of programs: get_control takes the number of a live session as code,
// get_named_control a program name.
constexpr uint32_t select_session = 0x10;
// As select_session for get_named_control, but the program's whole name, letter case aside: for
// a name that quarn found itself (the program in front), which a longer one must not match.
constexpr uint32_t select_program = 0x11;

// The control numbers that the command letters l, s, c, w and a select: the component type
// codes that the letters have always stood for, so that each still reaches the numbered control
// of that number (which a device rarely has).
constexpr uint32_t component_line = 0x1002;
constexpr uint32_t component_synthesizer = 0x1004;
constexpr uint32_t component_compact_disc = 0x1005;
constexpr uint32_t component_wave_out = 0x1008;
constexpr uint32_t component_auxiliary = 0x1009;

// Roles a device can be the default for, as a set of bits: bit n is the platform's role n.
constexpr uint32_t role_console = 1u << 0;
constexpr uint32_t role_multimedia = 1u << 1;
constexpr uint32_t role_communications = 1u << 2;
constexpr uint32_t role_all = role_console | role_multimedia | role_communications;
constexpr uint32_t role_count = 3;

// What notify_sessions posts: a program opened an audio session. wParam: the session's process
// id as its control gives it (zo_ctl::get_process_id); lParam: session_tag of the endpoint's id
// and the session's name.
constexpr UINT session_created_message = WM_APP + 1;

// A tag of a session's endpoint id and name that fits a message: equal texts give equal tags
// (FNV-1a over the units of both, the terminator between them), other texts other tags but for
// a chance of one in 2^64.
inline LPARAM session_tag(const wchar_t* endpoint_id, const wchar_t* name) {
  uint64_t hash = 14695981039346656037ull;
  for (const wchar_t* text : {endpoint_id, name}) {
    const wchar_t* unit = text;
    do
      hash = (hash ^ static_cast<uint16_t>(*unit)) * 1099511628211ull;
    while (*unit++);
  }
  return static_cast<LPARAM>(static_cast<ULONG_PTR>(hash));
}
// A session's state, as get_session_state reads it.
constexpr uint32_t session_state_unknown = 0;
constexpr uint32_t session_state_inactive = 1;
constexpr uint32_t session_state_active = 2;
constexpr uint32_t session_state_expired = 3;

// The machine's audio system. Failures show as 0 or null; every object handed out is owned by
// the caller through the unique_ptr it comes in, and is used only while the mixer lives.
class zo_mxr {
public:
  class zo_ctl;
  class zo_units;
  class zo_own_devs;
  class zo_sessions;

  // One audio endpoint, playback or recording.
  class zo_dev {
  public:
    virtual ~zo_dev() = default;
    // Never null; the empty text when the device has no known name. Valid while the device
    // lives.
    virtual const wchar_t* get_name() = 0;
    virtual bool is_capture() = 0;
    // The data flow, as is_capture gives it, into capture; false, with capture unchanged, when
    // it cannot be read.
    virtual bool read_flow(bool& capture) {
      capture = is_capture();
      return true;
    }
    virtual uint32_t get_device_id_count() = 0;
    // A new control, or null. The device must outlive it. What code holds goes by kind: 0 for
    // select_master, a control number for select_number (a type letter's component_* among
    // them), the number of a live session for select_session.
    virtual std::unique_ptr<zo_ctl> get_control(uint32_t kind, uint32_t device_id,
                                                uint32_t code) = 0;
    // The live audio sessions from one listing, or null when the device lists none. The device
    // must outlive them.
    virtual std::unique_ptr<zo_sessions> get_sessions(uint32_t device_id) = 0;
    // A new control, or null. Kind select_session: every live session of the first program
    // whose name begins with name, case-blind, as one control; select_program: of the program
    // named name, case-blind. Other kinds: null.
    virtual std::unique_ptr<zo_ctl> get_named_control(uint32_t kind, uint32_t device_id,
                                                      const wchar_t* name) = 0;
    // Makes the device the default of its data flow for each role in the set, in role order,
    // stopping at the first refusal and putting back the roles switched before it; true when
    // it is now the default for all of them. Bits
    // beyond role_all are ignored; a set without a role gives false.
    virtual bool make_default(uint32_t roles) = 0;
    // The endpoint id; never null, valid while the device lives.
    virtual const wchar_t* get_id() = 0;
    // The numbered controls from one look at the topology, or null. The device must outlive
    // them.
    virtual std::unique_ptr<zo_units> get_units(uint32_t device_id) = 0;
    // Whether the endpoint is active now: an endpoint unplugged, disabled or removed since the
    // device was handed out is not, and the controls taken from it answer nothing any more.
    virtual bool is_active() { return true; }
    // The device map's body (-m): a line for the endpoint, then one for each part that the walk
    // of the topology reaches. A device without a topology to walk appends nothing.
    virtual void append_map(wide_text& text) { static_cast<void>(text); }
    // The parts of the same walk, as the report keeps them.
    virtual void take_topology(grow_list<report_part>& parts) { static_cast<void>(parts); }
  };

  // The numbered controls of one device, found once: each control is made from the same list.
  class zo_units {
  public:
    virtual ~zo_units() = default;
    virtual uint32_t get_count() = 0;
    // A new control for the number, as get_control with select_number gives it, or null.
    virtual std::unique_ptr<zo_ctl> get_control(uint32_t number) = 0;
    // Whether the look at the topology read it whole: false when a call failed, so that a
    // control not listed may yet be there.
    virtual bool is_whole() { return true; }
  };

  // The live audio sessions of one device, listed and named once: each control is made from the
  // same list, so a page of n sessions costs one listing, not n.
  class zo_sessions {
  public:
    virtual ~zo_sessions() = default;
    virtual uint32_t get_count() = 0;
    // A new control over session `number` alone, as get_control with select_session gives it,
    // or null.
    virtual std::unique_ptr<zo_ctl> get_control(uint32_t number) = 0;
  };

  // Volume, balance and mute of a device's master or of one numbered control.
  class zo_ctl {
  public:
    virtual ~zo_ctl() = default;
    virtual const wchar_t* get_name() = 0;
    virtual uint32_t get_channels() = 0;
    virtual zo_dev* get_device() = 0;
    // Percent, clamped by the control; true when the platform took the level.
    virtual bool set_volume(int32_t percent) = 0;
    // The percent that a relative change asks for, and the change's sign (not 0). A control
    // whose levels move in steps moves at least one step that way from its loudest channel;
    // others set the percent.
    virtual bool set_relative_volume(int32_t percent, int32_t direction) {
      static_cast<void>(direction);
      return set_volume(percent);
    }
    // Percent, 0 to 100.
    virtual int32_t get_volume() = 0;
    // The same percent, and whether every read it took succeeded: a relative change starts only
    // from a volume that was read.
    virtual bool read_volume(int32_t& percent) {
      percent = get_volume();
      return true;
    }
    // Percent, -100 to 100; stored and applied by the next set_volume.
    virtual bool set_balance(int32_t percent) = 0;
    virtual int32_t get_balance() = 0;
    // True when the platform took the mute state.
    virtual bool set_mute(bool mute) = 0;
    virtual bool get_mute() = 0;
    // The volume and the mute as get_volume and get_mute give them, from reads that all
    // succeeded; false, with the out-values unchanged, when one failed.
    virtual bool read_state(int32_t& volume, bool& muted) {
      muted = get_mute();
      volume = get_volume();
      return true;
    }
    virtual bool is_own_notification(uint32_t message, WPARAM wparam) = 0;
    // Whether a change callback was registered: the service will tell the control's window of
    // its changes.
    virtual bool hears_changes() { return false; }
    // The process of the first session a session control drives; 0 for other controls.
    virtual uint32_t get_process_id() = 0;
    // Whether the control has a mute that set_mute and get_mute reach.
    virtual bool has_mute() = 0;
    // The meter's peak (0 to 1) of a master's endpoint or of a session's first stream, read
    // now; false, with 0, where there is no meter or the read fails.
    virtual bool get_peak(float& peak) {
      peak = 0.0f;
      return false;
    }
    // The state of a session control's first session; session_state_unknown for other
    // controls and for a read that failed.
    virtual uint32_t get_session_state() { return session_state_unknown; }
    // What tells a session control's first session from every other session for as long as it
    // lives (the platform's instance identifier); empty for other controls and where it cannot
    // be read. Valid while the control lives.
    virtual const wchar_t* get_session_key() { return L""; }

    // Exact levels, as a profile keeps them; a control without them answers false or 0.
    // The scalar (0 to 1) of a master or a session.
    virtual bool get_scalar(float& level) {
      level = 0.0f;
      return false;
    }
    virtual bool set_scalar(float level) {
      static_cast<void>(level);
      return false;
    }
    // The channels of exact levels: a master's endpoint channels (scalars), a numbered
    // control's channels (dB).
    virtual uint32_t get_level_channels() { return 0; }
    virtual bool get_channel_level(uint32_t channel, float& level) {
      static_cast<void>(channel);
      level = 0.0f;
      return false;
    }
    // A numbered control's range of the channel in dB.
    virtual bool get_channel_range(uint32_t channel, float& min_db, float& max_db, float& step_db) {
      static_cast<void>(channel);
      min_db = max_db = step_db = 0.0f;
      return false;
    }
    // Each of count (get_level_channels()) channels to its level, as one change: true when
    // every one took it; false, with the levels as they were, when one was refused or the
    // levels to put back could not be read.
    virtual bool set_channel_levels(const float* levels, uint32_t count) {
      static_cast<void>(levels);
      static_cast<void>(count);
      return false;
    }
  };

  virtual ~zo_mxr() = default;
  // Whether its devices have a topology that append_map and take_topology show: the dialog
  // lists the device map page only then.
  virtual bool has_device_map() { return false; }
  // The number of index positions get_device_by_index takes, devices that cannot be opened
  // included: such a device keeps its position and gives null there, and the pages (-d, -m,
  // -a), the report and the watch leave it out, so they may show fewer devices than this. The
  // positions are the platform's own: a count of only the devices that open would end a walk
  // by index before the last of them.
  virtual uint32_t get_device_count() = 0;
  // Whether the audio services answer with a list of devices, which may be empty; false when
  // they cannot be reached at all. Asked only after get_device_count found no device.
  virtual bool can_list_devices() { return true; }
  // A null name means the default playback device; a name that is an active endpoint's id
  // selects that endpoint.
  virtual std::unique_ptr<zo_dev> get_device_by_name(const wchar_t* name, HWND notify_window) = 0;
  virtual std::unique_ptr<zo_dev> get_device_by_index(uint32_t index, HWND notify_window) = 0;
  // The role bits for which the device is its data flow's default.
  virtual uint32_t get_default_roles(zo_dev* device) = 0;
  // The id of the default device of the flow (capture true: recording) for the console role
  // into id: empty when the flow has no default. False when the default cannot be read.
  virtual bool read_default_id(bool capture, wide_text& id) {
    const std::unique_ptr<zo_dev> device =
        get_device_by_name(capture ? L"__In__" : L"__Out__", nullptr);
    id.assign(device ? device->get_id() : L"");
    return true;
  }
  // Appends every endpoint that is not active (disabled, unplugged, not present) in the
  // platform's order, an endpoint whose id cannot be read left out; false when the list cannot
  // be had.
  virtual bool take_other_devices(grow_list<report_other_device>& devices) {
    static_cast<void>(devices);
    return false;
  }
  // A new view of the devices that programs have of their own, or null where the platform
  // keeps none.
  virtual std::unique_ptr<zo_own_devs> get_own_devices() { return nullptr; }
  // From now on posts MM_MIXM_LINE_CHANGE (wParam and lParam 0) to window whenever an endpoint
  // comes, goes, changes its state or becomes a default, until the mixer ends or is given
  // another window; null stops it. True when the service took the registration.
  virtual bool notify_devices(HWND window) {
    static_cast<void>(window);
    return false;
  }
  // From now on posts session_created_message (with the session's process and endpoint) to
  // window whenever a program opens an audio session on an endpoint that was active at the call,
  // until the mixer ends or is given another window; null stops it. True when the session manager
  // of some endpoint took the registration.
  virtual bool notify_sessions(HWND window) {
    static_cast<void>(window);
    return false;
  }
};

// The devices that programs play to or record from in place of the system's default, per data
// flow and role, as the system keeps them for each program.
class zo_mxr::zo_own_devs {
public:
  virtual ~zo_own_devs() = default;
  // For each role in the set, in role order: the endpoint with this id (zo_dev::get_id) becomes
  // the own device of the process's program in the flow (capture true: recording), or, for a
  // null id, the program follows the system's default again. Stops at the first refusal and
  // puts back the roles set before it; true when every role took it. Bits beyond role_all are
  // ignored; a set without a role gives false.
  virtual bool set_device(uint32_t process_id, bool capture, uint32_t roles,
                          const wchar_t* endpoint_id) = 0;
  // The endpoint id of the program's own device for the role (0 console, 1 multimedia, 2
  // communications) into id, empty when the program follows the default; false, with id empty,
  // when the platform does not say (a failed read, a device path of another kind).
  virtual bool get_device(uint32_t process_id, bool capture, uint32_t role, wide_text& id) = 0;
};

// What tells a session control's first session from the device's other sessions from one
// listing to the next: the platform's instance identifier, else its program and process.
inline void session_key_of(zo_mxr::zo_ctl& session, wide_text& key) {
  const wchar_t* const instance = session.get_session_key();
  if (*instance) {
    key.assign(instance);
    return;
  }
  key.assign(session.get_name());
  fixed_text<16> process;
  process.put(L'|').put_decimal(session.get_process_id());
  key.append(process.text());
}

// Replaces the slot's mixer with a new Core Audio mixer over the system's enumerator.
void create_mixer(std::unique_ptr<zo_mxr>& slot);

} // namespace zolib::mxr
