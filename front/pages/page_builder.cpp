#include "front/pages/page_builder.h"

#include "base/fixed_text.h"
#include "front/console.h"
#include "front/option_table.h"
#include "front/report/report.h"
#include "front/report/report_json.h"
#include "front/pages/version_line.h"
#include "mixer/zo_each_device.h"
#include "resources/resource_ids.h"

#include <memory>

using zolib::mxr::zo_mxr;

page_builder::page_builder(mixer_factory make) {
  make(mixer);
}

page_builder::page_builder(std::unique_ptr<zo_mxr> mixer) : mixer(std::move(mixer)) {}

const wchar_t* page_builder::build_help_page(HINSTANCE module) {
  text.clear();
  text.load_string(module, IDS_USAGE);
  wide_text part;
  part.load_string(module, IDS_OPTIONS);
  text.append(part.text());
  for (const option_row& row : option_table) {
    if (!row.help_id)
      continue;
    part.load_string(module, row.help_id);
    text.append(part.text());
  }
  return text.text();
}

namespace {

// The program's full path, however long; "" when it cannot be read. A path that fills the
// buffer may have been cut, so the buffer grows until the path leaves room to spare.
std::unique_ptr<wchar_t[]> program_path() {
  constexpr DWORD longest = 32768; // the longest path the system has
  for (DWORD room = 261;; room *= 2) {
    std::unique_ptr<wchar_t[]> path(new wchar_t[room]());
    const DWORD n = GetModuleFileNameW(nullptr, path.get(), room);
    if (n < room || room >= longest) {
      if (n == 0 || n >= room)
        path[0] = L'\0';
      return path;
    }
  }
}

} // namespace

const wchar_t* page_builder::build_version_page() {
  text.clear();
  const std::unique_ptr<wchar_t[]> path = program_path();
  const version_library library;
  const std::unique_ptr<unsigned char[]> block(library.read_block(path.get()));
  append_version_line(text, library, block.get());
  return text.text();
}

void page_builder::begin_frame(zo_mxr::zo_dev& device) {
  text.append(L"========================================\r\n");
  text.append_name(device.get_name());
  text.append(L"\r\n");
}

template <class Body> const wchar_t* page_builder::build_device_frames(Body body) {
  listed = zolib::mxr::for_each_device(*mixer, mixer->get_device_count(),
                                       [&](std::unique_ptr<zo_mxr::zo_dev> device) {
                                         begin_frame(*device);
                                         body(*device);
                                         text.append(L"\r\n");
                                       });
  return text.text();
}

const wchar_t* page_builder::build_device_info_page() {
  return build_device_frames([&](zo_mxr::zo_dev& device) { build_device_info(&device, 0); });
}

const wchar_t* page_builder::build_device_map_page() {
  return build_device_frames([&](zo_mxr::zo_dev& device) { device.append_map(text); });
}

namespace {

// "    [<label>] <name>": how a control's or a session's line begins.
void append_line_head(wide_text& text, const wchar_t* label, const wchar_t* name) {
  text.append(L"    [");
  text.append(label);
  text.append(L"] ");
  text.append_name(name);
}

void append_control_line(wide_text& text, const wchar_t* number, zo_mxr::zo_ctl& control) {
  fixed_text<16> channels;
  channels.put_decimal(control.get_channels());
  append_line_head(text, number, control.get_name());
  text.append(L" (ch=");
  text.append(channels.text());
  text.append(L")\r\n");
}

// Whether the session's program has a device of its own for any role in the flow.
bool has_own_device(zo_mxr::zo_own_devs* own, bool capture, zo_mxr::zo_ctl& session) {
  wide_text id;
  const uint32_t process_id = session.get_process_id();
  for (uint32_t role = 0; own && process_id != 0 && role < zolib::mxr::role_count; ++role) {
    if (own->get_device(process_id, capture, role, id) && id.length() != 0)
      return true;
  }
  return false;
}

void append_session_line(wide_text& text, zo_mxr::zo_ctl& session, bool own_device) {
  fixed_text<16> process;
  process.put_decimal(session.get_process_id());
  const bool muted = session.get_mute();
  char digits[16];
  format_volume(session.get_volume(), digits);
  fixed_text<16> volume;
  for (const char* p = digits; *p; ++p)
    volume.put(static_cast<wchar_t>(*p));
  append_line_head(text, process.text(), session.get_name());
  text.append(L" : Volume = ");
  text.append(volume.text());
  if (muted)
    text.append(L" [Mute]");
  if (own_device)
    text.append(L" [Own device]");
  text.append(L"\r\n");
}

} // namespace

void page_builder::build_device_info(zo_mxr::zo_dev* device, uint32_t device_id) {
  const std::unique_ptr<zo_mxr::zo_ctl> master =
      device->get_control(zolib::mxr::select_master, device_id, 0);
  if (master)
    append_control_line(text, L"M", *master);
  // One look at the topology for every numbered control.
  const std::unique_ptr<zo_mxr::zo_units> units = device->get_units(device_id);
  const uint32_t count = units ? units->get_count() : 0;
  for (uint32_t number = 0; number < count; ++number) {
    const std::unique_ptr<zo_mxr::zo_ctl> control = units->get_control(number);
    if (!control)
      continue;
    fixed_text<16> digits;
    digits.put_decimal(number);
    append_control_line(text, digits.text(), *control);
  }
}

void page_builder::build_report(narrow_text& json) {
  report_snapshot snapshot;
  listed = take_report_snapshot(*mixer, snapshot);
  if (listed)
    write_report_json(snapshot, json);
}

const wchar_t* page_builder::build_session_list() {
  bool any_listed = false;
  const uint32_t count = mixer->get_device_count();
  const std::unique_ptr<zo_mxr::zo_own_devs> own(count != 0 ? mixer->get_own_devices() : nullptr);
  const bool reached =
      zolib::mxr::for_each_device(*mixer, count, [&](std::unique_ptr<zo_mxr::zo_dev> device) {
        const std::unique_ptr<zo_mxr::zo_sessions> sessions(device->get_sessions(0));
        if (!sessions)
          return;
        any_listed = true;
        begin_frame(*device);
        const bool capture = device->is_capture();
        const uint32_t listed = sessions->get_count();
        for (uint32_t number = 0; number < listed; ++number) {
          const std::unique_ptr<zo_mxr::zo_ctl> session(sessions->get_control(number));
          if (session)
            append_session_line(text, *session, has_own_device(own.get(), capture, *session));
        }
        text.append(L"\r\n");
      });
  // A machine without devices has an empty page, as on the device pages; one whose audio
  // services are out of reach has none, nor one whose devices list no sessions.
  return reached && (count == 0 || any_listed) ? text.text() : nullptr;
}
