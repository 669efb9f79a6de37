#include "mixer/zo_own_devs.h"

#include "mixer/zo_mxr_ca.h"

#include "base/case_blind.h"
#include "base/system_library.h"

#include <cwchar>

namespace zolib::mxr {

namespace {

// An HSTRING over a text that outlives it: nothing to allocate or delete. The empty text is the
// null string.
class string_reference {
public:
  string_reference(const string_reference&) = delete;
  string_reference& operator=(const string_reference&) = delete;
  string_reference(const zo_combase& library, const wchar_t* text) {
    const size_t length = text ? std::wcslen(text) : 0;
    if (length != 0 && FAILED(library.create_string_reference(text, static_cast<UINT32>(length),
                                                              &header, &string)))
      failed = true;
  }
  bool ok() const { return !failed; }
  HSTRING get() const { return string; }

private:
  HSTRING_HEADER header = {};
  HSTRING string = nullptr;
  bool failed = false;
};

// A string the factory gave, deleted on the way out.
class owned_string {
public:
  explicit owned_string(const zo_combase& library) : library(library) {}
  owned_string(const owned_string&) = delete;
  owned_string& operator=(const owned_string&) = delete;
  ~owned_string() {
    if (string)
      library.delete_string(string);
  }
  HSTRING* put() { return &string; }
  HSTRING get() const { return string; }

private:
  const zo_combase& library;
  HSTRING string = nullptr;
};

const wchar_t* flow_suffix(bool capture) {
  return capture ? device_path_capture : device_path_render;
}

} // namespace

zo_combase::zo_combase() : module(load_from_system_folder(L"combase.dll")) {
  if (!module)
    return;
  get_activation_factory = function_cast<decltype(get_activation_factory)>(
      GetProcAddress(module, "RoGetActivationFactory"));
  create_string_reference = function_cast<decltype(create_string_reference)>(
      GetProcAddress(module, "WindowsCreateStringReference"));
  delete_string =
      function_cast<decltype(delete_string)>(GetProcAddress(module, "WindowsDeleteString"));
  string_buffer =
      function_cast<decltype(string_buffer)>(GetProcAddress(module, "WindowsGetStringRawBuffer"));
}

zo_combase::~zo_combase() {
  if (module)
    FreeLibrary(module);
}

bool zo_combase::complete() const {
  return get_activation_factory && create_string_reference && delete_string && string_buffer;
}

std::unique_ptr<zo_mxr::zo_own_devs> zo_own_devs_ca::open() {
  std::unique_ptr<zo_combase> library(new zo_combase());
  if (!library->complete())
    return nullptr;
  const string_reference class_id(*library, audio_policy_class);
  if (!class_id.ok())
    return nullptr;
  for (const IID& iid : audio_policy_factory_iids) {
    zo_com_ptr<zo_i_audio_policy_factory> factory;
    const HRESULT result = library->get_activation_factory(class_id.get(), iid, factory.put_void());
    if (SUCCEEDED(result) && factory)
      return std::make_unique<zo_own_devs_ca>(std::move(library), factory.detach());
    // Without the class no other id can help.
    if (result == REGDB_E_CLASSNOTREG)
      return nullptr;
  }
  return nullptr;
}

zo_own_devs_ca::zo_own_devs_ca(std::unique_ptr<zo_combase> library,
                               zo_i_audio_policy_factory* factory)
    : library(std::move(library)) {
  this->factory.attach(factory);
}

bool zo_own_devs_ca::set_device(uint32_t process_id, bool capture, uint32_t roles,
                                const wchar_t* endpoint_id) {
  roles &= role_all;
  if (roles == 0)
    return false;
  wide_text path;
  if (endpoint_id)
    device_path_of(endpoint_id, capture, path);
  const string_reference device(*library, path.text());
  if (!device.ok())
    return false;
  const EDataFlow flow = capture ? eCapture : eRender;
  // The choices before, read for each role that a later one follows, as the factory gives them
  // (the empty text: the default): a refusal part way then puts them back. A failed read
  // changes nothing.
  wide_text before[eCommunications + 1];
  for (uint32_t role = eConsole; role <= eCommunications; ++role) {
    if ((roles & (1u << role)) == 0 || (roles >> (role + 1)) == 0)
      continue;
    owned_string current(*library);
    if (FAILED(factory->GetPersistedDefaultAudioEndpoint(process_id, flow, static_cast<ERole>(role),
                                                         current.put())))
      return false;
    UINT32 length = 0;
    const wchar_t* const text =
        current.get() ? library->string_buffer(current.get(), &length) : L"";
    if (!text)
      return false;
    before[role].assign(text, length);
  }
  for (uint32_t role = eConsole; role <= eCommunications; ++role) {
    if ((roles & (1u << role)) == 0 ||
        SUCCEEDED(factory->SetPersistedDefaultAudioEndpoint(
            process_id, flow, static_cast<ERole>(role), device.get())))
      continue;
    // Failed whatever the putting back gives: each role is tried.
    for (uint32_t back = eConsole; back < role; ++back) {
      if ((roles & (1u << back)) == 0)
        continue;
      const string_reference previous(*library, before[back].text());
      if (previous.ok())
        factory->SetPersistedDefaultAudioEndpoint(process_id, flow, static_cast<ERole>(back),
                                                  previous.get());
    }
    return false;
  }
  return true;
}

bool zo_own_devs_ca::get_device(uint32_t process_id, bool capture, uint32_t role, wide_text& id) {
  id.clear();
  if (role > eCommunications)
    return false;
  owned_string device(*library);
  if (FAILED(factory->GetPersistedDefaultAudioEndpoint(process_id, capture ? eCapture : eRender,
                                                       static_cast<ERole>(role), device.put())))
    return false;
  // The null string is the empty one: the program follows the default.
  if (!device.get())
    return true;
  UINT32 length = 0;
  const wchar_t* const text = library->string_buffer(device.get(), &length);
  if (!text)
    return false;
  return length == 0 || endpoint_id_of(text, length, capture, id);
}

std::unique_ptr<zo_mxr::zo_own_devs> zo_mxr_ca::get_own_devices() {
  return open_own_devices ? open_own_devices() : zo_own_devs_ca::open();
}

void device_path_of(const wchar_t* endpoint_id, bool capture, wide_text& path) {
  path.assign(device_path_prefix);
  path.append(endpoint_id);
  path.append(flow_suffix(capture));
}

bool endpoint_id_of(const wchar_t* path, uint64_t length, bool capture, wide_text& id) {
  id.clear();
  const uint64_t prefix = std::wcslen(device_path_prefix);
  const wchar_t* const suffix = flow_suffix(capture);
  const uint64_t suffix_length = std::wcslen(suffix);
  if (length <= prefix + suffix_length || !begins_with_case_blind(path, device_path_prefix))
    return false;
  const wchar_t* const tail = path + length - suffix_length;
  if (!begins_with_case_blind(tail, suffix) || std::wcslen(tail) != suffix_length)
    return false;
  id.assign(path + prefix, length - prefix - suffix_length);
  return true;
}

} // namespace zolib::mxr
