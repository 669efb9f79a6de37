#include "front/pages/info_dialog.h"

#include "front/pages/page_builder.h"

void builder_pages::build_version(wide_text& text) {
  page_builder builder;
  text.assign(builder.build_version_page());
}

bool builder_pages::build_page(int32_t page, HINSTANCE module, wide_text& text) {
  page_builder builder(make);
  const wchar_t* built;
  switch (page) {
  case page_device_info:
    built = builder.build_device_info_page();
    break;
  case page_device_map:
    built = builder.build_device_map_page();
    break;
  case page_sessions:
    built = builder.build_session_list();
    break;
  default:
    built = builder.build_help_page(module);
    break;
  }
  if (!built || !builder.devices_listed())
    return false;
  text.assign(built);
  return true;
}

void show_info_dialog(command_state& state, HINSTANCE module) {
  builder_pages pages(state.make_mixer);
  run_info_dialog(state.mixer, module, pages);
}
