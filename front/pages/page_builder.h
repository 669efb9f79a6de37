#pragma once

#include "base/texts.h"
#include "front/command_state.h"
#include "mixer/zo_mxr.h"

#include <memory>

// Builds one text page with a new mixer of its own, from make; made for one page and then
// destroyed, so that every page shows the devices present when it is built. Pages use CR LF
// line ends.
class page_builder {
public:
  explicit page_builder(mixer_factory make = zolib::mxr::create_mixer);
  // With a mixer of the caller's choosing, for tests.
  explicit page_builder(std::unique_ptr<zolib::mxr::zo_mxr> mixer);
  page_builder(const page_builder&) = delete;
  page_builder& operator=(const page_builder&) = delete;

  // The usage text, the original option list, then the help lines of option_table
  // (front/option_table.h) in its order.
  const wchar_t* build_help_page(HINSTANCE module);
  // "<FileDescription> ver.<a>.<b>.<c> (64bit)" CR LF "<LegalCopyright>", no line end after.
  const wchar_t* build_version_page();
  // One frame per device that opens: a line of 40 "=", the name, the body, an empty line.
  // The body of the information page is build_device_info's; that of the map page the device
  // map (Core Audio mixers only).
  const wchar_t* build_device_info_page();
  const wchar_t* build_device_map_page();
  // The master line and one line per numbered control that can be created.
  void build_device_info(zolib::mxr::zo_mxr::zo_dev* device, uint32_t device_id);
  // The report document of every device, in UTF-8, appended to json; nothing when the audio
  // services are out of reach (devices_listed() tells).
  void build_report(narrow_text& json);
  // False when the latest device page or report found the audio services out of reach, or
  // devices of which none opens, rather than no devices.
  bool devices_listed() const { return listed; }
  // One frame, as on the device pages, per device that lists its audio sessions, with a line
  // "    [<process id>] <name> : Volume = <% 3d>[ [Mute]][ [Own device]]" per live session, the
  // last mark where its program has a device of its own. Null when there are devices but none
  // lists its sessions.
  const wchar_t* build_session_list();

private:
  // The line of 40 "=" and the device's name, each with CR LF: the head of a device's frame.
  void begin_frame(zolib::mxr::zo_mxr::zo_dev& device);
  // The frames of a device page, each body written by body(zo_dev&); sets listed.
  template <class Body> const wchar_t* build_device_frames(Body body);

  std::unique_ptr<zolib::mxr::zo_mxr> mixer;
  wide_text text;
  bool listed = true;
};
