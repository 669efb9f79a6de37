#include "lab_meters.h"

#include "lab.h"

#include <map>
#include <memory>

namespace lab {

namespace {

using nlohmann::json;

// The peak of each device's meter, by device id.
class meter_state final : public state_kind {
public:
  explicit meter_state(lab& lab) : lab_(lab) {}
  std::string section() const override { return "meters"; }
  json save(const std::string& key) const override {
    const fakes::fake_meter* meter = find(key);
    if (!meter)
      return nullptr;
    return {{"peak", meter->peak}};
  }
  void load(const std::string& key, const json& value) override {
    fakes::fake_meter* meter = find(key);
    if (!meter || !value.is_object())
      return;
    const auto peak = value.find("peak");
    if (peak != value.end() && peak->is_number() && *peak >= 0.0 && *peak <= 1.0)
      meter->peak = peak->get<float>();
  }

private:
  fakes::fake_meter* find(const std::string& key) const {
    const fakes::fake_device* device = lab_.device_named(key);
    const auto found = device ? lab_.meters.find(device) : lab_.meters.end();
    return found == lab_.meters.end() ? nullptr : found->second;
  }
  lab& lab_;
};

} // namespace

void attach_meter(lab& lab, fakes::fake_device& device, float peak) {
  if (lab.meters.empty()) {
    lab.add_activation(__uuidof(zo_audio_meter), [&lab](fakes::fake_device& asked, void** out) {
      *out = lab.meters.at(&asked)->hand_out();
      return S_OK;
    });
    lab.state().add_kind(std::unique_ptr<state_kind>(new meter_state(lab)));
  }
  fakes::fake_meter& meter =
      lab.audio.world.make<fakes::fake_meter>("IAudioMeterInformation", &device);
  meter.peak = peak;
  lab.meters[&device] = &meter;
}

} // namespace lab
