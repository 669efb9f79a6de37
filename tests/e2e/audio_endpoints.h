#pragma once

#include "mixer/zo_com.h"

#include <windows.h>
#include <mmdeviceapi.h>

#include <string>
#include <vector>

// One endpoint as the audio service shows it to this process; a value that cannot be read
// stays empty (the flow: playback).
struct endpoint_entry {
  std::wstring id;
  std::wstring name; // the friendly name
  EDataFlow flow = eRender;
};

// What this process sees of the audio service, for holding quarn's output against it: COM for
// this thread and the service's endpoint enumerator while the object lives.
class audio_endpoints {
public:
  audio_endpoints();
  audio_endpoints(const audio_endpoints&) = delete;
  audio_endpoints& operator=(const audio_endpoints&) = delete;

  // False when the enumerator could not be made: every list is empty then.
  bool ready() const { return static_cast<bool>(enumerator_); }
  // The active endpoints of a flow (eAll: of both), in the service's order.
  std::vector<endpoint_entry> active(EDataFlow flow) const;
  // Those that are not active (disabled, unplugged, not present), in the service's order.
  std::vector<endpoint_entry> not_active(EDataFlow flow) const;
  // The default endpoint of a flow for a role; an empty id when there is none.
  endpoint_entry default_endpoint(EDataFlow flow, ERole role = eConsole) const;

private:
  std::vector<endpoint_entry> in_states(EDataFlow flow, DWORD states) const;

  // Members go in reverse order: the enumerator before COM.
  zolib::zo_com_init com_;
  zolib::zo_com_ptr<IMMDeviceEnumerator> enumerator_;
};
