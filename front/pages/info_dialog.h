#pragma once

#include "dialog/quarn_dlg.h"
#include "front/command_state.h"

// The information dialog's pages, each from a page builder of its own over a new mixer from
// make, as the console's pages are built.
class builder_pages final : public dlg_page_source {
public:
  explicit builder_pages(mixer_factory make = zolib::mxr::create_mixer) : make(make) {}

  void build_version(wide_text& text) override;
  bool build_page(int32_t page, HINSTANCE module, wide_text& text) override;

private:
  mixer_factory make;
};

// The "-i" option: shows the information dialog modally and returns once it has closed.
void show_info_dialog(command_state& state, HINSTANCE module);
