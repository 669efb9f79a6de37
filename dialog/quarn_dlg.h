#pragma once

#include "base/texts.h"
#include "dialog/zo_dlg_cb.h"
#include "dialog/zo_dlg_item.h"
#include "mixer/zo_mxr.h"

#include <memory>

// Item data of the page list: which page an item shows.
constexpr int32_t page_help = 0;
constexpr int32_t page_device_info = 1;
constexpr int32_t page_device_map = 2;
constexpr int32_t page_sessions = 3;

// Where the dialog's pages come from: its caller builds each of them anew each time it is
// shown.
class dlg_page_source {
public:
  // The version line into text.
  virtual void build_version(wide_text& text) = 0;
  // The page `page` names (any other value: help, from the string tables of module) into text.
  // False, with text untouched, where the audio services are out of reach or no device lists
  // its sessions: an empty page would pass for an empty machine.
  virtual bool build_page(int32_t page, HINSTANCE module, wide_text& text) = 0;

protected:
  ~dlg_page_source() = default;
};

// The information dialog: the version line, the list of pages and the selected page's text,
// each page from the page source each time it is shown; a device page whose audio services
// are out of reach shows the console's message.
class quarn_dlg final : public zolib::dlg::zo_dlg_cb<quarn_dlg> {
public:
  // state_mixer is the command state's mixer slot, read at each use and never owned here; the
  // page source outlives the dialog.
  quarn_dlg(std::unique_ptr<zolib::mxr::zo_mxr>& state_mixer, HINSTANCE instance,
            dlg_page_source& pages);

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
  dlg_page_source& pages;
};

// Shows the information dialog modally and returns once it has closed.
void run_info_dialog(std::unique_ptr<zolib::mxr::zo_mxr>& state_mixer, HINSTANCE module,
                     dlg_page_source& pages);
