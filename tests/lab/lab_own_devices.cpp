#include "lab_own_devices.h"

#include "fake_audio_policy_factory.h"
#include "lab.h"

#include <cwctype>
#include <memory>
#include <string>

namespace lab {
namespace {

using fakes::fake_audio_policy_factory;
using nlohmann::json;

// The file name of the process's image in lower case, as Windows keys a program's choices; ""
// for a process that cannot be opened.
std::wstring image_name(UINT32 process_id) {
  if (process_id == 0)
    return std::wstring();
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (!process)
    return std::wstring();
  wchar_t path[MAX_PATH * 4];
  DWORD size = MAX_PATH * 4;
  const BOOL read = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  if (!read)
    return std::wstring();
  std::wstring name(path, size);
  const std::size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos)
    name.erase(0, slash + 1);
  for (wchar_t& unit : name)
    unit = static_cast<wchar_t>(std::towlower(unit));
  return name;
}

// "FLOW.ROLE" of the defaults section, for flow * 3 + role.
std::string slot_key(std::size_t slot) {
  return lab::default_key(slot < 3 ? eRender : eCapture, static_cast<ERole>(slot % 3));
}

// Each program's device paths, by its image name.
class own_device_state final : public state_kind {
public:
  explicit own_device_state(fake_audio_policy_factory& factory) : factory_(factory) {}
  std::string section() const override { return "own_devices"; }
  json save(const std::string& key) const override {
    json saved = json::object();
    const auto found = factory_.choices.find(from_utf8(key));
    if (found == factory_.choices.end())
      return saved;
    for (std::size_t slot = 0; slot < found->second.size(); ++slot) {
      if (!found->second[slot].empty())
        saved[slot_key(slot)] = utf8(found->second[slot]);
    }
    return saved;
  }
  void load(const std::string& key, const json& value) override {
    if (!value.is_object())
      return;
    auto& slots = factory_.choices[from_utf8(key)];
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
      const auto path = value.find(slot_key(slot));
      slots[slot] = path != value.end() && path->is_string() ? from_utf8(path->get<std::string>())
                                                             : std::wstring();
    }
  }

private:
  fake_audio_policy_factory& factory_;
};

} // namespace

void add_own_devices(lab& lab) {
  fake_audio_policy_factory& factory = lab.audio.world.make<fake_audio_policy_factory>(lab.audio);
  factory.program_of = image_name;
  factory.on_change = [&lab](const fakes::own_device_change& change) {
    lab.changed("own_devices", utf8(change.program));
  };
  lab.state().add_kind(std::unique_ptr<state_kind>(new own_device_state(factory)));
  lab.own_devices = &factory;
}

HRESULT get_own_devices_factory(lab& lab, REFIID iid, void** out) {
  *out = nullptr;
  if (!lab.own_devices || lab.audio.world.enter("DllGetActivationFactory"))
    return E_FAIL;
  return lab.own_devices->QueryInterface(iid, out);
}

fakes::fake_device* own_console_device(const lab& lab, DWORD process_id, EDataFlow flow) {
  if (!lab.own_devices)
    return nullptr;
  const auto found = lab.own_devices->choices.find(image_name(process_id));
  if (found == lab.own_devices->choices.end())
    return nullptr;
  return lab.own_devices->device_of_path(found->second[flow * 3 + eConsole], flow);
}

} // namespace lab
