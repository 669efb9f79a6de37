// A program of the machine that changes a level on its own at a pace, as a chat program's
// automatic gain does: it follows an entry of the "programs" section of the setup that
// QUARN_LAB_SETUP names, through Core Audio as any program uses it, so that in the lab's prefix
// its changes reach the lab as everyone's do.
//
//   lab_program.exe NAME [COUNT]
//
// Sets the master level of the entry's device to the entry's level COUNT times, every_ms apart,
// or, without COUNT, until its standard input ends (the process that started it closed it, or
// ended). Each set is a step of its own: the enumerator, the device and its endpoint volume are
// taken and let go again, so that the program holds up nobody between two of them. Every set
// passes the program's own event context, which it prints first, braced, on a line of its own.
// Exit codes: 0 done; 1 wrong arguments or setup; 2 the audio service was not reached; 3 the
// device is not there, or not active; 4 a set call failed.
#include <initguid.h>

#include <windows.h>
#include <endpointvolume.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>

#include "lab_programs.h"
#include "lab_windows_path.h"

#include "mixer/zo_com.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_text.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <stdexcept>
#include <string>

namespace {

constexpr int exit_done = 0;
constexpr int exit_arguments = 1;
constexpr int exit_no_service = 2;
constexpr int exit_no_device = 3;
constexpr int exit_refused = 4;

void say(const std::string& text) {
  std::fprintf(stderr, "lab_program: %s\n", text.c_str());
  std::fflush(stderr);
}

// The entry of the setup named name; throws std::runtime_error with what is wrong.
lab::lab_program_entry program_named(const std::string& name) {
  wchar_t buffer[32768] = {};
  const DWORD n = GetEnvironmentVariableW(L"QUARN_LAB_SETUP", buffer, 32768);
  if (n == 0 || n >= 32768)
    throw std::runtime_error("QUARN_LAB_SETUP names no setup file");
  const std::wstring path = lab::windows_path(std::wstring(buffer, n));
  std::string bytes;
  if (!read_file_bytes(path, bytes, FILE_SHARE_READ))
    throw std::runtime_error("cannot open the setup " + utf8(path));
  const nlohmann::json setup = nlohmann::json::parse(bytes, nullptr, false);
  if (!setup.is_object())
    throw std::runtime_error("the setup " + utf8(path) + " is no JSON object");
  const auto section = setup.find("programs");
  if (section != setup.end())
    for (const lab::lab_program_entry& program : lab::read_programs(*section))
      if (program.name == name)
        return program;
  throw std::runtime_error("the setup " + utf8(path) + " has no program \"" + name + "\"");
}

bool named(IMMDevice& device, const std::wstring& name) {
  zolib::zo_com_ptr<IPropertyStore> store;
  if (FAILED(device.OpenPropertyStore(STGM_READ, store.put())) || !store)
    return false;
  zolib::zo_prop_variant value;
  return SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, value.put())) &&
         value.get().vt == VT_LPWSTR && value.get().pwszVal && name == value.get().pwszVal;
}

// The active device with that id, else the first active one with that friendly name.
zolib::zo_com_ptr<IMMDevice> device_of(IMMDeviceEnumerator& enumerator,
                                       const std::wstring& id_or_name) {
  zolib::zo_com_ptr<IMMDevice> device;
  DWORD state = 0;
  if (SUCCEEDED(enumerator.GetDevice(id_or_name.c_str(), device.put())) && device &&
      SUCCEEDED(device->GetState(&state)) && state == DEVICE_STATE_ACTIVE)
    return device;
  device.reset();
  zolib::zo_com_ptr<IMMDeviceCollection> active;
  UINT count = 0;
  if (FAILED(enumerator.EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, active.put())) || !active ||
      FAILED(active->GetCount(&count)))
    return device;
  for (UINT i = 0; i < count; ++i) {
    zolib::zo_com_ptr<IMMDevice> one;
    if (SUCCEEDED(active->Item(i, one.put())) && one && named(*one.get(), id_or_name))
      return one;
  }
  return device;
}

// One set, from the creation of the enumerator to the release of the endpoint volume.
int set_once(const lab::lab_program_entry& program, const GUID& context) {
  zolib::zo_com_ptr<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL,
                              __uuidof(IMMDeviceEnumerator), enumerator.put_void())) ||
      !enumerator) {
    say("the audio service was not reached");
    return exit_no_service;
  }
  const zolib::zo_com_ptr<IMMDevice> device =
      device_of(*enumerator.get(), from_utf8(program.device));
  if (!device) {
    say("no active device \"" + program.device + "\"");
    return exit_no_device;
  }
  zolib::zo_com_ptr<IAudioEndpointVolume> volume;
  if (FAILED(device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                              volume.put_void())) ||
      !volume) {
    say("the device \"" + program.device + "\" gives no endpoint volume");
    return exit_refused;
  }
  const HRESULT set = volume->SetMasterVolumeLevelScalar(program.level, &context);
  if (FAILED(set)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(set));
    say("the level of \"" + program.device + "\" was refused (" + code + ")");
    return exit_refused;
  }
  return exit_done;
}

// Set when standard input ends: a program without a count ends then.
HANDLE input_ended = nullptr;

DWORD WINAPI read_until_the_end(void*) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[64];
  DWORD n = 0;
  while (input && input != INVALID_HANDLE_VALUE &&
         ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0) {
  }
  SetEvent(input_ended);
  return 0;
}

// The pause between two sets; true when standard input ended meanwhile (only watched without a
// count).
bool ended_in_pause(DWORD ms) {
  if (!input_ended) {
    Sleep(ms);
    return false;
  }
  return WaitForSingleObject(input_ended, ms) == WAIT_OBJECT_0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  // COUNT in decimal digits alone: wcstoul would take a sign or blanks too.
  wchar_t* end = nullptr;
  const bool digits = argc == 3 && std::iswdigit(argv[2][0]);
  const unsigned long count = digits ? std::wcstoul(argv[2], &end, 10) : 0;
  if (argc < 2 || argc > 3 || (argc == 3 && (!digits || *end != L'\0' || count == 0))) {
    say("usage: lab_program.exe NAME [COUNT], COUNT a number from 1");
    return exit_arguments;
  }
  lab::lab_program_entry program;
  try {
    program = program_named(utf8(argv[1]));
  } catch (const std::exception& error) {
    say(error.what());
    return exit_arguments;
  }
  GUID context = GUID_NULL;
  if (FAILED(CoCreateGuid(&context))) {
    say("no event context could be made");
    return exit_arguments;
  }
  wchar_t text[40] = {};
  StringFromGUID2(context, text, 40);
  std::printf("%s\n", utf8(text).c_str());
  std::fflush(stdout);

  if (count == 0) {
    input_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE reader =
        input_ended ? CreateThread(nullptr, 0, &read_until_the_end, nullptr, 0, nullptr) : nullptr;
    if (!reader) {
      say("cannot wait for the end of standard input");
      return exit_arguments;
    }
    CloseHandle(reader);
  }
  const zolib::zo_com_init com;
  if (!com.ok()) {
    say("COM did not start");
    return exit_no_service;
  }
  for (unsigned long round = 0; count == 0 || round < count; ++round) {
    if (round > 0 && ended_in_pause(program.every_ms))
      break;
    const int result = set_once(program, context);
    if (result != exit_done)
      return result;
  }
  return exit_done;
}
