#include "mixer/zo_mxr_ca.h"

#include "mixer/zo_dev_notify.h"
#include "mixer/zo_policy_config.h"
#include "mixer/zo_session_notify.h"

#include <functiondiscoverykeys_devpkey.h>

#include <cwchar>

namespace zolib::mxr {

bool read_friendly_name(IMMDevice* endpoint, wide_text& target) {
  zo_com_ptr<IPropertyStore> store;
  if (FAILED(endpoint->OpenPropertyStore(STGM_READ, store.put())) || !store)
    return false;
  zo_prop_variant value;
  if (FAILED(store->GetValue(PKEY_Device_FriendlyName, value.put())))
    return false;
  // A store without the name answers it as empty: a device without a name, not a failed read.
  if (value.get().vt == VT_EMPTY)
    return true;
  if (value.get().vt != VT_LPWSTR || !value.get().pwszVal)
    return false;
  target.assign(value.get().pwszVal);
  return true;
}

bool read_data_flow(IMMDevice* endpoint, EDataFlow& flow) {
  const zo_com_ptr<IMMEndpoint> info = try_query<IMMEndpoint>(endpoint);
  if (!info)
    return false;
  EDataFlow read = flow;
  if (FAILED(info->GetDataFlow(&read)))
    return false;
  flow = read;
  return true;
}

bool read_default_endpoint_id(IMMDeviceEnumerator* enumerator, EDataFlow flow, ERole role,
                              wide_text& id) {
  id.clear();
  zo_com_ptr<IMMDevice> endpoint;
  const HRESULT found = enumerator->GetDefaultAudioEndpoint(flow, role, endpoint.put());
  if (found == E_NOTFOUND)
    return true;
  zo_co_task_text text;
  if (FAILED(found) || !endpoint || FAILED(endpoint->GetId(text.put())) || !text.get() ||
      !text.get()[0])
    return false;
  id.assign(text.get());
  return true;
}

void create_mixer(std::unique_ptr<zo_mxr>& slot) {
  slot.reset(new zo_mxr_ca());
}

namespace {

IMMDeviceEnumerator* make_system_enumerator(void*) {
  IMMDeviceEnumerator* made = nullptr;
  if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL,
                              __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&made))))
    return nullptr;
  return made;
}

} // namespace

zo_mxr_ca::zo_mxr_ca() : zo_mxr_ca(make_system_enumerator, nullptr) {}

zo_mxr_ca::zo_mxr_ca(enumerator_maker make, void* context)
    : make_enumerator(make), maker_context(context), enumerator_pending(true) {}

zo_mxr_ca::zo_mxr_ca(IMMDeviceEnumerator* enumerator) {
  this->enumerator.attach(enumerator);
}

bool zo_mxr_ca::open_enumerator() {
  if (enumerator_pending) {
    enumerator_pending = false;
    enumerator.attach(make_enumerator(maker_context));
  }
  return static_cast<bool>(enumerator);
}

bool zo_mxr_ca::read_device_count(uint32_t& count) {
  count = 0;
  if (!open_enumerator())
    return false;
  zo_com_ptr<IMMDeviceCollection> collection;
  UINT listed = 0;
  if (FAILED(enumerator->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, collection.put())) ||
      !collection || FAILED(collection->GetCount(&listed)))
    return false;
  count = listed;
  return true;
}

uint32_t zo_mxr_ca::get_device_count() {
  uint32_t count = 0;
  read_device_count(count);
  return count;
}

bool zo_mxr_ca::can_list_devices() {
  uint32_t count = 0;
  return read_device_count(count);
}

bool zo_mxr_ca::zo_dev::read_id_and_name() {
  bool named = false;
  if (endpoint) {
    zo_co_task_text id;
    if (SUCCEEDED(endpoint->GetId(id.put())) && id.get())
      endpoint_id.assign(id.get());
    named = read_friendly_name(endpoint.get(), name);
  }
  if (endpoint && endpoint_id.length() > 0 && named)
    return true;
  endpoint.reset();
  return false;
}

std::unique_ptr<zo_mxr_ca::zo_dev> zo_mxr_ca::build_record_at(uint32_t index, HWND notify_window) {
  auto record = std::make_unique<zo_dev>(enumerator.get(), notify_window);
  zo_com_ptr<IMMDeviceCollection> collection;
  if (SUCCEEDED(enumerator->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, collection.put())) &&
      collection && FAILED(collection->Item(index, record->endpoint.put())))
    record->endpoint.reset();
  if (!record->read_id_and_name())
    record.reset();
  return record;
}

std::unique_ptr<zo_mxr_ca::zo_dev> zo_mxr_ca::build_default_record(EDataFlow flow,
                                                                   HWND notify_window) {
  auto record = std::make_unique<zo_dev>(enumerator.get(), notify_window);
  if (FAILED(enumerator->GetDefaultAudioEndpoint(flow, eConsole, record->endpoint.put())))
    record->endpoint.reset();
  if (!record->read_id_and_name())
    record.reset();
  return record;
}

std::unique_ptr<zo_mxr_ca::zo_dev> zo_mxr_ca::build_record_by_id(const wchar_t* id,
                                                                 HWND notify_window) {
  auto record = std::make_unique<zo_dev>(enumerator.get(), notify_window);
  if (FAILED(enumerator->GetDevice(id, record->endpoint.put())) || !record->endpoint ||
      !record->read_id_and_name())
    return nullptr;
  if (std::wcscmp(record->endpoint_id.text(), id) == 0) {
    DWORD state = 0;
    if (FAILED(record->endpoint->GetState(&state)) || state != DEVICE_STATE_ACTIVE)
      return nullptr;
    return record;
  }
  // The service matched the id loosely (in another case, or a part of it) and answered another
  // endpoint; only the very id selects, so the active endpoints are searched for it.
  record.reset();
  const uint32_t count = get_device_count();
  for (uint32_t index = 0; index < count; ++index) {
    std::unique_ptr<zo_dev> listed = build_record_at(index, notify_window);
    if (listed && std::wcscmp(listed->endpoint_id.text(), id) == 0)
      return listed;
  }
  return nullptr;
}

std::unique_ptr<zo_mxr::zo_dev> zo_mxr_ca::get_device_by_index(uint32_t index, HWND notify_window) {
  if (!open_enumerator())
    return nullptr;
  return build_record_at(index, notify_window);
}

std::unique_ptr<zo_mxr::zo_dev> zo_mxr_ca::get_device_by_name(const wchar_t* name,
                                                              HWND notify_window) {
  if (!open_enumerator())
    return nullptr;
  if (!name || std::wcscmp(name, L"__Out__") == 0)
    return build_default_record(eRender, notify_window);
  if (std::wcscmp(name, L"__In__") == 0)
    return build_default_record(eCapture, notify_window);
  if (std::unique_ptr<zo_dev> by_id = build_record_by_id(name, notify_window))
    return by_id;

  const size_t length = std::wcslen(name);
  const uint32_t count = get_device_count();
  for (uint32_t index = 0; index < count; ++index) {
    // An endpoint whose id or name cannot be read hides none after it.
    std::unique_ptr<zo_dev> record = build_record_at(index, notify_window);
    if (record && std::wcsncmp(record->name.text(), name, length) == 0)
      return record;
  }
  return nullptr;
}

uint32_t zo_mxr_ca::get_default_roles(zo_mxr::zo_dev* device) {
  if (!open_enumerator())
    return 0;
  constexpr struct {
    ERole role;
    uint32_t bit;
  } roles[] = {{eConsole, role_console},
               {eMultimedia, role_multimedia},
               {eCommunications, role_communications}};
  const EDataFlow flow = device->is_capture() ? eCapture : eRender;
  uint32_t found = 0;
  for (const auto& entry : roles) {
    zo_com_ptr<IMMDevice> endpoint;
    zo_co_task_text id;
    if (SUCCEEDED(enumerator->GetDefaultAudioEndpoint(flow, entry.role, endpoint.put())) &&
        endpoint && SUCCEEDED(endpoint->GetId(id.put())) && id.get() &&
        std::wcscmp(id.get(), device->get_id()) == 0)
      found |= entry.bit;
  }
  return found;
}

bool zo_mxr_ca::read_default_id(bool capture, wide_text& id) {
  id.clear();
  return open_enumerator() &&
         read_default_endpoint_id(enumerator.get(), capture ? eCapture : eRender, eConsole, id);
}

const wchar_t* zo_mxr_ca::zo_dev::get_name() {
  return name.text();
}

const wchar_t* zo_mxr_ca::zo_dev::get_id() {
  return endpoint_id.text();
}

bool zo_mxr_ca::zo_dev::is_active() {
  DWORD state = 0;
  return SUCCEEDED(endpoint->GetState(&state)) && state == DEVICE_STATE_ACTIVE;
}

bool zo_mxr_ca::zo_dev::is_capture() {
  EDataFlow flow = eRender;
  read_data_flow(endpoint.get(), flow);
  return flow == eCapture;
}

bool zo_mxr_ca::zo_dev::read_flow(bool& capture) {
  EDataFlow flow = eRender;
  if (!read_data_flow(endpoint.get(), flow))
    return false;
  capture = flow == eCapture;
  return true;
}

uint32_t zo_mxr_ca::zo_dev::get_device_id_count() {
  return 1;
}

bool zo_mxr_ca::zo_dev::make_default(uint32_t roles) {
  roles &= role_all;
  if (roles == 0)
    return false;
  zo_com_ptr<IPolicyConfig> policy;
  if (FAILED(CoCreateInstance(clsid_policy_config, nullptr, CLSCTX_ALL, __uuidof(IPolicyConfig),
                              policy.put_void())) ||
      !policy)
    return false;
  // The defaults before, read for each role that a later one follows: a refusal part way then
  // puts them back. A role without a default has none to put back; any other failed read
  // changes nothing.
  const EDataFlow flow = is_capture() ? eCapture : eRender;
  wide_text before[eCommunications + 1];
  for (uint32_t role = eConsole; role <= eCommunications; ++role) {
    if ((roles & (1u << role)) == 0 || (roles >> (role + 1)) == 0)
      continue;
    if (!read_default_endpoint_id(enumerator, flow, static_cast<ERole>(role), before[role]))
      return false;
  }
  for (uint32_t role = eConsole; role <= eCommunications; ++role) {
    if ((roles & (1u << role)) == 0 ||
        SUCCEEDED(policy->SetDefaultEndpoint(endpoint_id.text(), static_cast<ERole>(role))))
      continue;
    // The switch has failed whatever the putting back gives: each role is tried, and one
    // that refuses to go back has no better answer than this false.
    for (uint32_t back = eConsole; back < role; ++back) {
      if ((roles & (1u << back)) != 0 && before[back].length() > 0)
        policy->SetDefaultEndpoint(before[back].text(), static_cast<ERole>(back));
    }
    return false;
  }
  return true;
}

} // namespace zolib::mxr
