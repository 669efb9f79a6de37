#include "dialog/quarn_dlg.h"

#include "dialog/zo_dlg_fit.h"
#include "dialog/zo_dlg_template.h"
#include "resources/dialog_ids.h"
#include "resources/resource_ids.h"

namespace {

LPARAM text_param(const wchar_t* text) {
  return reinterpret_cast<LPARAM>(text);
}

} // namespace

quarn_dlg::quarn_dlg(std::unique_ptr<zolib::mxr::zo_mxr>& state_mixer, HINSTANCE instance,
                     dlg_page_source& pages)
    : state_mixer(state_mixer), version_edit(IDC_VERSION, hwnd), page_list(IDC_PAGE_LIST, hwnd),
      page_edit(IDC_PAGE_TEXT, hwnd), instance(instance), pages(pages) {}

INT_PTR quarn_dlg::on_message(HWND window, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
  case WM_INITDIALOG: {
    hwnd = window;
    {
      wide_text version;
      pages.build_version(version);
      version_edit.send(WM_SETTEXT, 0, text_param(version.text()));
    }
    fill_page_list();
    show_selected_page();
    // A large message font can make the dialog larger than the screen: every control stays
    // within reach.
    zolib::dlg::fit_to_work_area(window, {IDC_VERSION, IDC_PAGE_LIST, IDC_PAGE_TEXT, IDOK});
    return 1;
  }
  case WM_COMMAND: {
    const WORD id = LOWORD(wparam);
    if (id == IDOK || id == IDCANCEL) {
      zolib::wnd::sys().end_dialog(window, id);
      return 1;
    }
    if (id == IDC_PAGE_LIST && HIWORD(wparam) == LBN_SELCHANGE) {
      show_selected_page();
      return 1;
    }
    return 0;
  }
  default:
    return 0;
  }
}

void quarn_dlg::fill_page_list() {
  wide_text name;
  const auto add = [&](uint32_t string_id, int32_t data) {
    name.load_string(instance, string_id);
    const LRESULT index = page_list.send(LB_ADDSTRING, 0, text_param(name.text()));
    page_list.send(LB_SETITEMDATA, static_cast<WPARAM>(index), data);
  };
  add(IDS_DEVICE_INFO, page_device_info);
  if (state_mixer->has_device_map())
    add(IDS_DEVICE_MAP, page_device_map);
  add(IDS_HELP, page_help);
  add(IDS_SESSIONS, page_sessions);
  page_list.send(LB_SETCURSEL, 0, 0);
}

void quarn_dlg::show_selected_page() {
  const LRESULT index = page_list.send(LB_GETCURSEL, 0, 0);
  const int32_t data =
      static_cast<int32_t>(page_list.send(LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  wide_text text;
  // Where the audio services are out of reach, or no device lists its sessions, the page says
  // so, as "-d", "-m" and "-a" do on the console.
  if (!pages.build_page(data, instance, text))
    text.load_string(instance, IDS_CONTROL_FAILED);
  page_edit.send(WM_SETTEXT, 0, text_param(text.text()));
}

void run_info_dialog(std::unique_ptr<zolib::mxr::zo_mxr>& state_mixer, HINSTANCE module,
                     dlg_page_source& pages) {
  quarn_dlg dialog(state_mixer, module, pages);
  DLGTEMPLATE* dialog_template = zolib::dlg::load_dialog_template(module, nullptr, IDD_INFO);
  // A dialog manager handed no template would read from address 0.
  if (!dialog_template)
    return;
  zolib::wnd::sys().dialog_box_indirect_param(module, dialog_template, nullptr, quarn_dlg::dlg_proc,
                                              0);
  zolib::wnd::sys().global_free(dialog_template);
}
