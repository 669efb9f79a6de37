#pragma once

// A double of the audio policy configuration service over a fake_audio, and the class object
// that makes it, for CoCreateInstance to find once registered in the process.

#include "fake_core_audio.h"

#include "mixer/zo_policy_config.h"

#include <functional>
#include <string>
#include <vector>

namespace fakes {

// One default that SetDefaultEndpoint changed.
struct default_change {
  std::wstring id;
  EDataFlow flow;
  ERole role;
};

class fake_policy_class;

// IPolicyConfig: SetDefaultEndpoint makes the active endpoint with that id the default of its
// data flow for the role. Every other method is a slot holder and answers E_NOTIMPL.
class fake_policy_config final : public fake_com<IPolicyConfig> {
public:
  fake_policy_config(fake_world& world, fake_policy_class& owner);

  std::string describe() const override;

  FAKES_PLACEHOLDER_SLOT("IPolicyConfig", 3)
  FAKES_PLACEHOLDER_SLOT("IPolicyConfig", 4)
  FAKES_PLACEHOLDER_SLOT("IPolicyConfig", 5)
  FAKES_PLACEHOLDER_SLOT("IPolicyConfig", 6)
  FAKES_PLACEHOLDER_SLOT("IPolicyConfig", 7)
  FAKES_PLACEHOLDER_SLOT("IPolicyConfig", 8)
  FAKES_PLACEHOLDER_SLOT("IPolicyConfig", 9)
  FAKES_PLACEHOLDER_SLOT("IPolicyConfig", 10)
  FAKES_PLACEHOLDER_SLOT("IPolicyConfig", 11)
  FAKES_PLACEHOLDER_SLOT("IPolicyConfig", 12)
  HRESULT STDMETHODCALLTYPE SetDefaultEndpoint(LPCWSTR device_id, ERole role) override;

private:
  fake_policy_class& owner_;
};

// The class object of the service. CreateInstance failing (a fault on
// "IClassFactory::CreateInstance") stands for a system without the service.
class fake_policy_class final : public fake_com<IClassFactory> {
public:
  fake_policy_class(fake_world& world, fake_audio& audio);

  fake_audio& audio() const { return audio_; }
  // Every default changed through the objects this class made, in order.
  std::vector<default_change> changes;
  // Called after each change, so that a holder of the state may keep it.
  std::function<void(const default_change& change)> on_change;

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
  fake_audio& audio_;
};

// Registers a class object for this process's CoCreateInstance while it lives; COM must be
// initialised on the thread for as long. ok() is false when the registration failed.
class class_registration {
public:
  class_registration(REFCLSID clsid, IClassFactory* factory);
  class_registration(const class_registration&) = delete;
  class_registration& operator=(const class_registration&) = delete;
  ~class_registration();
  bool ok() const { return ok_; }

private:
  DWORD cookie_ = 0;
  bool ok_ = false;
};

} // namespace fakes
