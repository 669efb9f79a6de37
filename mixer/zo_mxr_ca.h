#pragma once

#include "base/texts.h"
#include "mixer/zo_com.h"
#include "mixer/zo_mxr.h"

#include <devicetopology.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

namespace zolib::mxr {

// The mixer over the Windows Core Audio endpoints: every active endpoint of both data flows,
// in the platform's collection order. Nothing is cached; every query enumerates anew.
class zo_mxr_ca : public zo_mxr {
public:
  class zo_dev;
  class zo_ctl;
  class zo_search;
  class zo_unit_list;
  class zo_aepv_cb;
  class zo_ctlchg_ntfy;
  class zo_devs_map;
  class zo_session_list;
  class zo_session_ctl;
  class zo_devs_tree;
  class zo_units;
  class zo_sessions;
  class zo_mmn_ntfy;
  class zo_session_ntfy;
  class zo_session_watch;
  class zo_session_events;

  // Makes a device enumerator for the calling thread's apartment: one new reference, or null.
  using enumerator_maker = IMMDeviceEnumerator* (*)(void* context);

  // Takes over one reference to the enumerator; a null enumerator gives a mixer without
  // devices. Such a mixer makes no enumerator of its own, so it hears of no sessions.
  explicit zo_mxr_ca(IMMDeviceEnumerator* enumerator);
  // Over enumerators that make gives: the mixer's own, made when a device is first asked for,
  // and one for each thread of its own that needs one (the session callbacks'), made there.
  zo_mxr_ca(enumerator_maker make, void* context);
  // Over the system's enumerators (CoCreateInstance): a run that needs no device (the help
  // page, the version line) never starts the audio services.
  zo_mxr_ca();
  // Unregisters the endpoint callback before the enumerator goes.
  ~zo_mxr_ca() override;

  bool has_device_map() override { return true; }
  uint32_t get_device_count() override;
  // False when the enumerator cannot be created or the endpoint list cannot be read.
  bool can_list_devices() override;
  // "__Out__" and null: the default playback device; "__In__": the default recording device;
  // the id of an active endpoint: that endpoint; any other name: the first endpoint whose
  // friendly name begins with it. An endpoint whose id or name cannot be read is passed over;
  // one whose name is empty is a device like the others.
  std::unique_ptr<zo_mxr::zo_dev> get_device_by_name(const wchar_t* name,
                                                     HWND notify_window) override;
  std::unique_ptr<zo_mxr::zo_dev> get_device_by_index(uint32_t index, HWND notify_window) override;
  uint32_t get_default_roles(zo_mxr::zo_dev* device) override;
  bool read_default_id(bool capture, wide_text& id) override;
  // Through EnumAudioEndpoints with the states other than active (zo_other_devices.cpp).
  bool take_other_devices(grow_list<report_other_device>& devices) override;
  // Through the audio policy factory (zo_own_devs.h), or from open_own_devices when set.
  std::unique_ptr<zo_mxr::zo_own_devs> get_own_devices() override;

  // Tests put a view over a double here.
  std::unique_ptr<zo_mxr::zo_own_devs> (*open_own_devices)() = nullptr;

  // Through IMMDeviceEnumerator::RegisterEndpointNotificationCallback.
  bool notify_devices(HWND window) override;
  // Through IAudioSessionManager2::RegisterSessionNotification on a thread of its own
  // (zo_session_notify.h).
  bool notify_sessions(HWND window) override;

private:
  // The record of enumeration position index, or of the default endpoint of a data flow, kept
  // with the window its controls notify; an endpoint whose id or name cannot be read gives
  // null.
  std::unique_ptr<zo_dev> build_record_at(uint32_t index, HWND notify_window);
  std::unique_ptr<zo_dev> build_default_record(EDataFlow flow, HWND notify_window);
  // The record of the active endpoint whose id is exactly id, or null. A service that answers
  // another endpoint for the id is not taken at its word.
  std::unique_ptr<zo_dev> build_record_by_id(const wchar_t* id, HWND notify_window);
  // Creates the system's enumerator on first use, and says whether there is one; a failed
  // creation is not tried again.
  bool open_enumerator();
  // The number of active endpoints; false, with 0, when the list cannot be had.
  bool read_device_count(uint32_t& count);

  // Null for a mixer over a given enumerator.
  enumerator_maker make_enumerator = nullptr;
  void* maker_context = nullptr;
  zo_com_ptr<IMMDeviceEnumerator> enumerator;
  bool enumerator_pending = false;
  // Registered on the enumerator while set.
  zo_com_ptr<zo_mmn_ntfy> device_callback;
  // Holds the session callbacks while set.
  std::unique_ptr<zo_session_watch> session_watch;
};

// One active endpoint. A device that the mixer hands out always has an endpoint, an id and a
// name (which may be empty), fixed when it was built.
class zo_mxr_ca::zo_dev : public zo_mxr::zo_dev {
public:
  // enumerator: the mixer's, through which make_default reads the defaults it may have to put
  // back; borrowed, as the mixer outlives its devices.
  zo_dev(IMMDeviceEnumerator* enumerator, HWND notify_window)
      : enumerator(enumerator), notify_window(notify_window) {}

  const wchar_t* get_name() override;
  bool is_capture() override;
  bool read_flow(bool& capture) override;
  uint32_t get_device_id_count() override;
  // Kind 0: the master control over the endpoint volume. Kind select_session: live session
  // number `code`. Any other kind: the numbered control `code`, taken from a new walk of the
  // topology. The device id is ignored.
  std::unique_ptr<zo_mxr::zo_ctl> get_control(uint32_t kind, uint32_t device_id,
                                              uint32_t code) override;
  // One listing of the session manager; the device id is ignored.
  std::unique_ptr<zo_mxr::zo_sessions> get_sessions(uint32_t device_id) override;
  std::unique_ptr<zo_mxr::zo_ctl> get_named_control(uint32_t kind, uint32_t device_id,
                                                    const wchar_t* name) override;
  // Through the audio policy configuration service, created for the call; without it, false.
  // A refusal part way puts back the defaults of the roles already switched.
  bool make_default(uint32_t roles) override;
  const wchar_t* get_id() override;
  // One walk of the topology; the device id is ignored.
  std::unique_ptr<zo_mxr::zo_units> get_units(uint32_t device_id) override;
  // IMMDevice::GetState answers DEVICE_STATE_ACTIVE.
  bool is_active() override;
  // Through zo_devs_map and zo_devs_tree, defined beside them in topology/.
  void append_map(wide_text& text) override;
  void take_topology(grow_list<report_part>& parts) override;

  IMMDevice* get_endpoint() const { return endpoint.get(); }
  // Non-null: the controls made from the device register change callbacks that post to it.
  HWND get_notify_window() const { return notify_window; }

private:
  friend class zo_mxr_ca;
  friend class zo_mxr_ca::zo_units;

  // Reads the id and the name of the endpoint it holds; true when both were read (the name
  // may be empty), else the endpoint is dropped and the record is not valid.
  bool read_id_and_name();

  IMMDeviceEnumerator* enumerator;
  zo_com_ptr<IMMDevice> endpoint;
  wide_text name;
  wide_text endpoint_id;
  // Non-null: every control of the device registers change callbacks that post to it.
  HWND notify_window;
};

// Reads the endpoint's friendly name into target; false when it cannot be read. Target keeps
// its text when there is none (a store without the name: true) or the read fails.
bool read_friendly_name(IMMDevice* endpoint, wide_text& target);

// Reads the endpoint's data flow into flow; false, with flow as it was, when it cannot be read.
bool read_data_flow(IMMDevice* endpoint, EDataFlow& flow);

// The id of the default endpoint of the flow for the role into id: true with it, true with id
// empty where the flow has no default for the role (E_NOTFOUND), false, with id empty, when the
// default cannot be read.
bool read_default_endpoint_id(IMMDeviceEnumerator* enumerator, EDataFlow flow, ERole role,
                              wide_text& id);

} // namespace zolib::mxr
