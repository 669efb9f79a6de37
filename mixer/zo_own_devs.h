#pragma once

#include "mixer/zo_audio_policy_factory.h"
#include "mixer/zo_com.h"
#include "mixer/zo_mxr.h"

#include <hstring.h>

#include <memory>

namespace zolib::mxr {

// combase, loaded by its full path in the system folder while this lives (it is missing before
// Windows 8), with the entry points the audio policy factory needs. Each is null when the
// library or the entry point is missing.
class zo_combase {
public:
  zo_combase();
  zo_combase(const zo_combase&) = delete;
  zo_combase& operator=(const zo_combase&) = delete;
  ~zo_combase();

  // Whether every entry point is there.
  bool complete() const;

  HRESULT(WINAPI* get_activation_factory)(HSTRING class_id, REFIID iid, void** factory) = nullptr;
  HRESULT(WINAPI* create_string_reference)
  (PCWSTR text, UINT32 length, HSTRING_HEADER* header, HSTRING* string) = nullptr;
  HRESULT(WINAPI* delete_string)(HSTRING string) = nullptr;
  PCWSTR(WINAPI* string_buffer)(HSTRING string, UINT32* length) = nullptr;

private:
  HMODULE module;
};

// Programs' own devices through the audio policy factory.
class zo_own_devs_ca final : public zo_mxr::zo_own_devs {
public:
  // Over the system's factory, asked for with each known interface id in turn; null where
  // combase or the class is missing (REGDB_E_CLASSNOTREG: Windows 7, Wine) or the factory
  // answers none of the ids.
  static std::unique_ptr<zo_mxr::zo_own_devs> open();
  // Takes over one reference to the factory; the library must be complete.
  zo_own_devs_ca(std::unique_ptr<zo_combase> library, zo_i_audio_policy_factory* factory);

  bool set_device(uint32_t process_id, bool capture, uint32_t roles,
                  const wchar_t* endpoint_id) override;
  bool get_device(uint32_t process_id, bool capture, uint32_t role, wide_text& id) override;

private:
  // Destroyed after the factory: the library holds the factory's code.
  std::unique_ptr<zo_combase> library;
  zo_com_ptr<zo_i_audio_policy_factory> factory;
};

// The device path of an endpoint id in a flow; the endpoint id of a device path of that flow
// into id, false (id empty) for any other text.
void device_path_of(const wchar_t* endpoint_id, bool capture, wide_text& path);
bool endpoint_id_of(const wchar_t* path, uint64_t length, bool capture, wide_text& id);

} // namespace zolib::mxr
