// Only the platform calls that "quarn m50" needs: COM, the enumerator, the default playback
// endpoint, its endpoint volume, setting and reading the master scalar, the releases.
#include <windows.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

int wmain() {
  if (FAILED(CoInitialize(nullptr)))
    return 1;
  IMMDeviceEnumerator* enumerator = nullptr;
  IMMDevice* endpoint = nullptr;
  IAudioEndpointVolume* volume = nullptr;
  float level = 0.0f;
  if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                 __uuidof(IMMDeviceEnumerator),
                                 reinterpret_cast<void**>(&enumerator))) &&
      SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &endpoint)) &&
      SUCCEEDED(endpoint->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                   reinterpret_cast<void**>(&volume)))) {
    volume->SetMasterVolumeLevelScalar(0.5f, nullptr);
    volume->GetMasterVolumeLevelScalar(&level);
  }
  if (volume)
    volume->Release();
  if (endpoint)
    endpoint->Release();
  if (enumerator)
    enumerator->Release();
  CoUninitialize();
  return level > 0.0f ? 0 : 2;
}
