#pragma once

#include "front/texts.h"
#include "mixer/zo_mxr.h"

#include <memory>

// Builds one text page with a mixer of its own; made for one page and then destroyed.
class page_builder {
public:
  page_builder();
  page_builder(const page_builder&) = delete;
  page_builder& operator=(const page_builder&) = delete;

  // The usage text followed by the option list.
  const wchar_t* build_help_page(HINSTANCE module);

  const wide_text& page() const { return text; }

private:
  std::unique_ptr<zolib::mxr::zo_mxr> mixer;
  wide_text text;
};
