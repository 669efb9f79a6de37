#include "dialog/zo_wnd_focus.h"

#include "base/case_blind.h"
#include "dialog/zo_wnd_enum.h"
#include "mixer/zo_process_name.h"

#include <cwchar>

namespace zolib::wnd {

namespace {

constexpr wchar_t frame_host[] = L"ApplicationFrameHost.exe";

DWORD window_process(HWND window) {
  DWORD process = 0;
  if (sys().get_window_thread_process_id(window, &process) == 0)
    return 0;
  return process;
}

bool is_frame_host(const wchar_t* path) {
  const wchar_t* name = mxr::file_name_of(path);
  return std::wcslen(name) == std::wcslen(frame_host) && begins_with_case_blind(name, frame_host);
}

// The first window inside the frame whose process is not the frame's own.
class frame_content final : public zo_wnd_enum<frame_content> {
public:
  explicit frame_content(DWORD frame_process) : frame_process(frame_process) {}

  bool on_window(HWND window, LPARAM) override {
    const DWORD process = window_process(window);
    if (process == 0 || process == frame_process)
      return true;
    found = process;
    return false;
  }

  const DWORD frame_process;
  DWORD found = 0;
};

} // namespace

bool read_focus_program(image_reader read_image, wide_text& name) {
  const HWND front = sys().get_foreground_window();
  if (!front)
    return false;
  DWORD process = window_process(front);
  wide_text path;
  if (process == 0 || !read_image(process, path))
    return false;
  if (is_frame_host(path.text())) {
    frame_content content(process);
    content.enumerate(front);
    // The frame plays nothing of its own: without the app it holds, nobody is in front.
    if (content.found == 0 || !read_image(content.found, path))
      return false;
  }
  name.assign(mxr::file_name_of(path.text()));
  return true;
}

} // namespace zolib::wnd
