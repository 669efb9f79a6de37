#include "mixer/report_snapshot.h"
#include "mixer/zo_mxr_ca.h"

namespace zolib::mxr {

bool zo_mxr_ca::take_other_devices(grow_list<report_other_device>& devices) {
  if (!open_enumerator())
    return false;
  zo_com_ptr<IMMDeviceCollection> collection;
  UINT count = 0;
  const DWORD not_active = DEVICE_STATE_DISABLED | DEVICE_STATE_NOTPRESENT | DEVICE_STATE_UNPLUGGED;
  if (FAILED(enumerator->EnumAudioEndpoints(eAll, not_active, collection.put())) || !collection ||
      FAILED(collection->GetCount(&count)))
    return false;
  for (UINT index = 0; index < count; ++index) {
    zo_com_ptr<IMMDevice> endpoint;
    zo_co_task_text id;
    DWORD state = 0;
    if (FAILED(collection->Item(index, endpoint.put())) || !endpoint ||
        FAILED(endpoint->GetId(id.put())) || !id.get() || FAILED(endpoint->GetState(&state)))
      continue;
    report_other_device& entry = devices.add();
    entry.id.assign(id.get());
    // An endpoint that is not present may have no name left to read: it stays empty.
    read_friendly_name(endpoint.get(), entry.name);
    EDataFlow flow = eRender;
    read_data_flow(endpoint.get(), flow);
    entry.capture = flow == eCapture;
    entry.state = state;
  }
  return true;
}

} // namespace zolib::mxr
