#include "lab_classes.h"

#include "lab.h"
#include "lab_policy.h"

#include "mixer/zo_com.h"
#include "mixer/zo_policy_config.h"

namespace lab {
namespace {

// Local copy of CLSID_MMDeviceEnumerator: the doubles compare through __uuidof and do not link
// the platform's GUID library.
constexpr CLSID clsid_mm_device_enumerator = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};

HRESULT create_enumerator(lab& lab, REFIID iid, void** out) {
  zolib::zo_com_ptr<IMMDeviceEnumerator> enumerator;
  enumerator.attach(lab.new_enumerator());
  if (!enumerator)
    return E_FAIL;
  return enumerator->QueryInterface(iid, out);
}

} // namespace

const lab_class lab_classes[] = {
    {clsid_mm_device_enumerator, create_enumerator},
    {zolib::mxr::clsid_policy_config, create_policy_config},
};
const unsigned lab_class_count = sizeof lab_classes / sizeof lab_classes[0];

} // namespace lab
