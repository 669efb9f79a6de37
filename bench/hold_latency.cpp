// Another program against a holder: sets an endpoint's master to a level, as automatic gain
// would, and waits until its change callback hears the level moved away from it by someone else;
// prints the milliseconds in between for each round, then their median.
//   bench_hold_latency ENDPOINT_ID LEVEL ROUNDS PAUSE_MS
// Exit: 0 when every round heard its put-back within 5 seconds, 1 when one did not, 2 for
// anything else.
#include <windows.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>

namespace {

// This program's own changes carry this context; any other that moves the level counts.
const GUID own_context = {0x686c6174, 0x656e, 0x6379, {0x62, 0x65, 0x6e, 0x63, 0x68, 0, 0, 1}};

class heard_back final : public IAudioEndpointVolumeCallback {
public:
  explicit heard_back(HANDLE event) : event(event) {}
  float level = 0.0f;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IAudioEndpointVolumeCallback)) {
      *out = static_cast<IAudioEndpointVolumeCallback*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references); }
  ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&references); }
  HRESULT STDMETHODCALLTYPE OnNotify(AUDIO_VOLUME_NOTIFICATION_DATA* data) override {
    if (data && !IsEqualGUID(data->guidEventContext, own_context) &&
        std::fabs(data->fMasterVolume - level) > 0.001f)
      SetEvent(event);
    return S_OK;
  }

private:
  HANDLE event;
  LONG references = 1;
};

double now_ms() {
  LARGE_INTEGER counter;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int measure(IAudioEndpointVolume* volume, float level, int rounds, DWORD pause_ms) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  heard_back callback(event);
  callback.level = level;
  if (!event || FAILED(volume->RegisterControlChangeNotify(&callback)))
    return 2;
  double times[1000];
  int measured = 0;
  int result = 0;
  for (int round = 0; round < rounds && round < 1000; ++round) {
    Sleep(pause_ms);
    ResetEvent(event);
    const double start = now_ms();
    if (FAILED(volume->SetMasterVolumeLevelScalar(level, &own_context))) {
      result = 2;
      break;
    }
    if (WaitForSingleObject(event, 5000) != WAIT_OBJECT_0) {
      std::printf("round %d: not put back within 5 s\n", round + 1);
      result = 1;
      continue;
    }
    times[measured] = now_ms() - start;
    std::printf("round %d: %.1f ms\n", round + 1, times[measured]);
    ++measured;
  }
  volume->UnregisterControlChangeNotify(&callback);
  CloseHandle(event);
  if (measured > 0) {
    std::sort(times, times + measured);
    const double median =
        measured % 2 ? times[measured / 2] : (times[measured / 2 - 1] + times[measured / 2]) / 2;
    std::printf("median of %d: %.1f ms (%.1f to %.1f)\n", measured, median, times[0],
                times[measured - 1]);
  }
  return result;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5)
    return 2;
  const float level = static_cast<float>(std::wcstod(argv[2], nullptr));
  const int rounds = static_cast<int>(std::wcstol(argv[3], nullptr, 10));
  const DWORD pause_ms = static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10));
  if (FAILED(CoInitialize(nullptr)))
    return 2;
  IMMDeviceEnumerator* enumerator = nullptr;
  IMMDevice* endpoint = nullptr;
  IAudioEndpointVolume* volume = nullptr;
  int result = 2;
  if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                 __uuidof(IMMDeviceEnumerator),
                                 reinterpret_cast<void**>(&enumerator))) &&
      SUCCEEDED(enumerator->GetDevice(argv[1], &endpoint)) &&
      SUCCEEDED(endpoint->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                   reinterpret_cast<void**>(&volume))))
    result = measure(volume, level, rounds, pause_ms);
  if (volume)
    volume->Release();
  if (endpoint)
    endpoint->Release();
  if (enumerator)
    enumerator->Release();
  CoUninitialize();
  return result;
}
