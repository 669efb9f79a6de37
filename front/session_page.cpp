#include "front/console.h"
#include "front/fixed_text.h"
#include "front/page_builder.h"

#include <memory>

using zolib::mxr::zo_mxr;

namespace {

void append_session_line(wide_text& text, zo_mxr::zo_ctl& session) {
  fixed_text<16> process;
  process.put_decimal(session.get_process_id());
  const bool muted = session.get_mute();
  char digits[16];
  format_volume(session.get_volume(), digits);
  fixed_text<16> volume;
  for (const char* p = digits; *p; ++p)
    volume.put(static_cast<wchar_t>(*p));
  text.append(L"    [");
  text.append(process.text());
  text.append(L"] ");
  text.append_name(session.get_name());
  text.append(L" : Volume = ");
  text.append(volume.text());
  if (muted)
    text.append(L" [Mute]");
  text.append(L"\r\n");
}

} // namespace

const wchar_t* page_builder::build_session_list() {
  bool any_listed = false;
  const uint32_t count = mixer->get_device_count();
  for (uint32_t index = 0; index < count; ++index) {
    const std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_index(index, nullptr));
    uint32_t sessions = 0;
    if (!device || !device->get_session_count(0, sessions))
      continue;
    any_listed = true;
    begin_frame(*device);
    for (uint32_t number = 0; number < sessions; ++number) {
      const std::unique_ptr<zo_mxr::zo_ctl> session(
          device->get_control(zolib::mxr::select_session, 0, number));
      if (session)
        append_session_line(text, *session);
    }
    text.append(L"\r\n");
  }
  // A machine without devices has an empty page, as on the device list; one whose audio
  // services are out of reach has none.
  if (count == 0)
    return mixer->can_list_devices() ? text.text() : nullptr;
  return any_listed ? text.text() : nullptr;
}
