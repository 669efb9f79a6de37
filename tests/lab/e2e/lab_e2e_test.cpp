// The real quarn.exe against the audio lab: every command end to end, through the lab's doubles
// of Core Audio, with levels and mutes that last from one run to the next. After every run the
// lab's ledger must show that quarn released everything it obtained.
#include "tests/lab/e2e/lab_run.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr DWORD exit_ok = 0;
constexpr DWORD exit_parameter_error = 40005;
constexpr DWORD exit_device_control_failed = 40006;

const std::string failed = "Device control failed.";

std::string device_line(const char* name) {
  return std::string("Device: ") + name + "\r\n";
}

std::string status(const char* name, int volume, bool muted = false) {
  char line[256];
  snprintf(line, sizeof line, "Control: %s : Volume = % 3d%s\r\n", name, volume,
           muted ? " [Mute]" : "");
  return line;
}

// One run of quarn and what it must print and return.
struct step {
  std::vector<std::wstring> arguments;
  std::string output;
  DWORD exit_code = exit_ok;
};

// Runs in turn against one lab that starts from its setup, with faults when given.
struct scenario {
  const char* name;
  const wchar_t* setup;
  const char* faults;
  std::vector<step> steps;
};

void PrintTo(const scenario& s, std::ostream* os) {
  *os << s.name;
}

class lab_scenario : public ::testing::TestWithParam<scenario> {};

TEST_P(lab_scenario, every_run_prints_exactly_and_releases_everything) {
  ASSERT_FALSE(quarn_exe().empty()) << "QUARN_EXE must hold the Windows path of quarn.exe";
  const scenario& s = GetParam();
  lab_session lab(s.setup, std::wstring(s.name, s.name + strlen(s.name)));
  lab.set_faults(s.faults ? s.faults : "");
  for (std::size_t i = 0; i < s.steps.size(); ++i) {
    const step& one = s.steps[i];
    SCOPED_TRACE("run " + std::to_string(i + 1));
    lab.clear_ledger();
    const child_result result = lab.run(one.arguments);
    ASSERT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.output, one.output);
    EXPECT_EQ(result.exit_code, one.exit_code);
    EXPECT_EQ(lab.ledger_problems(), "");
  }
}

// The pages of the setups that the scenarios below pin, byte for byte as the output pipe gets
// them (code page 1252, CR LF), in the order of the scenarios.
const std::string desktop_info = crlf_lines({
    "========================================",
    "Speakers (Lab)",
    "    [M] Speakers (Lab) (ch=1)",
    "    [0] Speakers (ch=2)",
    "    [1]  (ch=2)",
    "    [2] Line In (ch=2)",
    "    [3] CD In (ch=2)",
    "    [4] Mic In (ch=2)",
    "",
    "========================================",
    "Headphones (Lab)",
    "    [M] Headphones (Lab) (ch=1)",
    "    [0] Headphones (ch=2)",
    "",
    "========================================",
    "Digital Output (Lab)",
    "    [M] Digital Output (Lab) (ch=1)",
    "",
    "========================================",
    "Microphone (Lab)",
    "    [M] Microphone (Lab) (ch=1)",
    "    [0] Mic In (ch=2)",
    "",
    "========================================",
    "Line In (Lab)",
    "    [M] Line In (Lab) (ch=1)",
    "    [0] Line In (ch=2)",
    "",
});

const std::string desktop_map = crlf_lines({
    "========================================",
    "Speakers (Lab)",
    "    <Playback "
    "Device>:IAudioEndpointVolume[VM],IAudioEndpointVolumeEx,IAudioClient,IDeviceTopology",
    "    [0]Speakers(00010000): Conn-PhysExt: KsJackDesc: <DFF21CE1-F70F-11D0-B917-00A0C9223196>",
    "        [0]Master Mute(00000001): Subunit: Mute: NODE-MUTE",
    "            [0]Master Volume(00000002): Subunit: Volume,PeakMeter,ParChDbLevel: NODE-VOLUME",
    "                [0]Sum(00000003): Subunit: : NODE-SUM",
    "                    [0]Wave(00000004): Subunit: Volume,PeakMeter,ParChDbLevel: NODE-VOLUME",
    "                        [0]Wave Mute(00000005): Subunit: Mute: NODE-MUTE",
    "                            [0]Wave Out(00010001): Conn-PhysInt: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "                                [0]Wave Pin(00010000): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "                    [1]Line Volume(00000006): Subunit: Volume,PeakMeter,ParChDbLevel: "
    "NODE-VOLUME",
    "                        [0]Line Mute(00000007): Subunit: Mute: NODE-MUTE",
    "                            [0]Line In(00010002): Conn-PhysExt: KsJackDesc: "
    "<DFF21FE3-F70F-11D0-B917-00A0C9223196>",
    "                                [0]Line Pin(00010000): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "                    [2]CD Volume(00000008): Subunit: Volume,PeakMeter,ParChDbLevel: "
    "NODE-VOLUME",
    "                        [0]CD Mute(00000009): Subunit: Mute: NODE-MUTE",
    "                            [0]CD In(00010003): Conn-PhysExt: KsJackDesc: "
    "<DFF220E3-F70F-11D0-B917-00A0C9223196>",
    "                                [0]CD Pin(00010001): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "                    [3]Mic Volume(0000000a): Subunit: Volume,PeakMeter,ParChDbLevel: "
    "NODE-VOLUME",
    "                        [0]Mic Mute(0000000b): Subunit: Mute: NODE-MUTE",
    "                            [0]Mic In(00010004): Conn-PhysExt: KsJackDesc: "
    "<DFF21BE1-F70F-11D0-B917-00A0C9223196>",
    "                                [0]Mic Pin(00010002): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
    "========================================",
    "Headphones (Lab)",
    "    <Playback "
    "Device>:IAudioEndpointVolume[VM],IAudioEndpointVolumeEx,IAudioClient,IDeviceTopology",
    "    [0]Headphones(00010000): Conn-PhysExt: KsJackDesc: <DFF21CE2-F70F-11D0-B917-00A0C9223196>",
    "        [0]Headphone Mute(00000001): Subunit: Mute: NODE-MUTE",
    "            [0]Headphone Volume(00000002): Subunit: Volume,PeakMeter,ParChDbLevel: "
    "NODE-VOLUME",
    "                [0]Headphone Wave(00010001): Conn-PhysInt: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "                    [0]Wave Pin(00010000): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
    "========================================",
    "Digital Output (Lab)",
    "    <Playback Device>:IAudioEndpointVolume[--],IAudioClient,IDeviceTopology",
    "    [0]SPDIF Out(00010000): Conn-PhysExt: KsJackDesc: <DFF21FE5-F70F-11D0-B917-00A0C9223196>",
    "        [0]SPDIF Pin(00010001): Conn-SoftIO: : <6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
    "========================================",
    "Microphone (Lab)",
    "    <Recording "
    "Device>:IAudioEndpointVolume[VM],IAudioEndpointVolumeEx,IAudioClient,IDeviceTopology",
    "    [0]Mic In(00010000): Conn-PhysExt: KsJackDesc: <DFF21BE1-F70F-11D0-B917-00A0C9223196>",
    "        [0]Mic Boost(00000001): Subunit: Volume,PeakMeter,ParChDbLevel: NODE-VOLUME",
    "            [0]Capture Volume(00000002): Subunit: Volume,PeakMeter,ParChDbLevel: NODE-VOLUME",
    "                [0]Capture Mute(00000003): Subunit: Mute: NODE-MUTE",
    "                    [0]Input Select(00000004): Subunit: MuxIn: NODE-MUX",
    "                        [0]ADC(00000005): Subunit: : <4D837FE0-C555-11D0-8A2B-00A0C9255AC1>",
    "                            [0]Capture Pin(00010002): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
    "========================================",
    "Line In (Lab)",
    "    <Recording Device>:IAudioEndpointVolume[V-],IAudioClient,IDeviceTopology",
    "    [0]Line In(00010001): Conn-PhysExt: KsJackDesc: <DFF21FE3-F70F-11D0-B917-00A0C9223196>",
    "        [0]Line Capture Volume(00000006): Subunit: Volume,PeakMeter,ParChDbLevel: NODE-VOLUME",
    "            [0]Input Select(00000004): Subunit: MuxIn: NODE-MUX",
    "                [0]ADC(00000005): Subunit: : <4D837FE0-C555-11D0-8A2B-00A0C9255AC1>",
    "                    [0]Capture Pin(00010002): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
});

const std::string usb_info = crlf_lines({
    "========================================",
    "Headset Earphone (Lab)",
    "    [M] Headset Earphone (Lab) (ch=1)",
    "    [0] Headset Earphone (ch=2)",
    "",
    "========================================",
    "Headset Microphone (Lab)",
    "    [M] Headset Microphone (Lab) (ch=1)",
    "    [0] Headset Microphone (ch=1)",
    "",
});

const std::string usb_map = crlf_lines({
    "========================================",
    "Headset Earphone (Lab)",
    "    <Playback "
    "Device>:IAudioEndpointVolume[VM],IAudioEndpointVolumeEx,IAudioClient,IDeviceTopology",
    "    [0]Headset Earphone(00010000): Conn-PhysExt: : <DFF21CE2-F70F-11D0-B917-00A0C9223196>",
    "        [0]Mute(00000002): Subunit: Mute: NODE-MUTE",
    "            [0]Volume(00000001): Subunit: Volume,ParChDbLevel: NODE-VOLUME",
    "                [0]USB Streaming(00010001): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
    "========================================",
    "Headset Microphone (Lab)",
    "    <Recording "
    "Device>:IAudioEndpointVolume[VM],IAudioEndpointVolumeEx,IAudioClient,IDeviceTopology",
    "    [0]Headset Microphone(00010002): Conn-PhysExt: : <DFF21BE1-F70F-11D0-B917-00A0C9223196>",
    "        [0]Mic Volume(00000003): Subunit: Volume,ParChDbLevel: NODE-VOLUME",
    "            [0]Mic Mute(00000004): Subunit: Mute: NODE-MUTE",
    "                [0]USB Capture(00010003): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
});

// The USB headset whose Feature Units are each one part with a volume and a mute.
const std::string feature_unit_info = crlf_lines({
    "========================================",
    "USB Headset Earphone (Lab)",
    "    [M] USB Headset Earphone (Lab) (ch=1)",
    "    [0] Headset Earphone (ch=2)",
    "",
    "========================================",
    "USB Headset Microphone (Lab)",
    "    [M] USB Headset Microphone (Lab) (ch=1)",
    "    [0] Headset Microphone (ch=1)",
    "",
});

const std::string feature_unit_map = crlf_lines({
    "========================================",
    "USB Headset Earphone (Lab)",
    "    <Playback Device>:IAudioEndpointVolume[VM],IAudioClient,IDeviceTopology",
    "    [0]Headset Earphone(00010000): Conn-PhysExt: : <DFF21CE2-F70F-11D0-B917-00A0C9223196>",
    "        [0]Feature Unit(00000001): Subunit: Volume,Mute,ParChDbLevel: NODE-VOLUME",
    "            [0]USB Streaming(00010001): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
    "========================================",
    "USB Headset Microphone (Lab)",
    "    <Recording Device>:IAudioEndpointVolume[VM],IAudioClient,IDeviceTopology",
    "    [0]Headset Microphone(00010002): Conn-PhysExt: : <DFF21BE1-F70F-11D0-B917-00A0C9223196>",
    "        [0]Mic Feature Unit(00000002): Subunit: "
    "Volume,Mute,AutoGainControl,ParChDbLevel: NODE-VOLUME",
    "            [0]USB Capture(00010003): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
});

const std::string bluetooth_info = crlf_lines({
    "========================================",
    "Bluetooth Headphones (Lab)",
    "    [M] Bluetooth Headphones (Lab) (ch=1)",
    "",
    "========================================",
    "Bluetooth Headset (Lab)",
    "    [M] Bluetooth Headset (Lab) (ch=1)",
    "",
});

const std::string bluetooth_map = crlf_lines({
    "========================================",
    "Bluetooth Headphones (Lab)",
    "",
    "========================================",
    "Bluetooth Headset (Lab)",
    "",
});

// A sidetone loop: the microphone's mixer also feeds the headphones' mixer. Each walk goes on
// through the mixers into the other endpoint's path, to its jack and its endpoint's connector.
const std::string sidetone_info = crlf_lines({
    "========================================",
    "Headset Headphones (Lab)",
    "    [M] Headset Headphones (Lab) (ch=1)",
    "    [0] Headphones (ch=2)",
    "    [1]  (ch=2)",
    "    [2]  (ch=1)",
    "    [3] Mic (ch=1)",
    "",
    "========================================",
    "Headset Microphone (Lab)",
    "    [M] Headset Microphone (Lab) (ch=1)",
    "    [0] Mic (ch=1)",
    "    [1]  (ch=1)",
    "    [2] Headphones (ch=2)",
    "",
});

const std::string sidetone_map = crlf_lines({
    "========================================",
    "Headset Headphones (Lab)",
    "    <Playback Device>:IAudioEndpointVolume[VM],IDeviceTopology",
    "    [0]Headphones(00010000): Conn-PhysExt: : <DFF21CE2-F70F-11D0-B917-00A0C9223196>",
    "        [0]Headphone Mute(00000002): Subunit: Mute: NODE-MUTE",
    "            [0]Headphone Volume(00000001): Subunit: Volume,ParChDbLevel: NODE-VOLUME",
    "                [0]Output Mix(00000003): Subunit: : NODE-SUM",
    "                    [0]Wave Volume(00000004): Subunit: Volume,ParChDbLevel: NODE-VOLUME",
    "                        [0]Playback Pin(00010002): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "                    [1]Sidetone Mute(0000000a): Subunit: Mute: NODE-MUTE",
    "                        [0]Sidetone Volume(00000009): Subunit: Volume,ParChDbLevel: "
    "NODE-VOLUME",
    "                            [0]Mic Mix(00000007): Subunit: : NODE-SUM",
    "                                [0]Mic Mute(00000006): Subunit: Mute: NODE-MUTE",
    "                                    [0]Mic Volume(00000005): Subunit: Volume,ParChDbLevel: "
    "NODE-VOLUME",
    "                                        [0]Mic(00010001): Conn-PhysExt: : "
    "<DFF21BE1-F70F-11D0-B917-00A0C9223196>",
    "                                            [0]Endpoint(00010000): Conn-SoftFix: : "
    "<DFF21BE1-F70F-11D0-B917-00A0C9223196>",
    "",
    "========================================",
    "Headset Microphone (Lab)",
    "    <Recording Device>:IAudioEndpointVolume[VM],IDeviceTopology",
    "    [0]Mic(00010001): Conn-PhysExt: : <DFF21BE1-F70F-11D0-B917-00A0C9223196>",
    "        [0]Mic Volume(00000005): Subunit: Volume,ParChDbLevel: NODE-VOLUME",
    "            [0]Mic Mute(00000006): Subunit: Mute: NODE-MUTE",
    "                [0]Mic Mix(00000007): Subunit: : NODE-SUM",
    "                    [0]Capture Select(00000008): Subunit: MuxIn: NODE-MUX",
    "                        [0]Capture Pin(00010003): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "                    [1]Sidetone Volume(00000009): Subunit: Volume,ParChDbLevel: NODE-VOLUME",
    "                        [0]Sidetone Mute(0000000a): Subunit: Mute: NODE-MUTE",
    "                            [0]Output Mix(00000003): Subunit: : NODE-SUM",
    "                                [0]Headphone Volume(00000001): Subunit: Volume,ParChDbLevel: "
    "NODE-VOLUME",
    "                                    [0]Headphone Mute(00000002): Subunit: Mute: NODE-MUTE",
    "                                        [0]Headphones(00010000): Conn-PhysExt: : "
    "<DFF21CE2-F70F-11D0-B917-00A0C9223196>",
    "                                            [0]Endpoint(00010000): Conn-SoftFix: : "
    "<DFF21CE2-F70F-11D0-B917-00A0C9223196>",
    "",
});

const char* speakers = "Speakers (Lab)";

// The desktop's speakers frame without its numbered controls, or with its map cut after the
// master volume: what a summing node that answers nothing leaves.
std::string without(std::string text, const std::string& from, const std::string& to,
                    const std::string& instead) {
  const std::size_t start = text.find(from);
  const std::size_t end = text.find(to, start);
  return text.replace(start, end - start, instead);
}
const std::string desktop_info_sum_silent =
    without(desktop_info, "    [0] Speakers", "\r\n========", "");
const std::string desktop_map_sum_silent =
    without(desktop_map, "                [0]Sum", "\r\n========",
            "                [0]UNKNOWN(00000000): Subunit: : "
            "<00000000-0000-0000-0000-000000000000>\r\n");

// A unit after the control that is neither a value nor a mute suffix ("?") prints the status
// line alone: a read that changes nothing.
const scenario scenarios[] = {
    {"pages_of_the_desktop",
     L"desktop.json",
     nullptr,
     {{{L"-d"}, desktop_info}, {{L"-m"}, desktop_map}, {{L"-D"}, desktop_info}}},
    {"pages_of_the_usb_headset",
     L"usb_headset.json",
     nullptr,
     {{{L"-d"}, usb_info}, {{L"-m"}, usb_map}}},
    // One part is the control's volume and its mute: a value and a mute suffix both reach it,
    // and last.
    {"a_usb_feature_unit_is_volume_and_mute_in_one_part",
     L"usb_feature_unit.json",
     nullptr,
     {{{L"-d"}, feature_unit_info},
      {{L"-m"}, feature_unit_map},
      {{L"#0=50-"},
       device_line("USB Headset Earphone (Lab)") + status("Headset Earphone", 49, true)},
      {{L"#0=+"}, device_line("USB Headset Earphone (Lab)") + status("Headset Earphone", 49)},
      {{L"#0=!"}, device_line("USB Headset Earphone (Lab)") + status("Headset Earphone", 49, true)},
      {{L"$\"USB Headset Microphone\"", L"#0=+"},
       device_line("USB Headset Microphone (Lab)") + status("Headset Microphone", 2)}}},
    {"pages_of_the_bluetooth_headset_master_only",
     L"bluetooth_headset.json",
     nullptr,
     {{{L"-d"}, bluetooth_info},
      {{L"-m"}, bluetooth_map},
      {{L"#0=50"}, device_line("Bluetooth Headphones (Lab)") + failed, exit_device_control_failed},
      {{L"m30-"},
       device_line("Bluetooth Headphones (Lab)") +
           status("Bluetooth Headphones (Lab)", 30, true)}}},
    // The microphone's #2 is the headphones' volume part, their #0, and the headphones' #3 is
    // the microphone's #0: a change through one device shows on the other.
    {"a_sidetone_loop_crosses_into_the_other_endpoints_path",
     L"sidetone.json",
     nullptr,
     {{{L"-d"}, sidetone_info},
      {{L"-m"}, sidetone_map},
      {{L"$\"Headset Microphone\"", L"#2=40"},
       device_line("Headset Microphone (Lab)") + status("Headphones", 41)},
      {{L"$\"Headset Headphones\"", L"#0=+0"},
       device_line("Headset Headphones (Lab)") + status("Headphones", 41)},
      {{L"$\"Headset Headphones\"", L"#3=60"},
       device_line("Headset Headphones (Lab)") + status("Mic", 59)},
      {{L"$\"Headset Microphone\"", L"#0=+0"},
       device_line("Headset Microphone (Lab)") + status("Mic", 59)}}},
    {"no_active_device",
     L"no_active_device.json",
     nullptr,
     {{{L"-d"}, ""},
      {{L"-m"}, ""},
      {{L"m50"}, failed, exit_device_control_failed},
      {{L"$Speakers", L"m50"}, failed, exit_device_control_failed},
      {{L"$__In__"}, failed, exit_device_control_failed}}},
    {"master_volume_relative_across_runs",
     L"desktop.json",
     nullptr,
     {{{L"m+0"}, device_line(speakers) + status(speakers, 80)},
      {{L"m50"}, device_line(speakers) + status(speakers, 50)},
      {{L"m+5"}, device_line(speakers) + status(speakers, 55)},
      {{L"m-15"}, device_line(speakers) + status(speakers, 40)},
      {{L"m+200"}, device_line(speakers) + status(speakers, 100)},
      {{L"m-250"}, device_line(speakers) + status(speakers, 0)},
      {{L"m7", L"m+3"}, device_line(speakers) + status(speakers, 7) + status(speakers, 10)},
      {{L"m+0"}, device_line(speakers) + status(speakers, 10)}}},
    {"master_mute_suffixes",
     L"desktop.json",
     nullptr,
     {{{L"m-"}, device_line(speakers) + status(speakers, 80, true)},
      {{L"m"}, device_line(speakers)},
      {{L"m?"}, device_line(speakers) + status(speakers, 80, true)},
      {{L"m!"}, device_line(speakers) + status(speakers, 80)},
      {{L"m!"}, device_line(speakers) + status(speakers, 80, true)},
      {{L"m+"}, device_line(speakers) + status(speakers, 80)},
      {{L"m--"}, device_line(speakers) + status(speakers, 80, true)},
      {{L"m60+"}, device_line(speakers) + status(speakers, 60)},
      {{L"m50xyz"}, device_line(speakers) + status(speakers, 50)}}},
    {"numbered_levels_read_back_through_the_lab",
     L"desktop.json",
     nullptr,
     {{{L"#0=?"}, device_line(speakers) + status("Speakers", 50)},
      {{L"#1=?"}, device_line(speakers) + status("", 25)},
      {{L"#2=?"}, device_line(speakers) + status("Line In", 6, true)},
      {{L"#4=?"}, device_line(speakers) + status("Mic In", 0, true)},
      {{L"#0=100"}, device_line(speakers) + status("Speakers", 100)},
      {{L"#0=?"}, device_line(speakers) + status("Speakers", 100)},
      {{L"#0=0"}, device_line(speakers) + status("Speakers", 0)},
      {{L"#0=?"}, device_line(speakers) + status("Speakers", 0)},
      {{L"#0=50", L"#3=100"},
       device_line(speakers) + status("Speakers", 50) + status("CD In", 100, true)},
      {{L"#3=?", L"#0=?"},
       device_line(speakers) + status("CD In", 100, true) + status("Speakers", 50)},
      {{L"d3#0=?"}, device_line(speakers) + status("Speakers", 50)},
      {{L"$__In__", L"#0=0"}, device_line("Microphone (Lab)") + status("Mic In", 0)},
      {{L"$Line", L"#0=100"}, device_line("Line In (Lab)") + status("Line In", 100)},
      {{L"$__In__", L"#0=?"}, device_line("Microphone (Lab)") + status("Mic In", 0)}}},
    // Numbers are read whole and held to their range; none wraps around to a small one.
    {"numbers_beyond_32_bits",
     L"desktop.json",
     nullptr,
     {{{L"m50"}, device_line(speakers) + status(speakers, 50)},
      {{L"m4294967346"}, device_line(speakers) + status(speakers, 100)},
      {{L"m-4294967296"}, device_line(speakers) + status(speakers, 0)},
      {{L"m000000000000000000050"}, device_line(speakers) + status(speakers, 50)},
      {{L"m+4294967296"}, device_line(speakers) + status(speakers, 100)},
      {{L"#4294967296=100"}, device_line(speakers) + failed, exit_device_control_failed},
      {{L"#0=?"}, device_line(speakers) + status("Speakers", 50)},
      {{L"d4294967296#0=?"}, device_line(speakers) + status("Speakers", 50)},
      {{L"$Head", L"#00000000000000000000000=100"},
       device_line("Headphones (Lab)") + status("Headphones", 100)}}},
    {"numbered_mute_suffixes",
     L"desktop.json",
     nullptr,
     {{{L"#2=+"}, device_line(speakers) + status("Line In", 6)},
      {{L"#2=?"}, device_line(speakers) + status("Line In", 6)},
      {{L"#2=!"}, device_line(speakers) + status("Line In", 6, true)},
      {{L"#2=!"}, device_line(speakers) + status("Line In", 6)},
      {{L"#2=0-"}, device_line(speakers) + status("Line In", 0, true)},
      {{L"$Head", L"#0=100-"}, device_line("Headphones (Lab)") + status("Headphones", 100, true)},
      {{L"$Head", L"#0=+"}, device_line("Headphones (Lab)") + status("Headphones", 100)},
      {{L"#2=?"}, device_line(speakers) + status("Line In", 0, true)}}},
    {"type_letters_and_missing_controls",
     L"desktop.json",
     nullptr,
     {{{L"w50"}, device_line(speakers) + failed, exit_device_control_failed},
      {{L"l"}, device_line(speakers) + failed, exit_device_control_failed},
      {{L"S!"}, device_line(speakers) + failed, exit_device_control_failed},
      {{L"c"}, device_line(speakers) + failed, exit_device_control_failed},
      {{L"a10"}, device_line(speakers) + failed, exit_device_control_failed},
      {{L"#5=10"}, device_line(speakers) + failed, exit_device_control_failed},
      {{L"#99=10"}, device_line(speakers) + failed, exit_device_control_failed},
      {{L"$Digital", L"#0=5"},
       device_line("Digital Output (Lab)") + failed,
       exit_device_control_failed},
      {{L"$Nothing", L"m"}, failed, exit_device_control_failed},
      {{L"#0"}, device_line(speakers) + "parameter error.", exit_parameter_error},
      {{L"x"}, device_line(speakers) + "parameter error.", exit_parameter_error}}},
    {"a_summing_node_that_answers_nothing",
     L"desktop.json",
     R"js([{"object": "codec-speakers/Sum", "method": "*"}])js",
     {{{L"-d"}, desktop_info_sum_silent},
      {{L"-m"}, desktop_map_sum_silent},
      {{L"#0=30"}, device_line(speakers) + failed, exit_device_control_failed},
      {{L"$Head", L"#0=?"}, device_line("Headphones (Lab)") + status("Headphones", 25)}}},
    // Refused changes: the status line shows what the control reports afterwards, and then the
    // argument fails.
    {"refused_changes",
     L"desktop.json",
     R"js([{"object": "codec-speakers/Master Volume",
            "method": "IAudioVolumeLevel::SetLevelAllChannels"},
           {"object": "Speakers (Lab)", "method": "IAudioEndpointVolume::SetMute", "after": 1},
           {"object": "Headphones (Lab)",
            "method": "IAudioEndpointVolume::SetMasterVolumeLevelScalar"}])js",
     {{{L"#0=30"},
       device_line(speakers) + status("Speakers", 50) + failed,
       exit_device_control_failed},
      {{L"m-", L"m+"},
       device_line(speakers) + status(speakers, 80, true) + status(speakers, 80, true) + failed,
       exit_device_control_failed},
      {{L"$Head", L"m10"},
       device_line("Headphones (Lab)") + status("Headphones (Lab)", 40) + failed,
       exit_device_control_failed}}},
    {"a_failing_enumerator",
     L"desktop.json",
     R"js([{"object": "enumerator", "method": "IMMDeviceEnumerator::EnumAudioEndpoints"}])js",
     // No endpoint list is no audio service, not an empty machine.
     {{{L"-d"}, failed, exit_device_control_failed},
      {{L"-m"}, failed, exit_device_control_failed},
      {{L"-j"}, failed, exit_device_control_failed},
      {{L"m50"}, device_line(speakers) + status(speakers, 50)},
      {{L"$Speakers", L"m50"}, failed, exit_device_control_failed},
      {{L"$__In__", L"m?"}, device_line("Microphone (Lab)") + status("Microphone (Lab)", 60)}}},
    {"no_enumerator_at_all",
     L"desktop.json",
     R"js([{"object": "enumerator", "method": "IClassFactory::CreateInstance"}])js",
     {{{L"m50"}, failed, exit_device_control_failed},
      {{L"-d"}, failed, exit_device_control_failed},
      {{L"-j"}, failed, exit_device_control_failed}}},
};

INSTANTIATE_TEST_SUITE_P(, lab_scenario, ::testing::ValuesIn(scenarios),
                         [](const ::testing::TestParamInfo<scenario>& info) {
                           return std::string(info.param.name);
                         });

// The page of 64 devices, as the generator of many_devices.json makes them.
std::string many_devices_info() {
  std::string page;
  for (int n = 1; n <= 64; ++n) {
    char name[32];
    snprintf(name, sizeof name, "%s %02d (Lab)", n <= 48 ? "Output" : "Input", n);
    char jack[32];
    snprintf(jack, sizeof jack, "Jack %02d", n);
    page += crlf_lines({"========================================", name});
    page += std::string("    [M] ") + name + " (ch=1)\r\n    [0] " + jack + " (ch=2)\r\n\r\n";
  }
  return page;
}

TEST(lab_pages, sixty_four_devices_each_with_its_control) {
  const lab_session lab(L"many_devices.json", L"many");
  const child_result result = lab.run({L"-d"});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.output, many_devices_info());
  EXPECT_EQ(result.exit_code, exit_ok);
  EXPECT_EQ(lab.ledger_problems(), "");
  const child_result last = lab.run({L"$\"Input 64", L"#0=100-"});
  EXPECT_EQ(last.output, device_line("Input 64 (Lab)") + status("Jack 64", 100, true));
  EXPECT_EQ(lab.ledger_problems(2), "");
}

// A process started with no standard output writes nowhere, and that is no failed write, also
// for pages beyond the C runtime's buffer of 4096 bytes that go out in more than one write.
TEST(lab_pages, a_big_page_without_standard_output_is_no_failure) {
  const lab_session lab(L"many_devices.json", L"many_no_output");
  for (const wchar_t* option : {L"-d", L"-m", L"-j"}) {
    const std::string shown(option, option + wcslen(option));
    const child_result piped = lab.run({option});
    ASSERT_EQ(piped.exit_code, exit_ok) << shown;
    ASSERT_GT(piped.output.size(), 4096u) << shown;
    lab.clear_ledger();
    lab.set_environment();
    EXPECT_EQ(exit_code_without_handles(quarn_exe(), {option}), exit_ok) << shown;
    EXPECT_EQ(lab.ledger_problems(), "") << shown;
  }
}

TEST(lab_pages, the_readme_example_behaves_as_its_text_says) {
  const std::wstring example = environment_path(L"QUARN_LAB_WORK") + L"\\readme_example.json";
  const lab_session lab(example, L"readme");
  const child_result pages = lab.run({L"-d"});
  EXPECT_EQ(pages.output,
            crlf_lines({"========================================", "Desk Speakers (Lab)",
                        "    [M] Desk Speakers (Lab) (ch=1)", "    [0] Jack (ch=2)", ""}));
  const child_result set = lab.run({L"#0=50"});
  EXPECT_EQ(set.output, device_line("Desk Speakers (Lab)") + status("Jack", 50, true));
  const child_result master = lab.run({L"m?"});
  EXPECT_EQ(master.output, device_line("Desk Speakers (Lab)") + status("Desk Speakers (Lab)", 25));
  EXPECT_EQ(lab.ledger_problems(3), "");
}

TEST(lab_balance, lowers_one_of_two_channels_and_keeps_the_louder_one_as_the_volume) {
  lab_session lab(L"desktop.json", L"balance");
  const char* master_volume = "codec-speakers/2";
  // The volume law maps 80 % of the range -96..0 dB to 20 log10(0.8); a driver may store the
  // level at the nearest step of 0.75 dB.
  const double eighty = 20.0 * std::log10(0.8);
  const struct {
    const wchar_t* argument;
    int volume;
    double left, right;
  } cases[] = {
      {L"b100#0=100", 100, -96.0, 0.0},
      {L"b-100#0=100", 100, 0.0, -96.0},
      {L"b20#0=100", 100, eighty, 0.0},
      {L"b-20#0=100", 100, 0.0, eighty},
      {L"b0#0=100", 100, 0.0, 0.0},
      // Beyond 32 bits a balance is still beyond 100 and goes no further.
      {L"b4294967246#0=100", 100, -96.0, 0.0},
      {L"b-4294967346#0=100", 100, 0.0, -96.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.argument, c.argument + wcslen(c.argument)));
    const child_result result = lab.run({c.argument});
    EXPECT_EQ(result.output, device_line(speakers) + status("Speakers", c.volume));
    const std::vector<double> levels = lab.part_levels(master_volume);
    ASSERT_EQ(levels.size(), 2u) << lab.state();
    EXPECT_NEAR(levels[0], c.left, 0.75);
    EXPECT_NEAR(levels[1], c.right, 0.75);
  }
  // The balance lasts for the arguments after it, and a master control of the endpoint ignores
  // it.
  const child_result kept = lab.run({L"b100", L"#0=100", L"m50"});
  EXPECT_EQ(kept.output, device_line(speakers) + status("Speakers", 100) + status(speakers, 50));
  EXPECT_NEAR(lab.part_levels(master_volume)[0], -96.0, 0.75);
  EXPECT_EQ(lab.ledger_problems(std::size(cases) + 1), "");
}

TEST(lab_state, fifty_parallel_mute_toggles_leave_the_parity_of_their_count) {
  lab_session lab(L"desktop.json", L"parity");
  const std::vector<std::vector<std::wstring>> runs(50, std::vector<std::wstring>{L"m!"});
  const std::vector<child_result> results = lab.run_parallel(runs);
  int muted = 0;
  int unmuted = 0;
  for (const child_result& result : results) {
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, exit_ok) << result.output;
    if (result.output == device_line(speakers) + status(speakers, 80, true))
      ++muted;
    else if (result.output == device_line(speakers) + status(speakers, 80))
      ++unmuted;
  }
  // Every toggle saw the state that the one before it left.
  EXPECT_EQ(muted, 25);
  EXPECT_EQ(unmuted, 25);
  EXPECT_EQ(lab.run({L"m?"}).output, device_line(speakers) + status(speakers, 80));
  EXPECT_EQ(lab.ledger_problems(51), "");
  const nlohmann::json state = nlohmann::json::parse(lab.state());
  EXPECT_EQ(state["changes"], 50);
}

// From any call on, every call of the platform fails: quarn ends with 0 or 40006, never
// crashes or hangs, and releases everything it obtained, on every path.
TEST(lab_faults, the_platform_failing_from_any_call_on_never_breaks_quarn) {
  lab_session lab(L"usb_headset.json", L"sweep");
  const struct {
    std::vector<std::wstring> arguments;
    std::size_t stride;
  } commands[] = {{{L"#0=30-"}, 1}, {{L"$Headset M", L"m!"}, 1}, {{L"-m"}, 3}, {{L"-d"}, 5}};
  for (const auto& command : commands) {
    SCOPED_TRACE(std::string(command.arguments[0].begin(), command.arguments[0].end()));
    lab.set_faults("");
    lab.clear_ledger();
    ASSERT_EQ(lab.run(command.arguments).exit_code, exit_ok);
    const std::size_t calls = lab.ledger_calls();
    ASSERT_GT(calls, 10u);
    for (std::size_t after = 0; after < calls; after += command.stride) {
      SCOPED_TRACE("failing from call " + std::to_string(after));
      lab.set_faults(R"js([{"object": "*", "method": "*", "after": )js" + std::to_string(after) +
                     "}]");
      lab.clear_ledger();
      const child_result result = lab.run(command.arguments);
      ASSERT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
      ASSERT_FALSE(result.timed_out);
      EXPECT_TRUE(result.exit_code == exit_ok || result.exit_code == exit_device_control_failed)
          << result.exit_code << "\n"
          << result.output;
      ASSERT_EQ(lab.ledger_problems(), "");
    }
  }
}

TEST(lab_ledger, a_deliberately_kept_reference_shows_up) {
  const lab_session lab(L"desktop.json", L"leak");
  const std::wstring leak_exe = environment_path(L"QUARN_LAB_LEAK_EXE");
  ASSERT_FALSE(leak_exe.empty()) << "QUARN_LAB_LEAK_EXE must name lab_leak.exe";
  const child_result leaked = lab.run_program(leak_exe, {});
  ASSERT_TRUE(leaked.started);
  EXPECT_EQ(leaked.exit_code, 0u);
  const std::string ledger = lab.ledger();
  EXPECT_NE(ledger.find("outstanding references: 1\n"), std::string::npos) << ledger;
  EXPECT_NE(ledger.find("\"Speakers (Lab)\": 1\n"), std::string::npos) << ledger;
  EXPECT_NE(lab.ledger_problems(), "");
}

} // namespace
