#include "lab_policy.h"

#include "fake_policy_config.h"
#include "lab.h"

#include <string>

namespace lab {
namespace {

fakes::fake_policy_class& make_policy_class(lab& lab) {
  auto& policy = lab.audio.world.make<fakes::fake_policy_class>(lab.audio);
  policy.on_change = [&lab](const fakes::default_change& change) {
    lab.changed("defaults", lab::default_key(change.flow, change.role));
  };
  return policy;
}

} // namespace

HRESULT create_policy_config(lab& lab, REFIID iid, void** out) {
  // One class object for the process, as there is one lab; the world owns it.
  static fakes::fake_policy_class& policy = make_policy_class(lab);
  const HRESULT made = policy.CreateInstance(nullptr, iid, out);
  if (FAILED(made))
    lab.let_go_if_idle();
  return made;
}

} // namespace lab
