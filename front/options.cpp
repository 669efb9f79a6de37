#include "front/console.h"
#include "front/grammar.h"
#include "front/page_builder.h"
#include "mixer/zo_mxr_ca.h"
#include "resources/resource_ids.h"

namespace {

uint32_t process_option(command_state& state, HINSTANCE module, wchar_t option) {
  page_builder builder;
  switch (option) {
  case L'h':
  case L'H':
    write_page(to_console_text(state, builder.build_help_page(module)));
    state.done = true;
    return result_ok;
  default:
    return result_param_error;
  }
}

} // namespace

page_builder::page_builder() {
  zolib::mxr::create_mixer(mixer);
}

const wchar_t* page_builder::build_help_page(HINSTANCE module) {
  text.clear();
  text.load_string(module, IDS_USAGE);
  wide_text options;
  options.load_string(module, IDS_OPTIONS);
  text.append(options.text());
  return text.text();
}

uint32_t process_argument(command_state& state, HINSTANCE module, const wchar_t* argument) {
  if (argument[0] == L'-')
    return process_option(state, module, argument[1]);
  return process_command(state, argument);
}
