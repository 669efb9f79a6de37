#pragma once

// A machine of doubles whose policy configuration service is what CoCreateInstance finds: the
// double's class object, registered as the process's for the service's class id. A test's
// machine derives from it and adds its devices.

#include "fake_core_audio.h"
#include "fake_policy_config.h"
#include "mixer/zo_com.h"
#include "mixer/zo_mxr_ca.h"
#include "mixer/zo_policy_config.h"
#include "support/ledger.h"

#include <memory>
#include <vector>

struct policy_machine {
  // COM for the test's thread; the mixer's CoCreateInstance needs it.
  zolib::zo_com_init com;
  fakes::fake_audio audio;
  fakes::fake_policy_class& policy = audio.world.make<fakes::fake_policy_class>(audio);
  std::unique_ptr<fakes::class_registration> registration =
      std::make_unique<fakes::class_registration>(zolib::mxr::clsid_policy_config,
                                                  policy.hand_out());

  // The registration holds its own reference now.
  policy_machine() { policy.Release(); }

  std::unique_ptr<zolib::mxr::zo_mxr> mixer() {
    return std::make_unique<zolib::mxr::zo_mxr_ca>(audio.new_enumerator());
  }

  // The defaults of a flow, by role: console, multimedia, communications.
  std::vector<fakes::fake_device*> defaults(EDataFlow flow) const {
    return {audio.default_device(flow, eConsole), audio.default_device(flow, eMultimedia),
            audio.default_device(flow, eCommunications)};
  }

  // Revokes the class object before the ledger is read: COM holds a reference to it.
  void expect_all_released() {
    registration.reset();
    expect_each_released_once(audio.world);
  }
};
