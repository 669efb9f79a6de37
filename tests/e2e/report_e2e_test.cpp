// quarn.exe -j and the selection by endpoint id under Wine's own audio stack, against the
// null sinks that run_report_e2e.sh loads from the list below. Wine has no device topology and
// keeps every master at 100, so the document shows no numbered controls and no parts; what it
// must show exactly is every endpoint, its id, its name, its flow and its default roles.
#include "tests/e2e/audio_endpoints.h"
#include "tests/e2e/child_process.h"
#include "tests/support/test_text.h"

#include "resources/version.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The sinks that run_report_e2e.sh loads (it asks for them with --print-sinks): PulseAudio's
// name and the description that becomes the endpoint's friendly name. No single quote: the
// script passes each description in single quotes.
struct sink {
  const char* pulse_name;
  const wchar_t* description;
};
const sink sinks[] = {
    {"blanks", L"Two  Blanks and  more"},
    {"semicolon", L"Semi;Colon,Comma"},
    {"percent", L"100%% Sure %s%n"},
    {"quotes", L"Say \"Hi\" to C:\\Sound\\"},
    {"letters", L"\u30b9\u30d4\u30fc\u30ab\u30fc \u00d1and\u00fa \u00e9t\u00e9"},
    {"line_feed", L"Line\nTwo"},
    // Begins with the id that run_report_e2e.sh pins for "Living Room Speakers": the id still
    // selects that device.
    {"lookalike", L"{0.0.0.00000000}.{FE2E0001-0000-4000-8000-000000000000} lookalike"},
    {"twin_one", L"Twin Speakers"},
    {"twin_two", L"Twin Speakers"},
};

struct endpoint {
  std::wstring id;
  std::wstring name;
  std::string flow;
  bool operator<(const endpoint& other) const {
    return std::tie(id, name, flow) < std::tie(other.id, other.name, other.flow);
  }
  bool operator==(const endpoint& other) const {
    return id == other.id && name == other.name && flow == other.flow;
  }
};

void PrintTo(const endpoint& e, std::ostream* os) {
  *os << utf8(e.id) << " " << utf8(e.name) << " " << e.flow;
}

// An endpoint as the document names it.
endpoint as_named(const endpoint_entry& entry) {
  return {entry.id, entry.name, entry.flow == eCapture ? "recording" : "playback"};
}

std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items())
    keys.push_back(item.key());
  return keys;
}

// Runs quarn -j (or the arguments given) and reads the document; fails the test when the bytes are
// not exactly a JSON document in UTF-8 without BOM whose every line ends in CR LF.
nlohmann::ordered_json report(const std::vector<std::wstring>& arguments = {L"-j"}) {
  const child_result result = run_child(quarn_exe(), arguments);
  EXPECT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
  EXPECT_EQ(result.exit_code, 0u);
  const std::string& bytes = result.output;
  EXPECT_EQ(bytes.compare(0, 1, "{"), 0) << "no BOM, nothing before the document";
  EXPECT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.compare(bytes.size() - 3, 3, "}\r\n"), 0);
  for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
    EXPECT_TRUE(at > 0 && bytes[at - 1] == '\r') << "a line feed without CR at byte " << at;
    if (at > 1) {
      EXPECT_NE(bytes[at - 2], '\r') << "CR CR LF at byte " << at;
    }
  }
  nlohmann::ordered_json document;
  try {
    document = nlohmann::ordered_json::parse(bytes);
  } catch (const nlohmann::json::exception& e) {
    ADD_FAILURE() << "not JSON: " << e.what() << "\n" << bytes;
  }
  return document;
}

// The ANSI code page that run_report_e2e.sh chose with the locale.
UINT expected_code_page = 0;

class report_under_wine : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(quarn_exe().empty()) << "QUARN_EXE must hold the Windows path of quarn.exe";
    ASSERT_EQ(GetACP(), expected_code_page) << "run_report_e2e.sh sets the locale";
  }
};

TEST_F(report_under_wine, shows_every_endpoint_as_the_service_does) {
  const nlohmann::ordered_json document = report();
  ASSERT_TRUE(document.is_object());
  EXPECT_EQ(keys_of(document), (std::vector<std::string>{"version", "devices", "other_devices"}));
  EXPECT_EQ(document["version"], std::to_string(QUARN_VERSION_MAJOR) + "." +
                                     std::to_string(QUARN_VERSION_MINOR) + "." +
                                     std::to_string(QUARN_VERSION_PATCH));
  ASSERT_TRUE(document["devices"].is_array());

  const audio_endpoints service;
  ASSERT_TRUE(service.ready()) << "no endpoint enumerator";
  std::vector<endpoint> expected;
  for (const endpoint_entry& entry : service.active(eAll))
    expected.push_back(as_named(entry));
  ASSERT_GE(expected.size(), 2 * (sizeof sinks / sizeof sinks[0]));
  std::vector<endpoint> shown;
  for (const auto& device : document["devices"]) {
    EXPECT_EQ(keys_of(device), (std::vector<std::string>{"id", "name", "flow", "default", "master",
                                                         "controls", "sessions", "topology"}));
    const endpoint e{from_utf8(device["id"].get<std::string>()),
                     from_utf8(device["name"].get<std::string>()),
                     device["flow"].get<std::string>()};
    shown.push_back(e);
    SCOPED_TRACE(utf8(e.name));
    EXPECT_EQ(e.id.rfind(L"{0.0.", 0), 0u);

    // Each role for which the service names this endpoint, in the document's order.
    const EDataFlow flow = e.flow == "recording" ? eCapture : eRender;
    std::vector<std::string> roles;
    const char* const role_names[] = {"console", "multimedia", "communications"};
    for (const ERole role : {eConsole, eMultimedia, eCommunications})
      if (service.default_endpoint(flow, role).id == e.id)
        roles.push_back(role_names[role]);
    EXPECT_EQ(device["default"], nlohmann::ordered_json(roles));

    // Wine keeps every master at 100 and unmuted, with one channel recorded; its scalar reads
    // exactly 1, it answers no channel's scalar, and it has no peak meter.
    EXPECT_EQ(device["master"], nlohmann::ordered_json::parse(
                                    R"({"volume": 100, "mute": false, "channels": 1,)"
                                    R"( "level": 1.0, "channel_levels": [], "peak": null})"));
    EXPECT_EQ(device["controls"], nlohmann::ordered_json::array());
    EXPECT_TRUE(device["sessions"].is_null());
    EXPECT_EQ(device["topology"], nlohmann::ordered_json::array());
  }
  std::sort(expected.begin(), expected.end());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, expected);

  // The endpoints that are not active, each with its state, in the service's order.
  std::vector<endpoint> others;
  for (const endpoint_entry& entry : service.not_active(eAll))
    others.push_back(as_named(entry));
  std::vector<endpoint> shown_others;
  ASSERT_TRUE(document["other_devices"].is_array());
  for (const auto& device : document["other_devices"]) {
    EXPECT_EQ(keys_of(device), (std::vector<std::string>{"id", "name", "flow", "state"}));
    shown_others.push_back(endpoint{from_utf8(device["id"].get<std::string>()),
                                    from_utf8(device["name"].get<std::string>()),
                                    device["flow"].get<std::string>()});
  }
  EXPECT_EQ(shown_others, others);

  // Only the letter counts, in either case, and the option ends the run.
  const nlohmann::ordered_json again = report({L"-Json", L"m50"});
  ASSERT_TRUE(again.contains("devices"));
  EXPECT_EQ(again["devices"].size(), document["devices"].size());

  // Every sink arrives with its exact name, and its monitor with the name inside.
  for (const sink& s : sinks) {
    const std::wstring name = s.description;
    const size_t copies = std::count_if(shown.begin(), shown.end(), [&](const endpoint& e) {
      return e.name == name && e.flow == "playback";
    });
    const size_t monitors = std::count_if(shown.begin(), shown.end(), [&](const endpoint& e) {
      return e.name == L"Monitor of " + name && e.flow == "recording";
    });
    const size_t same = std::count_if(std::begin(sinks), std::end(sinks),
                                      [&](const sink& other) { return name == other.description; });
    EXPECT_EQ(copies, same) << s.pulse_name;
    EXPECT_EQ(monitors, same) << s.pulse_name;
  }
}

TEST_F(report_under_wine, the_id_of_every_endpoint_selects_it) {
  const nlohmann::ordered_json document = report();
  ASSERT_TRUE(document.contains("devices"));
  ASSERT_GE(document["devices"].size(), 2 * (sizeof sinks / sizeof sinks[0]));
  bool unquoted_tried = false;
  for (const auto& device : document["devices"]) {
    const std::wstring id = from_utf8(device["id"].get<std::string>());
    const std::string name = printed_name(from_utf8(device["name"].get<std::string>()));
    SCOPED_TRACE(device["name"].get<std::string>());
    const child_result result = run_child(quarn_exe(), {L"$\"" + id + L"\"", L"m!"});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.output,
              "Device: " + name + "\r\nControl: " + name + " : Volume =  100 [Mute]\r\n");
    EXPECT_EQ(result.exit_code, 0u);
    if (!unquoted_tried) {
      // An id holds no blank, comma, semicolon or quote, so it needs no quotes either.
      const child_result bare = run_child(quarn_exe(), {L"$" + id});
      EXPECT_EQ(bare.output, "Device: " + name + "\r\n");
      unquoted_tried = true;
    }
  }
  // Part of an id is a name prefix: only the lookalike's name begins with it.
  const child_result part =
      run_child(quarn_exe(), {L"$\"{0.0.0.00000000}.{FE2E0001-0000-4000-8000-000000000000} \""});
  EXPECT_EQ(part.output, "Device: {0.0.0.00000000}.{FE2E0001-0000-4000-8000-000000000000} "
                         "lookalike\r\n");
}

} // namespace

// --print-sinks: one line per sink for run_report_e2e.sh, the PulseAudio name, a tab and the
// description's UTF-8 bytes as \xHH escapes.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--print-sinks") == 0) {
    for (const sink& s : sinks) {
      std::printf("%s\t", s.pulse_name);
      for (const unsigned char byte : utf8(s.description))
        std::printf("\\x%02x", byte);
      std::printf("\n");
    }
    return 0;
  }
  char code_page[16] = {};
  GetEnvironmentVariableA("QUARN_EXPECTED_CODE_PAGE", code_page, sizeof code_page);
  expected_code_page = static_cast<UINT>(std::strtoul(code_page, nullptr, 10));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
