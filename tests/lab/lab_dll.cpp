// The lab's DLL: an in-process COM server for the classes of lab_classes.cpp, over the process's
// lab.

#include "lab.h"
#include "lab_classes.h"
#include "lab_own_devices.h"

#include "mixer/zo_audio_policy_factory.h"
#include "mixer/zo_com.h"

#include <activation.h>
#include <winstring.h>

#include <atomic>
#include <string>

namespace {

std::atomic<long> server_locks{0};
std::atomic<long> live_factories{0};

class class_factory final : public IClassFactory {
public:
  explicit class_factory(const lab::lab_class& served) : served_(served) { ++live_factories; }
  ~class_factory() { --live_factories; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out)
      return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IClassFactory))) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --references_;
    if (left == 0)
      delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out)
      return E_POINTER;
    *out = nullptr;
    if (outer)
      return CLASS_E_NOAGGREGATION;
    lab::lab* lab = lab::the_lab();
    if (!lab)
      return E_FAIL;
    return served_.create(*lab, iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      ++server_locks;
    else
      --server_locks;
    return S_OK;
  }

private:
  const lab::lab_class& served_;
  std::atomic<long> references_{1};
};

} // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out)
    return E_POINTER;
  *out = nullptr;
  for (unsigned i = 0; i < lab::lab_class_count; ++i) {
    if (!IsEqualCLSID(clsid, lab::lab_classes[i].clsid))
      continue;
    zolib::zo_com_ptr<IClassFactory> factory;
    factory.attach(new class_factory(lab::lab_classes[i]));
    return factory->QueryInterface(iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// combase's RoGetActivationFactory finds the class under the prefix's ActivatableClassId key,
// takes the answer as the class's IActivationFactory and asks it for the caller's interface: the
// factory's first slots are IInspectable's, which is all that combase calls.
extern "C" HRESULT STDAPICALLTYPE DllGetActivationFactory(HSTRING class_id,
                                                          IActivationFactory** out) {
  if (!out)
    return E_POINTER;
  *out = nullptr;
  UINT32 length = 0;
  const wchar_t* const name = WindowsGetStringRawBuffer(class_id, &length);
  if (!name || std::wstring(name, length) != zolib::mxr::audio_policy_class)
    return CLASS_E_CLASSNOTAVAILABLE;
  lab::lab* lab = lab::the_lab();
  if (!lab)
    return E_FAIL;
  return lab::get_own_devices_factory(*lab, __uuidof(IUnknown), reinterpret_cast<void**>(out));
}

// Only when the program holds nothing of the lab: the ledger is written when the DLL goes.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  if (server_locks.load() != 0 || live_factories.load() != 0)
    return S_FALSE;
  lab::lab* lab = lab::made_lab();
  return !lab || lab->audio.world.outstanding() == 0 ? S_OK : S_FALSE;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH)
    lab::finish_the_lab();
  return TRUE;
}
