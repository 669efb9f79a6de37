#include "fake_policy_config.h"

namespace fakes {

fake_policy_config::fake_policy_config(fake_world& world, fake_policy_class& owner)
    : fake_com(world, "IPolicyConfig"), owner_(owner) {}

std::string fake_policy_config::describe() const {
  return fake_object::describe() + " of " + owner_.describe();
}

// A call here means the caller's vtable is out of line with the service's.
#define FAKES_UNUSED_SLOT(n)                                                                       \
  HRESULT fake_policy_config::unused_slot_##n() {                                                  \
    enter("IPolicyConfig::unused_slot_" #n);                                                       \
    return E_NOTIMPL;                                                                              \
  }
FAKES_UNUSED_SLOT(3)
FAKES_UNUSED_SLOT(4)
FAKES_UNUSED_SLOT(5)
FAKES_UNUSED_SLOT(6)
FAKES_UNUSED_SLOT(7)
FAKES_UNUSED_SLOT(8)
FAKES_UNUSED_SLOT(9)
FAKES_UNUSED_SLOT(10)
FAKES_UNUSED_SLOT(11)
FAKES_UNUSED_SLOT(12)
#undef FAKES_UNUSED_SLOT

HRESULT fake_policy_config::SetDefaultEndpoint(LPCWSTR device_id, ERole role) {
  if (const HRESULT refused = begin_call("IPolicyConfig::SetDefaultEndpoint", device_id))
    return refused;
  if (role < eConsole || role > eCommunications)
    return E_INVALIDARG;
  fake_audio& audio = owner_.audio();
  for (fake_device* device : audio.devices()) {
    if (device->id != device_id)
      continue;
    if (device->state != DEVICE_STATE_ACTIVE)
      return E_NOTFOUND;
    audio.set_default(device->flow, role, device);
    owner_.changes.push_back({device->id, device->flow, role});
    if (owner_.on_change)
      owner_.on_change(owner_.changes.back());
    return S_OK;
  }
  return E_NOTFOUND;
}

fake_policy_class::fake_policy_class(fake_world& world, fake_audio& audio)
    : fake_com(world, "IClassFactory"), audio_(audio) {}

HRESULT fake_policy_class::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (!out)
    return E_POINTER;
  *out = nullptr;
  if (enter("IClassFactory::CreateInstance"))
    return CLASS_E_CLASSNOTAVAILABLE;
  if (outer)
    return CLASS_E_NOAGGREGATION;
  return world().make<fake_policy_config>(*this).QueryInterface(iid, out);
}

HRESULT fake_policy_class::LockServer(BOOL) {
  return S_OK;
}

class_registration::class_registration(REFCLSID clsid, IClassFactory* factory) {
  ok_ = SUCCEEDED(
      CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
}

class_registration::~class_registration() {
  if (ok_)
    CoRevokeClassObject(cookie_);
}

} // namespace fakes
