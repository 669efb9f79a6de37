// quarn's own mixer, built for the tests with one device kept on purpose: the lab's ledger must
// show the endpoint it still holds when the process ends.
#include "mixer/zo_com.h"
#include "mixer/zo_mxr_ca.h"

#include <memory>

int wmain() {
  zolib::zo_com_init com;
  if (!com.ok())
    return 1;
  std::unique_ptr<zolib::mxr::zo_mxr> mixer;
  zolib::mxr::create_mixer(mixer);
  // Never destroyed: the leak under test.
  zolib::mxr::zo_mxr::zo_dev* device = mixer->get_device_by_name(nullptr, nullptr).release();
  return device ? 0 : 2;
}
