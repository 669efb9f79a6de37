// quarn.exe run as a child under Wine against the private PulseAudio session of run_e2e.sh.
// Under Wine 8 every master control refuses a level and reads 100, so that a volume ends in
// 40006 after its status line, and each new control starts unmuted; these cases check device
// choice, texts, mute, line ends and exit codes.
#include "tests/e2e/audio_endpoints.h"
#include "tests/e2e/child_process.h"
#include "tests/support/golden.h"
#include "tests/support/test_text.h"

#include "mixer/zo_com.h"
#include "mixer/zo_policy_config.h"
#include "resources/version.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr DWORD exit_ok = 0;
constexpr DWORD exit_parameter_error = 40005;
constexpr DWORD exit_device_control_failed = 40006;

child_result run_quarn(const std::vector<std::wstring>& arguments) {
  return run_child(quarn_exe(), arguments);
}

struct quarn_case {
  const char* name;
  std::vector<std::wstring> arguments;
  std::string output;
  DWORD exit_code;
};

// gtest names a failing case by this instead of a dump of its bytes.
void PrintTo(const quarn_case& c, std::ostream* os) {
  *os << c.name;
}

class quarn_run : public ::testing::TestWithParam<quarn_case> {};

TEST_P(quarn_run, prints_exactly_and_exits_with_the_full_code) {
  ASSERT_FALSE(quarn_exe().empty()) << "QUARN_EXE must hold the Windows path of quarn.exe";
  const child_result result = run_quarn(GetParam().arguments);
  ASSERT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.output, GetParam().output);
  EXPECT_EQ(result.exit_code, GetParam().exit_code);
}

// Under Wine the default endpoint of either data flow is its device named "PulseAudio". The
// session's endpoints come in the order run_e2e.sh pins: "Desk Speakers Left" before
// "Desk Speakers Right". The output is a pipe, so quarn writes in the ANSI code page, 1252.
const quarn_case quarn_cases[] = {
    {"named_device_volume_and_mute",
     {L"$Living", L"m50-"},
     "Device: Living Room Speakers\r\nControl: Living Room Speakers : Volume =  100 [Mute]\r\n"
     "Device control failed.",
     exit_device_control_failed},
    {"unknown_device",
     {L"$NoSuchDevice", L"m50"},
     "Device control failed.",
     exit_device_control_failed},
    {"unknown_selector", {L"x"}, "Device: PulseAudio\r\nparameter error.", exit_parameter_error},
    {"mute_toggle_on_a_new_control",
     {L"m!"},
     "Device: PulseAudio\r\nControl: PulseAudio : Volume =  100 [Mute]\r\n",
     exit_ok},
    {"default_device_volume_is_refused",
     {L"m50"},
     "Device: PulseAudio\r\nControl: PulseAudio : Volume =  100\r\nDevice control failed.",
     exit_device_control_failed},
    {"mute_on_and_off",
     {L"m-", L"m+"},
     "Device: PulseAudio\r\nControl: PulseAudio : Volume =  100 [Mute]\r\n"
     "Control: PulseAudio : Volume =  100\r\n",
     exit_ok},
    {"shared_prefix_takes_the_earlier_device",
     {L"$Desk", L"m+5"},
     "Device: Desk Speakers Left\r\nControl: Desk Speakers Left : Volume =  100\r\n"
     "Device control failed.",
     exit_device_control_failed},
    {"a_refused_volume_ends_the_run",
     {L"m50", L"-v"},
     "Device: PulseAudio\r\nControl: PulseAudio : Volume =  100\r\nDevice control failed.",
     exit_device_control_failed},
    {"leading_quote_takes_the_rest_as_name",
     {L"$\"Living Room"},
     "Device: Living Room Speakers\r\n",
     exit_ok},
    {"non_ascii_name_in_ansi_code_page",
     {L"$K\u00fcche", L"m"},
     "Device: K\xfc"
     "che Lautsprecher\r\n",
     exit_ok},
    {"default_recording_device", {L"$__In__", L"m"}, "Device: PulseAudio\r\n", exit_ok},
    {"unknown_option", {L"-q"}, "parameter error.", exit_parameter_error},
    // Wine's endpoints have no topology, so no numbered control to find by its name.
    {"control_by_name_without_topology",
     {L"#\"Line\"=30"},
     "Device: PulseAudio\r\nDevice control failed.",
     exit_device_control_failed},
    {"control_by_empty_name",
     {L"#\"\"=30"},
     "Device: PulseAudio\r\nparameter error.",
     exit_parameter_error},
    // Wine's own audio has a session manager whose enumeration is not implemented.
    {"session_volume_without_a_session_list",
     {L"@player=30"},
     "Device: PulseAudio\r\nDevice control failed.",
     exit_device_control_failed},
    {"session_without_equals_sign",
     {L"@player"},
     "Device: PulseAudio\r\nparameter error.",
     exit_parameter_error},
    {"session_page_without_a_session_list",
     {L"-a"},
     "Device control failed.",
     exit_device_control_failed},
    // Wine has no policy configuration service (wine_has_no_policy_configuration below).
    {"default_switch_without_the_service",
     {L"$Living *"},
     "Device: Living Room Speakers\r\nDevice control failed.",
     exit_device_control_failed},
    // Wine has no audio policy factory, and no session list to find the program in.
    {"own_device_without_a_session_list",
     {L"$Living @player=*"},
     "Device: Living Room Speakers\r\nDevice control failed.",
     exit_device_control_failed},
    {"own_device_reset_without_a_session_list",
     {L"@player=*1"},
     "Device: PulseAudio\r\nDevice control failed.",
     exit_device_control_failed},
    {"default_switch_fails_before_the_volume",
     {L"$Living * m50"},
     "Device: Living Room Speakers\r\nDevice control failed.",
     exit_device_control_failed},
    {"default_switch_of_one_role_in_a_later_argument",
     {L"$Desk", L"*1", L"m50"},
     "Device: Desk Speakers Left\r\nDevice control failed.",
     exit_device_control_failed},
    {"default_switch_with_a_role_beyond_the_three",
     {L"*3"},
     "Device: PulseAudio\r\nparameter error.",
     exit_parameter_error},
};

// What the default switch cases above rest on: this Wine does not know the class at all.
TEST(quarn_default_switch, wine_has_no_policy_configuration) {
  const zolib::zo_com_init com;
  ASSERT_TRUE(com.ok());
  zolib::zo_com_ptr<IPolicyConfig> policy;
  const HRESULT created = CoCreateInstance(zolib::mxr::clsid_policy_config, nullptr, CLSCTX_ALL,
                                           __uuidof(IPolicyConfig), policy.put_void());
  EXPECT_EQ(created, REGDB_E_CLASSNOTREG)
      << "Wine now has the class: the default switch cases should expect it to work";
}

INSTANTIATE_TEST_SUITE_P(, quarn_run, ::testing::ValuesIn(quarn_cases),
                         [](const ::testing::TestParamInfo<quarn_case>& info) {
                           return std::string(info.param.name);
                         });

// Run with LC_ALL=ja_JP.UTF-8: Japanese string table, ANSI code page 932.
struct japanese_case {
  const char* name;
  std::vector<std::wstring> arguments;
  std::string ascii_lines; // what comes before the message
  std::wstring message;
  DWORD exit_code;
};

void PrintTo(const japanese_case& c, std::ostream* os) {
  *os << c.name;
}

class Japanese : public ::testing::TestWithParam<japanese_case> {};

TEST_P(Japanese, message_in_code_page_932) {
  ASSERT_FALSE(quarn_exe().empty()) << "QUARN_EXE must hold the Windows path of quarn.exe";
  ASSERT_EQ(GetACP(), 932u) << "run under LC_ALL=ja_JP.UTF-8";
  const std::string message = exactly_in_code_page(932, GetParam().message);
  ASSERT_FALSE(message.empty()) << "the message has no exact form in code page 932";
  const child_result result = run_quarn(GetParam().arguments);
  ASSERT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.output, GetParam().ascii_lines + message);
  EXPECT_EQ(result.exit_code, GetParam().exit_code);
}

const japanese_case japanese_cases[] = {
    {"parameter_error",
     {L"x"},
     "Device: PulseAudio\r\n",
     L"\u30d1\u30e9\u30e1\u30fc\u30bf\u30a8\u30e9\u30fc", // パラメータエラー
     exit_parameter_error},
    {"device_control_failed",
     {L"$NoSuchDevice"},
     "",
     // デバイスの制御に失敗しました
     L"\u30c7\u30d0\u30a4\u30b9\u306e\u5236\u5fa1\u306b\u5931\u6557\u3057\u307e\u3057\u305f",
     exit_device_control_failed},
};

INSTANTIATE_TEST_SUITE_P(, Japanese, ::testing::ValuesIn(japanese_cases),
                         [](const ::testing::TestParamInfo<japanese_case>& info) {
                           return std::string(info.param.name);
                         });

// The help page as quarn writes it into a pipe, in code page 1252: "\u203b" has no form there and
// becomes "?".
const std::string english_help = to_code_page(1252, from_utf8(golden_file("help_en.txt")));

const std::string version_line =
    std::string(QUARN_FILE_DESCRIPTION) + " ver." + std::to_string(QUARN_VERSION_MAJOR) + "." +
    std::to_string(QUARN_VERSION_MINOR) + "." + std::to_string(QUARN_VERSION_PATCH) +
    " (64bit)\r\n" + QUARN_COPYRIGHT;

// The names of the active endpoints of one flow in the order run_e2e.sh pins, in the bytes
// quarn writes into a pipe (code page 1252).
std::vector<std::string> endpoint_names(EDataFlow flow) {
  std::vector<std::string> names;
  for (const endpoint_entry& endpoint : audio_endpoints().active(flow))
    names.push_back(exactly_in_code_page(1252, endpoint.name));
  return names;
}

const char* const frame_line = "========================================\r\n";

// The device names of a device page, frame by frame; false when a frame is not exactly the
// line of equals signs, the name, the body that Wine's devices give and the empty line. Under
// Wine there is no device topology: every device shows its master control alone, and every map
// body is empty, its header line included.
bool frames_of(const std::string& page, bool map, std::vector<std::string>& names) {
  for (size_t at = 0; at < page.size();) {
    if (page.compare(at, strlen(frame_line), frame_line) != 0)
      return false;
    at += strlen(frame_line);
    const size_t name_end = page.find("\r\n", at);
    if (name_end == std::string::npos)
      return false;
    const std::string name = page.substr(at, name_end - at);
    const std::string body =
        "\r\n" + (map ? std::string() : "    [M] " + name + " (ch=1)\r\n") + "\r\n";
    if (page.compare(name_end, body.size(), body) != 0)
      return false;
    names.push_back(name);
    at = name_end + body.size();
  }
  return true;
}

// Wine lists one flow after the other, each in its pinned order, but which flow comes first
// differs from process to process.
TEST(quarn_device_pages, print_a_frame_for_every_endpoint) {
  const std::vector<std::string> playback = endpoint_names(eRender);
  const std::vector<std::string> recording = endpoint_names(eCapture);
  ASSERT_EQ(playback.size(), 6u);
  ASSERT_EQ(recording.size(), 7u);
  std::vector<std::string> playback_first = playback;
  playback_first.insert(playback_first.end(), recording.begin(), recording.end());
  std::vector<std::string> recording_first = recording;
  recording_first.insert(recording_first.end(), playback.begin(), playback.end());
  for (const bool map : {false, true}) {
    const child_result result = run_quarn({map ? L"-M" : L"-d"});
    ASSERT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
    EXPECT_EQ(result.exit_code, exit_ok);
    std::vector<std::string> names;
    EXPECT_TRUE(frames_of(result.output, map, names)) << result.output;
    EXPECT_TRUE(names == playback_first || names == recording_first) << result.output;
  }
}

struct page_case {
  const char* name;
  std::vector<std::wstring> arguments;
  std::string output;
};

void PrintTo(const page_case& c, std::ostream* os) {
  *os << c.name;
}

class quarn_pages : public ::testing::TestWithParam<page_case> {};

TEST_P(quarn_pages, print_exactly_with_one_cr_lf_per_line_end) {
  ASSERT_FALSE(quarn_exe().empty()) << "QUARN_EXE must hold the Windows path of quarn.exe";
  const child_result result = run_quarn(GetParam().arguments);
  ASSERT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.output, GetParam().output);
  EXPECT_EQ(result.exit_code, exit_ok);
  for (size_t at = result.output.find('\n'); at != std::string::npos;
       at = result.output.find('\n', at + 1)) {
    ASSERT_GE(at, 1u);
    EXPECT_EQ(result.output[at - 1], '\r') << "at byte " << at;
    if (at >= 2) {
      EXPECT_NE(result.output[at - 2], '\r') << "CR CR LF at byte " << at;
    }
  }
}

const page_case page_cases[] = {
    {"no_arguments_help", {}, english_help},
    {"help", {L"-h"}, english_help},
    {"help_word", {L"-Help"}, english_help},
    {"version", {L"-v"}, version_line},
    {"version_word_and_more", {L"-Version", L"m50"}, version_line},
    {"command_then_version",
     {L"m!", L"-v"},
     "Device: PulseAudio\r\nControl: PulseAudio : Volume =  100 [Mute]\r\n" + version_line},
};

// What the help cases rest on: the golden page is there, and its "\u203b" arrives as "?".
TEST(quarn_help, the_golden_page_in_code_page_1252) {
  EXPECT_EQ(english_help.rfind("Usage :\r\n", 0), 0u) << english_help;
  EXPECT_NE(english_help.find("\r\n        ?Only valid for device ch=2\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(, quarn_pages, ::testing::ValuesIn(page_cases),
                         [](const ::testing::TestParamInfo<page_case>& info) {
                           return std::string(info.param.name);
                         });

TEST(Japanese_pages, help_in_code_page_932) {
  ASSERT_EQ(GetACP(), 932u) << "run under LC_ALL=ja_JP.UTF-8";
  const std::string expected = exactly_in_code_page(932, from_utf8(golden_file("help_ja.txt")));
  ASSERT_FALSE(expected.empty());
  for (const std::vector<std::wstring>& arguments :
       {std::vector<std::wstring>{}, std::vector<std::wstring>{L"-h"}}) {
    const child_result result = run_quarn(arguments);
    ASSERT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.exit_code, exit_ok);
  }
}

} // namespace
