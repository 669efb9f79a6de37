#include "lab_change_source.h"

#include "tests/support/test_text.h"

namespace lab {

void save_source(nlohmann::json& entry, const fakes::change_source& source) {
  if (!source.has_context)
    return;
  wchar_t text[40] = {};
  StringFromGUID2(source.context, text, 40);
  entry["context"] = utf8(text);
  entry["sender"] = source.sender;
}

fakes::change_source source_in(const nlohmann::json& entry) {
  fakes::change_source source;
  if (!entry.is_object())
    return source;
  const auto context = entry.find("context");
  GUID value = GUID_NULL;
  if (context == entry.end() || !context->is_string() || context->get<std::string>().size() != 38 ||
      FAILED(IIDFromString(from_utf8(context->get<std::string>()).c_str(), &value)))
    return source;
  source.has_context = true;
  source.context = value;
  const auto sender = entry.find("sender");
  if (sender != entry.end() && sender->is_number_unsigned())
    source.sender = sender->get<DWORD>();
  return source;
}

} // namespace lab
