#pragma once

// In-memory doubles of the Core Audio device and endpoint-volume interfaces, for unit tests.

#include <windows.h>
#include <objbase.h>
#include <propidl.h>
#include <mmdeviceapi.h>
#include <endpointvolume.h>
#include <devicetopology.h>
#include <audioclient.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fakes {

class fake_world;
class fake_device;

// Where the last change of a double's state came from, as its callbacks hear it: the event
// context of the set call (its value and whether there was one, never the caller's pointer) and
// the process that made it.
struct change_source {
  bool has_context = false;
  GUID context = GUID_NULL;
  DWORD sender = 0;
  // A set call of this process with that context (null: none).
  static change_source of_call(LPCGUID context);
  // What a callback that takes a pointer hears: the value, or null for none.
  LPCGUID context_pointer() const { return has_context ? &context : nullptr; }
  // What AUDIO_VOLUME_NOTIFICATION_DATA carries: the value, or GUID_NULL for none.
  GUID context_or_null() const { return has_context ? context : GUID_NULL; }
};

// An endpoint volume's notification as the service hands it over: AUDIO_VOLUME_NOTIFICATION_DATA
// with one level per channel (at least one, as the structure declares), in a block that holds
// them all.
std::vector<unsigned char> volume_notification(const GUID& context, BOOL mute, float master,
                                               const std::vector<float>& channels);

// Methods that fail, by name as the call log writes them ("*": every method). A fault lets its
// first `after` calls through and fails the `calls` after them (every later one by default).
class fault_set {
public:
  static constexpr std::size_t every_call = static_cast<std::size_t>(-1);
  void add(const std::string& name, std::size_t after = 0, std::size_t calls = every_call);
  // Counts the call against the matching faults; true means it must fail.
  bool hit(const std::string& name);
  void clear() { faults_.clear(); }

private:
  struct fault {
    std::size_t after = 0;
    std::size_t calls = every_call;
    std::size_t seen = 0;
    std::size_t failed = 0;
  };
  std::map<std::string, fault> faults_;
};

// Base of every double: its share of the reference ledger.
class fake_object {
public:
  // maker: the double this one was made from (the device of a property store or an endpoint
  // volume, the part of a control), whose own faults fail the methods here too; or null.
  fake_object(fake_world& world, std::string kind, fake_object* maker = nullptr);
  fake_object(const fake_object&) = delete;
  fake_object& operator=(const fake_object&) = delete;
  virtual ~fake_object() = default;

  fake_world& world() const { return world_; }
  std::size_t serial() const { return serial_; }
  long references() const { return references_.load(); }
  bool over_released() const { return over_released_.load(); }
  // Names the double in ledger(); overridden where the owner matters more than the serial.
  virtual std::string describe() const;

  ULONG add_ref();
  // Never goes below zero: an extra Release is recorded instead, so the ledger can report it.
  // The last Release of a double made by make_freed hands it to the world, which frees it.
  ULONG release_ref();

  // A fault of this double only, on top of the world's: the named method fails here alone,
  // after `after` calls that went through, `calls` times.
  void fail(const char* name, std::size_t after = 0, std::size_t calls = fault_set::every_call);
  void clear_faults() { faults_.clear(); }
  // Counts the call against this double's own faults; true means it must fail.
  bool fails(const std::string& name) { return faults_.hit(name); }
  // Logs the call in the world; true means it must fail (a world-wide fault, one of this
  // double's or one of its maker's).
  bool enter(const char* name);
  // Ties the double to the device it was handed out for: once that device has left the active
  // state, every call answers AUDCLNT_E_DEVICE_INVALIDATED, as on Windows.
  void bind_to(const fake_device& device);
  bool invalidated() const;
  // The device's count of departures when the double was tied to it.
  unsigned bound_generation() const { return bound_generation_; }
  // The opening of a method: logs the call, then answers E_FAIL when a fault hits it and
  // E_POINTER when one of the pointers is null; S_OK (zero) lets the method go on:
  //   if (const HRESULT refused = begin_call("IPart::GetName", out))
  //     return refused;
  template <class... Pointers> HRESULT begin_call(const char* name, const Pointers*... pointers) {
    if (enter(name))
      return E_FAIL;
    if (invalidated())
      return AUDCLNT_E_DEVICE_INVALIDATED;
    return (... && (pointers != nullptr)) ? S_OK : E_POINTER;
  }
  // The close of a read of one value: the value goes out on success, and on a refusal too
  // where the world's writes_failed_reads is set; the answer stays. Never through a null.
  //   return answer_read(begin_call("IPart::GetPartType", out), out, type);
  template <class T> HRESULT answer_read(HRESULT answer, T* out, const T& value) {
    if (out && (answer == S_OK || writes_failed_reads()))
      *out = value;
    return answer;
  }
  bool writes_failed_reads() const;

private:
  fake_world& world_;
  std::string kind_;
  fake_object* maker_;
  const fake_device* bound_ = nullptr;
  unsigned bound_generation_ = 0;
  std::size_t serial_;
  fault_set faults_;
  std::atomic<long> references_{0};
  std::atomic<bool> over_released_{false};
  // Made by make_freed: goes at its last release.
  bool freed_at_last_release_ = false;
  // Released for the last time: any later AddRef, Release or call is a use after release.
  std::atomic<bool> retired_{false};
  friend class fake_world;
};

// The ids that a double of Interface answers besides IUnknown's: the interface's own. An
// interface that goes by several ids specialises it.
template <class Interface> struct answered_ids {
  static bool has(REFIID iid) { return IsEqualIID(iid, __uuidof(Interface)); }
};

// IUnknown for a double that exposes one interface.
template <class Interface> class fake_com : public Interface, public fake_object {
public:
  using fake_object::fake_object;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out)
      return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || answered_ids<Interface>::has(iid)) {
      *out = static_cast<Interface*>(this);
      add_ref();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release_ref(); }

  // Gives the caller one new reference, as an out-parameter of the platform would.
  Interface* hand_out() {
    add_ref();
    return static_cast<Interface*>(this);
  }
};

// A method that only holds slot n of the vtable: the program never calls it, so a call means
// the caller's vtable is out of line with the interface's. Logged under the slot's name, so a
// test sees it; answers E_NOTIMPL.
#define FAKES_PLACEHOLDER_SLOT(interface_name, n)                                                  \
  HRESULT STDMETHODCALLTYPE unused_slot_##n() override {                                           \
    enter(interface_name "::unused_slot_" #n);                                                     \
    return E_NOTIMPL;                                                                              \
  }

// The call log, the injected faults and the owner of every double.
class fake_world {
public:
  fake_world() = default;
  fake_world(const fake_world&) = delete;
  fake_world& operator=(const fake_world&) = delete;
  // Newest first, so that a double may still reach an older one while it goes.
  ~fake_world();

  // Every platform call on a double comes here first; true means the call must fail.
  bool enter(const char* name);
  // Whether calls go into calls(); a long run over the doubles (the lab under a watch) turns it
  // off to stay flat. call_count() counts them either way.
  bool keeps_calls = true;
  std::size_t call_count() const { return calls_made_; }
  // A read that fails still writes the value it reads (answer_read), as a platform may leave
  // anything in an out-value of a failed call: what the product makes of a failure must come
  // from the result alone. Off: out-values are written only on success.
  bool writes_failed_reads = false;
  // The named method fails on every double, after `after` calls that went through, `calls`
  // times.
  void fail(const char* name, std::size_t after = 0, std::size_t calls = fault_set::every_call);
  // The n-th call through enter() (0-based, across all doubles) fails.
  void fail_call(std::size_t n);
  // Also clears the per-object faults of every double.
  void clear_faults();
  const std::vector<std::string>& calls() const { return calls_; }
  std::size_t count(const char* name) const;

  long outstanding() const;
  bool over_released() const;
  std::string ledger() const;

  // Called at every call on a double, before the call acts; lets a test see what the product
  // still holds at that moment. Unset: nothing is called.
  std::function<void(const fake_object& object, const char* name)> on_call;
  // Called once a set call has changed what a double keeps (a level, a mute, a selection), with
  // the owner of that state: the fake_device of an endpoint volume, the fake_part of a control.
  // Unset: nothing is called.
  std::function<void(fake_object& owner)> on_change;
  void changed(fake_object& owner) {
    if (on_change)
      on_change(owner);
  }
  // A set call that changes a level, a mute or a selection tells the callbacks registered on
  // that state at once, on the caller's thread, with the call's event context and this process
  // as the sender, as the service does. Off: only a test's own notify_all or tell_volume calls
  // them; the lab turns it off, since its process hears its own changes from the state file
  // as every other process does.
  bool tells_own_changes = true;
  // Called when a Release leaves no reference held on any double. Unset: nothing is called.
  std::function<void()> on_idle;
  // Every AddRef and Release of a double passes here.
  void held(long change);

  // Makes a double owned by the world until the world goes: T's constructor takes the world
  // first. For what a test sets up and looks at (devices, topologies, parts, sessions).
  template <class T, class... Args> T& make(Args&&... args) {
    const std::lock_guard<std::recursive_mutex> hold(objects_lock_);
    auto object = std::make_unique<T>(*this, std::forward<Args>(args)...);
    T& made = *object;
    objects_[made.serial()] = std::move(object);
    return made;
  }
  // The same for a double that the platform hands out (an endpoint volume, a parts list, a
  // property store, ...): it goes at its last release, as a real object does, so that a long
  // run over the doubles grows only by what the program keeps. Its memory is kept for the
  // next retired_kept retirements after it, so that a use after that release (an AddRef, a
  // Release, a call) is seen and counted in the ledger rather than read from freed memory.
  template <class T, class... Args> T& make_freed(Args&&... args) {
    T& made = make<T>(std::forward<Args>(args)...);
    made.freed_at_last_release_ = true;
    return made;
  }
  static constexpr std::size_t retired_kept = 64;
  std::size_t next_serial() { return ++serials_; }
  // Doubles made, and those of them freed at their last release.
  std::size_t made_count() const { return serials_; }
  std::size_t freed_count() const { return freed_.load(); }
  // Called by a double on its last release (make_freed) and on any use after it.
  void retire(fake_object& object);
  void used_after_release(const fake_object& object);

private:
  std::vector<std::string> calls_;
  std::size_t calls_made_ = 0;
  fault_set failing_names_;
  std::set<std::size_t> failing_calls_;
  // Every double not freed yet, by serial (in the order they were made).
  mutable std::recursive_mutex objects_lock_;
  std::map<std::size_t, std::unique_ptr<fake_object>> objects_;
  std::deque<std::unique_ptr<fake_object>> retired_;
  std::atomic<std::size_t> serials_{0};
  std::atomic<std::size_t> freed_{0};
  std::atomic<std::size_t> uses_after_release_{0};
  std::string first_use_after_release_;
  bool ending_ = false;
  std::atomic<long> held_{0};
};

class fake_endpoint_volume;

// A counted object that answers QueryInterface for IUnknown and one IID, for callers that only
// probe whether an interface is there: it has no methods of that interface, so never call one.
class fake_stub final : public IUnknown, public fake_object {
public:
  // listed_in: a list of the owner's that names the stub while it lives, or null.
  fake_stub(fake_world& world, REFIID iid, std::string owner,
            std::vector<void*>* listed_in = nullptr);
  ~fake_stub() override;

  const IID& iid() const { return iid_; }
  std::string describe() const override;
  IUnknown* hand_out();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release_ref(); }

private:
  IID iid_;
  std::string owner_;
  std::vector<void*>* listed_in_;
};

// Whether iid is in the set.
bool offered_in(const std::vector<IID>& offered, REFIID iid);

// IMMDevice, and IMMEndpoint on the same object as on Windows (one count for both).
class fake_device final : public IMMDevice, public IMMEndpoint, public fake_object {
public:
  fake_device(fake_world& world, const wchar_t* name, EDataFlow flow, std::wstring id);

  std::wstring id;
  EDataFlow flow;
  DWORD state = DEVICE_STATE_ACTIVE;
  // Sets the state; leaving the active state invalidates every object handed out for the
  // device until then. Safe from any thread.
  void set_state(DWORD new_state);
  // How often the device has left the active state: objects handed out under an older count
  // are invalidated. A lab process takes it over from the state that another process wrote.
  unsigned generation() const { return generation_.load(); }
  void set_generation(unsigned count) { generation_.store(count); }
  // What GetValue(PKEY_Device_FriendlyName) gives: VT_LPWSTR holding name, VT_EMPTY, or VT_UI4
  // holding name_ui4 (a malformed store).
  VARTYPE name_type = VT_LPWSTR;
  std::wstring name;
  ULONG name_ui4 = 0;

  // Shared by every IAudioEndpointVolume activated on the device, as Windows does. level is the
  // master scalar; each channel is level times its ratio (empty: every ratio 1), so the master
  // is the loudest channel and moving it keeps the balance. The level in dB maps the scalar
  // linearly onto min_db..max_db; the volume steps are step_db apart.
  bool has_endpoint_volume = true;
  float level = 1.0f;
  std::vector<float> channel_ratios;
  BOOL mute = FALSE;
  UINT channels = 2;
  DWORD hardware_support = 0;
  float min_db = -65.25f;
  float max_db = 0.0f;
  float step_db = 0.75f;
  float channel_level(UINT channel) const;
  // Sets one channel; the master follows the loudest channel.
  void set_channel_level(UINT channel, float scalar);
  std::vector<float> scalars_set;
  std::vector<BOOL> mutes_set;
  // The last change of the level, the channels or the mute through a set call.
  change_source source;
  // Calls OnNotify on every callback registered on an endpoint volume of the device that is
  // still held and valid, with the device's mute, master level and channel levels and the
  // context (GUID_NULL: none), as a change of them would.
  void notify_all(const GUID& context = GUID_NULL) const;
  // Unregistering a callback from an IAudioEndpointVolume of the device keeps its reference
  // (until release_kept or the volume's end), as a service still busy with a call would.
  bool keeps_unregistered_callbacks = false;

  // Activate(IDeviceTopology) hands out a new reference to it; not owned (the world owns it).
  IDeviceTopology* topology = nullptr;
  // Further IIDs Activate answers, each time with a new fake_stub.
  std::vector<IID> offered;
  void offers(REFIID iid) { offered.push_back(iid); }

  // Answers Activate for every interface but IAudioEndpointVolume, the attached topology and
  // the offered IIDs; unset: E_NOINTERFACE.
  std::function<HRESULT(REFIID iid, void** out)> activate_other;

  // The endpoint volumes activated on the device whose memory is still there, oldest first: a
  // released one stays listed until the world frees it (fake_world::retired_kept).
  const std::vector<fake_endpoint_volume*>& volumes() const { return volumes_; }
  std::string describe() const override;
  IMMDevice* hand_out();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release_ref(); }

  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD context, PROPVARIANT* params,
                                     void** out) override;
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** out) override;
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD* out) override;

  HRESULT STDMETHODCALLTYPE GetDataFlow(EDataFlow* out) override;

private:
  friend class fake_endpoint_volume;
  std::vector<fake_endpoint_volume*> volumes_;
  std::atomic<unsigned> generation_{0};
};

// One IAudioEndpointVolume activated on a device; its state lives in the device.
class fake_endpoint_volume final : public fake_com<IAudioEndpointVolume> {
public:
  fake_endpoint_volume(fake_world& world, fake_device& device);
  // Releases callbacks still registered, as the service does when its object goes (at its last
  // release, or with the fake_audio): a test's callback object must outlive it.
  ~fake_endpoint_volume() override;

  fake_device& device() const { return device_; }
  const std::vector<IAudioEndpointVolumeCallback*>& callbacks() const { return callbacks_; }
  // Unregistered callbacks still held (device().keeps_unregistered_callbacks).
  const std::vector<IAudioEndpointVolumeCallback*>& kept() const { return kept_; }
  // Releases the kept callbacks, oldest first; what each Release returned.
  std::vector<ULONG> release_kept();
  std::string describe() const override;

  HRESULT STDMETHODCALLTYPE
  RegisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) override;
  HRESULT STDMETHODCALLTYPE
  UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) override;
  HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* out) override;
  HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(FLOAT level_db, LPCGUID context) override;
  HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(FLOAT level, LPCGUID context) override;
  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(FLOAT* out) override;
  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(FLOAT* out) override;
  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT channel, FLOAT level_db,
                                                  LPCGUID context) override;
  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT channel, FLOAT level,
                                                        LPCGUID context) override;
  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT channel, FLOAT* out) override;
  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT channel, FLOAT* out) override;
  HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID context) override;
  HRESULT STDMETHODCALLTYPE GetMute(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT* step, UINT* step_count) override;
  HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID context) override;
  HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID context) override;
  HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* out) override;
  HRESULT STDMETHODCALLTYPE GetVolumeRange(FLOAT* min_db, FLOAT* max_db,
                                           FLOAT* increment_db) override;

private:
  // Applies a new master scalar (0..1) and tells the world.
  HRESULT set_master(float level, LPCGUID context);
  // After a set call changed the device's state: keeps where it came from and tells the world,
  // and the callbacks where the world tells its own changes.
  void changed_by(LPCGUID context);

  fake_device& device_;
  std::vector<IAudioEndpointVolumeCallback*> callbacks_;
  std::vector<IAudioEndpointVolumeCallback*> kept_;
};

// The audio system: devices, defaults and enumerators over them.
class fake_audio {
public:
  fake_world world;

  fake_audio() = default;
  fake_audio(const fake_audio&) = delete;
  fake_audio& operator=(const fake_audio&) = delete;

  // Appended in enumeration order, with a unique id that the test may overwrite.
  fake_device& add_device(const wchar_t* name, EDataFlow flow);
  // Null: GetDefaultAudioEndpoint answers E_NOTFOUND. eAll sets both flows; without a role,
  // every role.
  void set_default(EDataFlow flow, fake_device* device);
  void set_default(EDataFlow flow, ERole role, fake_device* device);
  fake_device* default_device(EDataFlow flow, ERole role = eConsole) const;
  // The caller owns one reference.
  IMMDeviceEnumerator* new_enumerator();

  // How GetDevice matches the id it is given: exactly, as documented, or loosely, as a
  // service may: ignoring case, or taking the first device whose id begins with it.
  enum class id_match { exact, ignoring_case, by_prefix };
  id_match id_matching = id_match::exact;
  bool id_matches(const std::wstring& id, const wchar_t* asked) const;
  std::vector<fake_device*> devices() const { return devices_; }

  // The endpoint callbacks registered on any enumerator, each with a reference of the audio
  // system's own; released by unregistering or with the audio system.
  ~fake_audio();
  const std::vector<IMMNotificationClient*>& clients() const { return clients_; }
  HRESULT add_client(IMMNotificationClient* client);
  HRESULT remove_client(IMMNotificationClient* client);
  // Tells every registered client that the device's state is now its state, as the service
  // does; the caller sets the state first.
  void notify_state(const fake_device& device) const;

private:
  std::vector<IMMNotificationClient*> clients_;
  std::vector<fake_device*> devices_;
  // By role: eConsole, eMultimedia, eCommunications.
  fake_device* default_render_[3] = {};
  fake_device* default_capture_[3] = {};
};

} // namespace fakes
