#include "fake_policy_config.h"

namespace fakes {

fake_policy_config::fake_policy_config(fake_world& world, fake_policy_class& owner)
    : fake_com(world, "IPolicyConfig"), owner_(owner) {}

std::string fake_policy_config::describe() const {
  return fake_object::describe() + " of " + owner_.describe();
}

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
  fake_policy_config& made = world().make_freed<fake_policy_config>(*this);
  const HRESULT answer = made.QueryInterface(iid, out);
  // Refused: nobody holds it, so no release will free it.
  if (FAILED(answer))
    world().retire(made);
  return answer;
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
