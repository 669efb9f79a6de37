#include "fake_core_audio.h"

#include "tests/support/test_text.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

namespace fakes {
namespace {

// Local copy of PKEY_Device_FriendlyName: the product defines the real symbol with <initguid.h>.
const PROPERTYKEY friendly_name_key = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

bool same_key(const PROPERTYKEY& a, const PROPERTYKEY& b) {
  return IsEqualGUID(a.fmtid, b.fmtid) && a.pid == b.pid;
}

// The endpoint's dB scale: the scalar maps linearly onto the device's range.
float db_of(float scalar, const fake_device& device) {
  return device.min_db + (device.max_db - device.min_db) * scalar;
}
float scalar_of(float level_db, const fake_device& device) {
  const float span = device.max_db - device.min_db;
  return span > 0.0f ? (level_db - device.min_db) / span : 1.0f;
}
UINT step_count_of(const fake_device& device) {
  const float span = device.max_db - device.min_db;
  if (!(device.step_db > 0.0f) || !(span > 0.0f))
    return 2;
  return static_cast<UINT>(std::lround(span / device.step_db)) + 1;
}
UINT step_of(const fake_device& device) {
  return static_cast<UINT>(
      std::lround(device.level * static_cast<float>(step_count_of(device) - 1)));
}

// A fault set on the device fails the method on every store opened from it.
class fake_property_store final : public fake_com<IPropertyStore> {
public:
  fake_property_store(fake_world& world, fake_device& device, DWORD access)
      : fake_com(world, "IPropertyStore", &device), device_(device), access_(access) {
    bind_to(device);
  }

  std::string describe() const override {
    return fake_object::describe() + " of " + device_.describe();
  }

  HRESULT STDMETHODCALLTYPE GetCount(DWORD* out) override {
    if (const HRESULT refused = begin_call("IPropertyStore::GetCount", out))
      return refused;
    *out = key_count();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* out) override {
    if (const HRESULT refused = begin_call("IPropertyStore::GetAt", out))
      return refused;
    if (index >= key_count())
      return E_INVALIDARG;
    *out = friendly_name_key;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* out) override {
    if (const HRESULT refused = begin_call("IPropertyStore::GetValue", out))
      return refused;
    PROPVARIANT value;
    PropVariantInit(&value);
    if (same_key(key, friendly_name_key)) {
      if (device_.name_type == VT_LPWSTR) {
        value.pwszVal = co_task_copy(device_.name);
        if (!value.pwszVal)
          return E_OUTOFMEMORY;
        value.vt = VT_LPWSTR;
      } else if (device_.name_type == VT_UI4) {
        value.vt = VT_UI4;
        value.ulVal = device_.name_ui4;
      }
    }
    *out = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override {
    if (const HRESULT refused = begin_call("IPropertyStore::SetValue"))
      return refused;
    return access_ == STGM_READ ? STG_E_ACCESSDENIED : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit() override {
    if (const HRESULT refused = begin_call("IPropertyStore::Commit"))
      return refused;
    return access_ == STGM_READ ? STG_E_ACCESSDENIED : E_NOTIMPL;
  }

private:
  DWORD key_count() const { return device_.name_type == VT_EMPTY ? 0 : 1; }

  fake_device& device_;
  DWORD access_;
};

class fake_collection final : public fake_com<IMMDeviceCollection> {
public:
  fake_collection(fake_world& world, std::vector<fake_device*> devices)
      : fake_com(world, "IMMDeviceCollection"), devices_(std::move(devices)) {}

  HRESULT STDMETHODCALLTYPE GetCount(UINT* out) override {
    if (const HRESULT refused = begin_call("IMMDeviceCollection::GetCount", out))
      return refused;
    *out = static_cast<UINT>(devices_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** out) override {
    if (const HRESULT refused = begin_call("IMMDeviceCollection::Item", out))
      return refused;
    if (index >= devices_.size())
      return E_INVALIDARG;
    *out = devices_[index]->hand_out();
    return S_OK;
  }

private:
  std::vector<fake_device*> devices_;
};

class fake_enumerator final : public fake_com<IMMDeviceEnumerator> {
public:
  fake_enumerator(fake_world& world, fake_audio& audio)
      : fake_com(world, "IMMDeviceEnumerator"), audio_(audio) {}

  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD state_mask,
                                               IMMDeviceCollection** out) override {
    if (const HRESULT refused = begin_call("IMMDeviceEnumerator::EnumAudioEndpoints", out))
      return refused;
    if ((flow != eRender && flow != eCapture && flow != eAll) || state_mask == 0 ||
        (state_mask & ~static_cast<DWORD>(DEVICE_STATEMASK_ALL)) != 0)
      return E_INVALIDARG;
    std::vector<fake_device*> matching;
    for (fake_device* device : audio_.devices()) {
      if ((flow == eAll || device->flow == flow) && (device->state & state_mask) != 0)
        matching.push_back(device);
    }
    *out = world().make_freed<fake_collection>(std::move(matching)).hand_out();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role,
                                                    IMMDevice** out) override {
    if (const HRESULT refused = begin_call("IMMDeviceEnumerator::GetDefaultAudioEndpoint", out))
      return refused;
    if ((flow != eRender && flow != eCapture) || role < eConsole || role > eCommunications)
      return E_INVALIDARG;
    fake_device* device = audio_.default_device(flow, role);
    if (!device)
      return E_NOTFOUND;
    *out = device->hand_out();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** out) override {
    if (const HRESULT refused = begin_call("IMMDeviceEnumerator::GetDevice", id, out))
      return refused;
    for (fake_device* device : audio_.devices()) {
      if (audio_.id_matches(device->id, id)) {
        *out = device->hand_out();
        return S_OK;
      }
    }
    return E_NOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE
  RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    if (const HRESULT refused =
            begin_call("IMMDeviceEnumerator::RegisterEndpointNotificationCallback", client))
      return refused;
    return audio_.add_client(client);
  }
  HRESULT STDMETHODCALLTYPE
  UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    if (const HRESULT refused =
            begin_call("IMMDeviceEnumerator::UnregisterEndpointNotificationCallback", client))
      return refused;
    return audio_.remove_client(client);
  }

private:
  fake_audio& audio_;
};

} // namespace

// ---- change_source

change_source change_source::of_call(LPCGUID context) {
  change_source source;
  source.sender = GetCurrentProcessId();
  if (context) {
    source.has_context = true;
    source.context = *context;
  }
  return source;
}

std::vector<unsigned char> volume_notification(const GUID& context, BOOL mute, float master,
                                               const std::vector<float>& channels) {
  const std::size_t count = channels.empty() ? 1 : channels.size();
  std::vector<unsigned char> block(sizeof(AUDIO_VOLUME_NOTIFICATION_DATA) +
                                   (count - 1) * sizeof(float));
  auto* data = reinterpret_cast<AUDIO_VOLUME_NOTIFICATION_DATA*>(block.data());
  data->guidEventContext = context;
  data->bMuted = mute;
  data->fMasterVolume = master;
  data->nChannels = static_cast<UINT>(channels.size());
  for (std::size_t c = 0; c < count; ++c)
    data->afChannelVolumes[c] = c < channels.size() ? channels[c] : master;
  return block;
}

// ---- fake_object

fake_object::fake_object(fake_world& world, std::string kind, fake_object* maker)
    : world_(world), kind_(std::move(kind)), maker_(maker), serial_(world.next_serial()) {}

std::string fake_object::describe() const {
  return kind_ + " #" + std::to_string(serial_);
}

ULONG fake_object::add_ref() {
  if (retired_) {
    world_.used_after_release(*this);
    return 1;
  }
  world_.held(+1);
  return static_cast<ULONG>(++references_);
}

ULONG fake_object::release_ref() {
  if (retired_) {
    world_.used_after_release(*this);
    return 0;
  }
  long now = references_.load();
  for (;;) {
    if (now <= 0) {
      over_released_ = true;
      return 0;
    }
    if (references_.compare_exchange_weak(now, now - 1))
      break;
  }
  if (now == 1 && freed_at_last_release_) {
    // Nothing of this double is touched after the world took it.
    fake_world& world = world_;
    world.retire(*this);
    world.held(-1);
    return 0;
  }
  world_.held(-1);
  return static_cast<ULONG>(now - 1);
}

void fake_object::fail(const char* name, std::size_t after, std::size_t calls) {
  faults_.add(name, after, calls);
}

void fake_object::bind_to(const fake_device& device) {
  bound_ = &device;
  bound_generation_ = device.generation();
}

bool fake_object::writes_failed_reads() const {
  return world_.writes_failed_reads;
}

bool fake_object::invalidated() const {
  return bound_ && bound_->generation() != bound_generation_;
}

bool fake_object::enter(const char* name) {
  if (retired_)
    world_.used_after_release(*this);
  if (world_.on_call)
    world_.on_call(*this, name);
  // All checked, so that a call is logged and counted however it ends.
  bool world_fault = world_.enter(name);
  bool own_fault = fails(name);
  bool maker_fault = maker_ && maker_->fails(name);
  return world_fault || own_fault || maker_fault;
}

// ---- fault_set

void fault_set::add(const std::string& name, std::size_t after, std::size_t calls) {
  faults_[name] = fault{after, calls, 0, 0};
}

bool fault_set::hit(const std::string& name) {
  bool failing = false;
  for (const char* key : {name.c_str(), "*"}) {
    auto found = faults_.find(key);
    if (found == faults_.end())
      continue;
    fault& f = found->second;
    if (f.seen < f.after) {
      ++f.seen;
    } else if (f.failed < f.calls) {
      ++f.failed;
      failing = true;
    }
  }
  return failing;
}

// ---- fake_world

fake_world::~fake_world() {
  const std::lock_guard<std::recursive_mutex> hold(objects_lock_);
  // From here a double that retires goes at once. Each goes outside the container's own
  // operations, since its end may release another.
  ending_ = true;
  while (!retired_.empty()) {
    std::unique_ptr<fake_object> going = std::move(retired_.front());
    retired_.pop_front();
  }
  while (!objects_.empty()) {
    auto newest = std::prev(objects_.end());
    std::unique_ptr<fake_object> going = std::move(newest->second);
    objects_.erase(newest);
  }
}

void fake_world::retire(fake_object& object) {
  const std::lock_guard<std::recursive_mutex> hold(objects_lock_);
  object.retired_ = true;
  const auto found = objects_.find(object.serial());
  if (found == objects_.end())
    return;
  std::unique_ptr<fake_object> retiring = std::move(found->second);
  objects_.erase(found);
  ++freed_;
  if (ending_)
    return;
  retired_.push_back(std::move(retiring));
  if (retired_.size() <= retired_kept)
    return;
  std::unique_ptr<fake_object> going = std::move(retired_.front());
  retired_.pop_front();
}

void fake_world::used_after_release(const fake_object& object) {
  const std::lock_guard<std::recursive_mutex> hold(objects_lock_);
  if (uses_after_release_++ == 0)
    first_use_after_release_ = object.describe();
}

bool fake_world::enter(const char* name) {
  const std::size_t index = calls_made_++;
  const bool by_index = failing_calls_.count(index) != 0;
  if (!keeps_calls)
    return failing_names_.hit(name) || by_index;
  calls_.emplace_back(name);
  const bool named = failing_names_.hit(calls_.back());
  return by_index || named;
}

void fake_world::fail(const char* name, std::size_t after, std::size_t calls) {
  failing_names_.add(name, after, calls);
}

void fake_world::fail_call(std::size_t n) {
  failing_calls_.insert(n);
}

void fake_world::clear_faults() {
  failing_names_.clear();
  failing_calls_.clear();
  const std::lock_guard<std::recursive_mutex> hold(objects_lock_);
  for (const auto& [serial, object] : objects_)
    object->clear_faults();
}

std::size_t fake_world::count(const char* name) const {
  return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), name));
}

void fake_world::held(long change) {
  if (held_.fetch_add(change) + change == 0 && on_idle)
    on_idle();
}

long fake_world::outstanding() const {
  const std::lock_guard<std::recursive_mutex> hold(objects_lock_);
  long sum = 0;
  for (const auto& [serial, object] : objects_)
    sum += object->references();
  return sum;
}

bool fake_world::over_released() const {
  const std::lock_guard<std::recursive_mutex> hold(objects_lock_);
  if (uses_after_release_ != 0)
    return true;
  for (const auto& [serial, object] : objects_) {
    if (object->over_released())
      return true;
  }
  return false;
}

std::string fake_world::ledger() const {
  const std::lock_guard<std::recursive_mutex> hold(objects_lock_);
  std::string text = "outstanding references: " + std::to_string(outstanding()) + "\n";
  if (uses_after_release_ != 0)
    text += "  " + std::to_string(uses_after_release_.load()) +
            " uses after a last release, the first of " + first_use_after_release_ + "\n";
  for (const auto& [serial, object] : objects_) {
    if (object->references() == 0 && !object->over_released())
      continue;
    text += "  " + object->describe() + ": " + std::to_string(object->references());
    if (object->over_released())
      text += " (released once too often)";
    text += "\n";
  }
  return text;
}

// ---- fake_stub

fake_stub::fake_stub(fake_world& world, REFIID iid, std::string owner,
                     std::vector<void*>* listed_in)
    : fake_object(world, "stub"), iid_(iid), owner_(std::move(owner)), listed_in_(listed_in) {
  if (listed_in_)
    listed_in_->push_back(static_cast<IUnknown*>(this));
}

fake_stub::~fake_stub() {
  if (!listed_in_)
    return;
  const auto found = std::find(listed_in_->begin(), listed_in_->end(),
                               static_cast<void*>(static_cast<IUnknown*>(this)));
  if (found != listed_in_->end())
    listed_in_->erase(found);
}

std::string fake_stub::describe() const {
  wchar_t text[40] = {};
  StringFromGUID2(iid_, text, 40);
  return fake_object::describe() + " " + utf8(text) + " of " + owner_;
}

IUnknown* fake_stub::hand_out() {
  add_ref();
  return this;
}

HRESULT fake_stub::QueryInterface(REFIID iid, void** out) {
  if (!out)
    return E_POINTER;
  if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, iid_)) {
    *out = hand_out();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

bool offered_in(const std::vector<IID>& offered, REFIID iid) {
  for (const IID& one : offered) {
    if (IsEqualIID(one, iid))
      return true;
  }
  return false;
}

// ---- fake_device

fake_device::fake_device(fake_world& world, const wchar_t* name, EDataFlow flow, std::wstring id)
    : fake_object(world, "IMMDevice"), id(std::move(id)), flow(flow), name(name ? name : L"") {}

void fake_device::set_state(DWORD new_state) {
  if (state == DEVICE_STATE_ACTIVE && new_state != DEVICE_STATE_ACTIVE)
    ++generation_;
  state = new_state;
}

std::string fake_device::describe() const {
  return fake_object::describe() + " \"" + utf8(name) + "\"";
}

float fake_device::channel_level(UINT channel) const {
  return channel < channel_ratios.size() ? level * channel_ratios[channel] : level;
}

void fake_device::set_channel_level(UINT channel, float scalar) {
  std::vector<float> now(channels);
  for (UINT c = 0; c < channels; ++c)
    now[c] = c == channel ? scalar : channel_level(c);
  level = *std::max_element(now.begin(), now.end());
  channel_ratios.assign(channels, 1.0f);
  if (level > 0.0f) {
    for (UINT c = 0; c < channels; ++c)
      channel_ratios[c] = now[c] / level;
  }
}

void fake_device::notify_all(const GUID& context) const {
  std::vector<float> levels;
  for (UINT c = 0; c < channels; ++c)
    levels.push_back(channel_level(c));
  std::vector<unsigned char> block = volume_notification(context, mute, level, levels);
  // Each callback is held while it is called: it may unregister itself meanwhile.
  std::vector<IAudioEndpointVolumeCallback*> told;
  for (const fake_endpoint_volume* volume : volumes_) {
    if (volume->references() == 0 || volume->invalidated())
      continue;
    for (IAudioEndpointVolumeCallback* callback : volume->callbacks()) {
      callback->AddRef();
      told.push_back(callback);
    }
  }
  for (IAudioEndpointVolumeCallback* callback : told) {
    callback->OnNotify(reinterpret_cast<AUDIO_VOLUME_NOTIFICATION_DATA*>(block.data()));
    callback->Release();
  }
}

IMMDevice* fake_device::hand_out() {
  add_ref();
  return static_cast<IMMDevice*>(this);
}

HRESULT fake_device::QueryInterface(REFIID iid, void** out) {
  if (!out)
    return E_POINTER;
  if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IMMDevice))) {
    *out = hand_out();
    return S_OK;
  }
  if (IsEqualIID(iid, __uuidof(IMMEndpoint))) {
    if (enter("IMMDevice::QueryInterface"))
      return E_NOINTERFACE;
    add_ref();
    *out = static_cast<IMMEndpoint*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT fake_device::Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) {
  if (const HRESULT refused = begin_call("IMMDevice::Activate", out))
    return refused;
  if (IsEqualIID(iid, __uuidof(IAudioEndpointVolume))) {
    if (!has_endpoint_volume)
      return E_NOINTERFACE;
    *out = world().make_freed<fake_endpoint_volume>(*this).hand_out();
    return S_OK;
  }
  if (topology && IsEqualIID(iid, __uuidof(IDeviceTopology))) {
    topology->AddRef();
    *out = topology;
    return S_OK;
  }
  if (offered_in(offered, iid)) {
    *out = world().make_freed<fake_stub>(iid, describe()).hand_out();
    return S_OK;
  }
  if (activate_other)
    return activate_other(iid, out);
  return E_NOINTERFACE;
}

HRESULT fake_device::OpenPropertyStore(DWORD access, IPropertyStore** out) {
  if (const HRESULT refused = begin_call("IMMDevice::OpenPropertyStore", out))
    return refused;
  if (access != STGM_READ && access != STGM_WRITE && access != STGM_READWRITE)
    return E_INVALIDARG;
  *out = world().make_freed<fake_property_store>(*this, access).hand_out();
  return S_OK;
}

HRESULT fake_device::GetId(LPWSTR* out) {
  if (const HRESULT refused = begin_call("IMMDevice::GetId", out))
    return refused;
  return give_co_task_copy(id, out);
}

HRESULT fake_device::GetState(DWORD* out) {
  if (const HRESULT refused = begin_call("IMMDevice::GetState", out))
    return refused;
  *out = state;
  return S_OK;
}

HRESULT fake_device::GetDataFlow(EDataFlow* out) {
  if (const HRESULT refused = begin_call("IMMEndpoint::GetDataFlow", out))
    return refused;
  *out = flow;
  return S_OK;
}

// ---- fake_endpoint_volume

// A fault set on the device fails the method on every endpoint volume made from it.
fake_endpoint_volume::fake_endpoint_volume(fake_world& world, fake_device& device)
    : fake_com(world, "IAudioEndpointVolume", &device), device_(device) {
  bind_to(device);
  device_.volumes_.push_back(this);
}

fake_endpoint_volume::~fake_endpoint_volume() {
  std::vector<fake_endpoint_volume*>& listed = device_.volumes_;
  listed.erase(std::find(listed.begin(), listed.end(), this));
  for (IAudioEndpointVolumeCallback* callback : callbacks_)
    callback->Release();
  release_kept();
}

std::vector<ULONG> fake_endpoint_volume::release_kept() {
  std::vector<ULONG> counts;
  for (IAudioEndpointVolumeCallback* callback : kept_)
    counts.push_back(callback->Release());
  kept_.clear();
  return counts;
}

std::string fake_endpoint_volume::describe() const {
  return fake_object::describe() + " of " + device_.describe();
}

HRESULT fake_endpoint_volume::RegisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) {
  if (const HRESULT refused =
          begin_call("IAudioEndpointVolume::RegisterControlChangeNotify", notify))
    return refused;
  notify->AddRef();
  callbacks_.push_back(notify);
  return S_OK;
}

HRESULT fake_endpoint_volume::UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) {
  if (const HRESULT refused =
          begin_call("IAudioEndpointVolume::UnregisterControlChangeNotify", notify))
    return refused;
  auto found = std::find(callbacks_.begin(), callbacks_.end(), notify);
  if (found == callbacks_.end())
    return E_INVALIDARG;
  callbacks_.erase(found);
  if (device_.keeps_unregistered_callbacks)
    kept_.push_back(notify);
  else
    notify->Release();
  return S_OK;
}

HRESULT fake_endpoint_volume::GetChannelCount(UINT* out) {
  if (const HRESULT refused = begin_call("IAudioEndpointVolume::GetChannelCount", out))
    return refused;
  *out = device_.channels;
  return S_OK;
}

HRESULT fake_endpoint_volume::SetMasterVolumeLevel(FLOAT level_db, LPCGUID context) {
  if (const HRESULT refused = begin_call("IAudioEndpointVolume::SetMasterVolumeLevel"))
    return refused;
  if (!(level_db >= device_.min_db && level_db <= device_.max_db))
    return E_INVALIDARG;
  return set_master(scalar_of(level_db, device_), context);
}

HRESULT fake_endpoint_volume::SetMasterVolumeLevelScalar(FLOAT level, LPCGUID context) {
  if (const HRESULT refused = begin_call("IAudioEndpointVolume::SetMasterVolumeLevelScalar"))
    return refused;
  // Written so that NaN is refused too.
  if (!(level >= 0.0f && level <= 1.0f))
    return E_INVALIDARG;
  if (world().keeps_calls)
    device_.scalars_set.push_back(level);
  return set_master(level, context);
}

HRESULT fake_endpoint_volume::GetMasterVolumeLevel(FLOAT* out) {
  if (const HRESULT refused = begin_call("IAudioEndpointVolume::GetMasterVolumeLevel", out))
    return refused;
  *out = db_of(device_.level, device_);
  return S_OK;
}

HRESULT fake_endpoint_volume::GetMasterVolumeLevelScalar(FLOAT* out) {
  if (const HRESULT refused = begin_call("IAudioEndpointVolume::GetMasterVolumeLevelScalar", out))
    return refused;
  *out = device_.level;
  return S_OK;
}

HRESULT fake_endpoint_volume::SetChannelVolumeLevel(UINT channel, FLOAT level_db, LPCGUID context) {
  if (const HRESULT refused = begin_call("IAudioEndpointVolume::SetChannelVolumeLevel"))
    return refused;
  if (channel >= device_.channels || !(level_db >= device_.min_db && level_db <= device_.max_db))
    return E_INVALIDARG;
  device_.set_channel_level(channel, scalar_of(level_db, device_));
  changed_by(context);
  return S_OK;
}

HRESULT fake_endpoint_volume::SetChannelVolumeLevelScalar(UINT channel, FLOAT level,
                                                          LPCGUID context) {
  if (const HRESULT refused = begin_call("IAudioEndpointVolume::SetChannelVolumeLevelScalar"))
    return refused;
  if (channel >= device_.channels || !(level >= 0.0f && level <= 1.0f))
    return E_INVALIDARG;
  device_.set_channel_level(channel, level);
  changed_by(context);
  return S_OK;
}

HRESULT fake_endpoint_volume::GetChannelVolumeLevel(UINT channel, FLOAT* out) {
  if (const HRESULT refused = begin_call("IAudioEndpointVolume::GetChannelVolumeLevel", out))
    return refused;
  if (channel >= device_.channels)
    return E_INVALIDARG;
  *out = db_of(device_.channel_level(channel), device_);
  return S_OK;
}

HRESULT fake_endpoint_volume::GetChannelVolumeLevelScalar(UINT channel, FLOAT* out) {
  if (const HRESULT refused = begin_call("IAudioEndpointVolume::GetChannelVolumeLevelScalar", out))
    return refused;
  if (channel >= device_.channels)
    return E_INVALIDARG;
  *out = device_.channel_level(channel);
  return S_OK;
}

HRESULT fake_endpoint_volume::SetMute(BOOL mute, LPCGUID context) {
  if (const HRESULT refused = begin_call("IAudioEndpointVolume::SetMute"))
    return refused;
  if (world().keeps_calls)
    device_.mutes_set.push_back(mute);
  BOOL wanted = mute ? TRUE : FALSE;
  // Windows answers S_FALSE when the state does not change.
  if (device_.mute == wanted)
    return S_FALSE;
  device_.mute = wanted;
  changed_by(context);
  return S_OK;
}

HRESULT fake_endpoint_volume::GetMute(BOOL* out) {
  return answer_read(begin_call("IAudioEndpointVolume::GetMute", out), out, device_.mute);
}

HRESULT fake_endpoint_volume::GetVolumeStepInfo(UINT* step, UINT* step_count) {
  if (const HRESULT refused =
          begin_call("IAudioEndpointVolume::GetVolumeStepInfo", step, step_count))
    return refused;
  *step_count = step_count_of(device_);
  *step = step_of(device_);
  return S_OK;
}

HRESULT fake_endpoint_volume::VolumeStepUp(LPCGUID context) {
  if (const HRESULT refused = begin_call("IAudioEndpointVolume::VolumeStepUp"))
    return refused;
  const UINT last = step_count_of(device_) - 1;
  const UINT step = step_of(device_);
  return set_master(static_cast<float>(step < last ? step + 1 : last) / static_cast<float>(last),
                    context);
}

HRESULT fake_endpoint_volume::VolumeStepDown(LPCGUID context) {
  if (const HRESULT refused = begin_call("IAudioEndpointVolume::VolumeStepDown"))
    return refused;
  const UINT last = step_count_of(device_) - 1;
  const UINT step = step_of(device_);
  return set_master(static_cast<float>(step > 0 ? step - 1 : 0) / static_cast<float>(last),
                    context);
}

HRESULT fake_endpoint_volume::QueryHardwareSupport(DWORD* out) {
  if (const HRESULT refused = begin_call("IAudioEndpointVolume::QueryHardwareSupport", out))
    return refused;
  *out = device_.hardware_support;
  return S_OK;
}

HRESULT fake_endpoint_volume::GetVolumeRange(FLOAT* min_db, FLOAT* max_db, FLOAT* increment_db) {
  if (const HRESULT refused =
          begin_call("IAudioEndpointVolume::GetVolumeRange", min_db, max_db, increment_db))
    return refused;
  *min_db = device_.min_db;
  *max_db = device_.max_db;
  *increment_db = device_.step_db;
  return S_OK;
}

HRESULT fake_endpoint_volume::set_master(float level, LPCGUID context) {
  device_.level = level;
  changed_by(context);
  return S_OK;
}

void fake_endpoint_volume::changed_by(LPCGUID context) {
  device_.source = change_source::of_call(context);
  world().changed(device_);
  if (world().tells_own_changes)
    device_.notify_all(device_.source.context_or_null());
}

// ---- fake_audio

fake_device& fake_audio::add_device(const wchar_t* name, EDataFlow flow) {
  // Shaped like a Windows endpoint id: render and capture differ in the third field.
  std::wstring serial = std::to_wstring(devices_.size() + 1);
  std::wstring id = flow == eCapture ? L"{0.0.1.00000000}.{" : L"{0.0.0.00000000}.{";
  id += L"00000000-0000-0000-0000-" + std::wstring(12 - serial.size(), L'0') + serial + L"}";
  fake_device& device = world.make<fake_device>(name, flow, std::move(id));
  devices_.push_back(&device);
  return device;
}

bool fake_audio::id_matches(const std::wstring& id, const wchar_t* asked) const {
  const std::wstring text(asked);
  switch (id_matching) {
  case id_match::ignoring_case:
    return id.size() == text.size() &&
           std::equal(id.begin(), id.end(), text.begin(),
                      [](wchar_t a, wchar_t b) { return towlower(a) == towlower(b); });
  case id_match::by_prefix:
    return id.compare(0, text.size(), text) == 0;
  default:
    return id == text;
  }
}

void fake_audio::set_default(EDataFlow flow, fake_device* device) {
  for (ERole role : {eConsole, eMultimedia, eCommunications})
    set_default(flow, role, device);
}

void fake_audio::set_default(EDataFlow flow, ERole role, fake_device* device) {
  if (role < eConsole || role > eCommunications)
    return;
  if (flow == eRender || flow == eAll)
    default_render_[role] = device;
  if (flow == eCapture || flow == eAll)
    default_capture_[role] = device;
}

fake_device* fake_audio::default_device(EDataFlow flow, ERole role) const {
  if (role < eConsole || role > eCommunications)
    return nullptr;
  if (flow == eRender)
    return default_render_[role];
  if (flow == eCapture)
    return default_capture_[role];
  return nullptr;
}

fake_audio::~fake_audio() {
  for (IMMNotificationClient* client : clients_)
    client->Release();
}

HRESULT fake_audio::add_client(IMMNotificationClient* client) {
  client->AddRef();
  clients_.push_back(client);
  return S_OK;
}

HRESULT fake_audio::remove_client(IMMNotificationClient* client) {
  auto found = std::find(clients_.begin(), clients_.end(), client);
  if (found == clients_.end())
    return E_INVALIDARG;
  clients_.erase(found);
  client->Release();
  return S_OK;
}

void fake_audio::notify_state(const fake_device& device) const {
  for (IMMNotificationClient* client : clients_)
    client->OnDeviceStateChanged(device.id.c_str(), device.state);
}

IMMDeviceEnumerator* fake_audio::new_enumerator() {
  return world.make_freed<fake_enumerator>(*this).hand_out();
}

} // namespace fakes
