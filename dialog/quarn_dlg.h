#pragma once

#include "dialog/zo_dlg_cb.h"
#include "dialog/zo_dlg_item.h"
#include "front/command_state.h"
#include "mixer/zo_mxr.h"

#include <memory>

// Item data of the page list: which page an item shows.
constexpr int32_t page_help = 0;
constexpr int32_t page_device_info = 1;
constexpr int32_t page_device_map = 2;
constexpr int32_t page_sessions = 3;

// The information dialog: the version line, the list of pages and the selected page's text.
// Every page is built anew, with a new mixer, each time it is shown; a device page whose
// audio services are out of reach shows the console's message.
class quarn_dlg final : public zolib::dlg::zo_dlg_cb<quarn_dlg> {
public:
  // state_mixer is the command state's mixer slot, read at each use and never owned here;
  // make_mixer makes the mixer of each page.
  quarn_dlg(std::unique_ptr<zolib::mxr::zo_mxr>& state_mixer, HINSTANCE instance,
            mixer_factory make_mixer = zolib::mxr::create_mixer);

  INT_PTR on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

  // Device information (data 1), the device map (data 2, Core Audio mixers only), help
  // (data 0) and the audio sessions (data 3), with the first selected.
  void fill_page_list();
  // Replaces the page text with the selected item's page; data it does not know shows help.
  void show_selected_page();

private:
  HWND hwnd = nullptr;
  std::unique_ptr<zolib::mxr::zo_mxr>& state_mixer;
  zolib::dlg::zo_dlg_item version_edit;
  zolib::dlg::zo_dlg_item page_list;
  zolib::dlg::zo_dlg_item page_edit;
  HINSTANCE instance;
  mixer_factory make_mixer;
};

// The "-i" option: shows the information dialog modally and returns once it has closed.
void show_info_dialog(command_state& state, HINSTANCE module);
