// What the quarn cases rely on: the session's endpoints as Wine shows them, in the order that
// run_e2e.sh pins, with the non-ASCII description intact, and Wine's "PulseAudio" defaults.
#include <initguid.h>
#include <windows.h>
#include <mmdeviceapi.h>
#include <functiondiscoverykeys_devpkey.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Releases a COM interface when the scope ends.
template <class T> class com_ptr {
public:
  com_ptr() = default;
  com_ptr(const com_ptr&) = delete;
  com_ptr& operator=(const com_ptr&) = delete;
  ~com_ptr() {
    if (p_)
      p_->Release();
  }
  T* operator->() const { return p_; }
  T** out() { return &p_; }
  T* get() const { return p_; }
  void reset() {
    if (p_)
      p_->Release();
    p_ = nullptr;
  }

private:
  T* p_ = nullptr;
};

class wine_endpoints : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    initialized_ = true;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                           __uuidof(IMMDeviceEnumerator),
                                           reinterpret_cast<void**>(enumerator_.out()))));
  }
  void TearDown() override {
    // COM objects go before COM itself.
    enumerator_.reset();
    if (initialized_)
      CoUninitialize();
  }

  static std::wstring friendly_name(IMMDevice* device) {
    com_ptr<IPropertyStore> store;
    if (FAILED(device->OpenPropertyStore(STGM_READ, store.out())))
      return L"<no property store>";
    PROPVARIANT value;
    PropVariantInit(&value);
    std::wstring name = L"<no friendly name>";
    if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR)
      name = value.pwszVal;
    PropVariantClear(&value);
    return name;
  }

  std::vector<std::wstring> active_names(EDataFlow flow) {
    std::vector<std::wstring> names;
    com_ptr<IMMDeviceCollection> devices;
    UINT count = 0;
    if (FAILED(enumerator_->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, devices.out())) ||
        FAILED(devices->GetCount(&count)))
      return names;
    for (UINT i = 0; i < count; ++i) {
      com_ptr<IMMDevice> device;
      names.push_back(SUCCEEDED(devices->Item(i, device.out())) ? friendly_name(device.get())
                                                                : L"<no device>");
    }
    return names;
  }

  std::wstring default_name(EDataFlow flow) {
    com_ptr<IMMDevice> device;
    if (FAILED(enumerator_->GetDefaultAudioEndpoint(flow, eConsole, device.out())))
      return L"<no default endpoint>";
    return friendly_name(device.get());
  }

  bool initialized_ = false;
  com_ptr<IMMDeviceEnumerator> enumerator_;
};

TEST_F(wine_endpoints, playback_endpoints_in_session_order) {
  const std::vector<std::wstring> expected = {
      L"PulseAudio",         L"Living Room Speakers", L"K\u00fcche Lautsprecher",
      L"Desk Speakers Left", L"Desk Speakers Right",  L"Studio Monitors"};
  EXPECT_EQ(active_names(eRender), expected)
      << "a PulseAudio session other than run_e2e.sh's, or its endpoint order not pinned";
}

TEST_F(wine_endpoints, recording_endpoints_in_session_order) {
  const std::vector<std::wstring> expected = {L"PulseAudio",
                                              L"Monitor of Living Room Speakers",
                                              L"Monitor of K\u00fcche Lautsprecher",
                                              L"Monitor of Desk Speakers Left",
                                              L"Monitor of Desk Speakers Right",
                                              L"Monitor of Studio Monitors",
                                              L"Studio Microphone"};
  EXPECT_EQ(active_names(eCapture), expected);
}

TEST_F(wine_endpoints, defaults_are_wines_pulseaudio_device) {
  EXPECT_EQ(default_name(eRender), L"PulseAudio");
  EXPECT_EQ(default_name(eCapture), L"PulseAudio");
}

} // namespace
