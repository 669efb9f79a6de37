#include <initguid.h>

#include "tests/e2e/audio_endpoints.h"

#include <functiondiscoverykeys_devpkey.h>

namespace {

endpoint_entry describe(IMMDevice& device) {
  endpoint_entry entry;
  zolib::zo_co_task_text id;
  if (SUCCEEDED(device.GetId(id.put())) && id.get())
    entry.id = id.get();
  zolib::zo_com_ptr<IPropertyStore> store;
  zolib::zo_prop_variant name;
  if (SUCCEEDED(device.OpenPropertyStore(STGM_READ, store.put())) &&
      SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, name.put())) &&
      name.get().vt == VT_LPWSTR && name.get().pwszVal)
    entry.name = name.get().pwszVal;
  zolib::zo_com_ptr<IMMEndpoint> endpoint;
  EDataFlow flow = eRender;
  if (SUCCEEDED(device.QueryInterface(__uuidof(IMMEndpoint), endpoint.put_void())) &&
      SUCCEEDED(endpoint->GetDataFlow(&flow)))
    entry.flow = flow;
  return entry;
}

} // namespace

audio_endpoints::audio_endpoints() {
  CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                   enumerator_.put_void());
}

std::vector<endpoint_entry> audio_endpoints::active(EDataFlow flow) const {
  return in_states(flow, DEVICE_STATE_ACTIVE);
}

std::vector<endpoint_entry> audio_endpoints::not_active(EDataFlow flow) const {
  return in_states(flow, DEVICE_STATE_DISABLED | DEVICE_STATE_NOTPRESENT | DEVICE_STATE_UNPLUGGED);
}

std::vector<endpoint_entry> audio_endpoints::in_states(EDataFlow flow, DWORD states) const {
  std::vector<endpoint_entry> found;
  zolib::zo_com_ptr<IMMDeviceCollection> devices;
  UINT count = 0;
  if (!enumerator_ || FAILED(enumerator_->EnumAudioEndpoints(flow, states, devices.put())) ||
      FAILED(devices->GetCount(&count)))
    return found;
  for (UINT i = 0; i < count; ++i) {
    zolib::zo_com_ptr<IMMDevice> device;
    if (SUCCEEDED(devices->Item(i, device.put())))
      found.push_back(describe(*device.get()));
  }
  return found;
}

endpoint_entry audio_endpoints::default_endpoint(EDataFlow flow, ERole role) const {
  zolib::zo_com_ptr<IMMDevice> device;
  if (!enumerator_ || FAILED(enumerator_->GetDefaultAudioEndpoint(flow, role, device.put())))
    return endpoint_entry();
  return describe(*device.get());
}
