// quarn -j against every setup of the lab: the document must say what -d and -m say of the same
// machine (devices, masters, numbered controls, the topology tree), what the commands read of
// their levels and mutes, and what the setup file says of ids and default roles; and it must
// follow a change that a command made.
#include "tests/lab/e2e/lab_run.h"
#include "tests/lab/lab_roles.h"
#include "tests/support/map_lines.h"
#include "tests/support/test_text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using lab::role_names;
using nlohmann::ordered_json;

const char* const frame_line = "========================================\r\n";

// A name of the document as a page shows it.
std::string shown(const ordered_json& name) {
  return printed_name(from_utf8(name.get<std::string>()));
}

// One frame of a device page: the device's name and the lines of its body.
struct frame {
  std::string name;
  std::vector<std::string> body;
};

// The frames of a -d or -m page; false when the page is not made of frames.
bool frames_of(const std::string& page, std::vector<frame>& frames) {
  for (size_t at = 0; at < page.size();) {
    if (page.compare(at, std::strlen(frame_line), frame_line) != 0)
      return false;
    at += std::strlen(frame_line);
    frame f;
    for (bool first = true;; first = false) {
      const size_t end = page.find("\r\n", at);
      if (end == std::string::npos)
        return false;
      const std::string line = page.substr(at, end - at);
      at = end + 2;
      if (first) {
        f.name = line;
      } else if (line.empty()) {
        break;
      } else {
        f.body.push_back(line);
      }
    }
    frames.push_back(f);
  }
  return true;
}

// "    [label] name (ch=N)" of the device information body.
struct info_line {
  std::string label;
  std::string name;
  unsigned channels = 0;
};

bool parse_info_line(const std::string& line, info_line& out) {
  const size_t close = line.find("] ");
  const size_t channels = line.rfind(" (ch=");
  if (line.compare(0, 5, "    [") != 0 || close == std::string::npos ||
      channels == std::string::npos || channels < close || line.back() != ')')
    return false;
  out.label = line.substr(5, close - 5);
  out.name = line.substr(close + 2, channels - close - 2);
  out.channels = static_cast<unsigned>(std::stoul(line.substr(channels + 5)));
  return true;
}

std::string status(const std::string& name, int volume, bool muted) {
  char number[16];
  std::snprintf(number, sizeof number, "% 3d", volume);
  return "Control: " + name + " : Volume = " + number + (muted ? " [Mute]" : "") + "\r\n";
}

ordered_json report_of(const lab_session& lab) {
  lab.clear_ledger();
  const child_result result = lab.run({L"-j"});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(lab.ledger_problems(1), "");
  for (size_t at = result.output.find('\n'); at != std::string::npos;
       at = result.output.find('\n', at + 1))
    EXPECT_TRUE(at > 0 && result.output[at - 1] == '\r') << "at byte " << at;
  // Kept beside the state for the runner, which holds every report against the profile's schema.
  EXPECT_TRUE(write_file_bytes(lab.state_path() + L".report.json", result.output));
  try {
    return ordered_json::parse(result.output);
  } catch (const nlohmann::json::exception& e) {
    ADD_FAILURE() << "not JSON: " << e.what() << "\n" << result.output;
    return ordered_json();
  }
}

// The ids and default roles that a setup file gives its active devices, in order.
struct set_up_device {
  std::string id;
  std::vector<std::string> roles;
};

std::vector<set_up_device> devices_of_setup(const std::wstring& file) {
  const ordered_json setup =
      ordered_json::parse(read_file_bytes(environment_path(L"QUARN_LAB_SETUPS") + L"\\" + file));
  // The last device that claims a role of its flow holds it.
  std::string holder[2][3];
  std::vector<std::string> ids;
  std::vector<bool> active;
  std::vector<int> flows;
  const ordered_json devices = setup.value("devices", ordered_json::array());
  for (size_t i = 0; i < devices.size(); ++i) {
    const ordered_json& device = devices[i];
    const int flow = device["flow"] == "capture" ? 1 : 0;
    char serial[64];
    std::snprintf(serial, sizeof serial, "{0.0.%d.00000000}.{00000000-0000-0000-0000-%012zu}", flow,
                  i + 1);
    const std::string id = device.value("id", std::string(serial));
    ids.push_back(id);
    flows.push_back(flow);
    active.push_back(device.value("state", std::string("active")) == "active");
    if (!device.contains("default"))
      continue;
    for (int role = 0; role < 3; ++role) {
      const ordered_json& claimed = device["default"];
      const bool claims = claimed.is_boolean() ? claimed.get<bool>()
                                               : std::find(claimed.begin(), claimed.end(),
                                                           role_names[role]) != claimed.end();
      if (claims)
        holder[flow][role] = id;
    }
  }
  std::vector<set_up_device> found;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!active[i])
      continue;
    set_up_device d{ids[i], {}};
    for (int role = 0; role < 3; ++role)
      if (holder[flows[i]][role] == ids[i])
        d.roles.push_back(role_names[role]);
    found.push_back(d);
  }
  return found;
}

// The device pages of one lab: -d, -m and -a.
struct device_pages {
  std::vector<frame> info;
  std::vector<frame> map;
  std::vector<frame> sessions;
};

void read_pages(const lab_session& lab, device_pages& pages) {
  ASSERT_TRUE(frames_of(lab.run({L"-d"}).output, pages.info));
  ASSERT_TRUE(frames_of(lab.run({L"-m"}).output, pages.map));
  // -a: a frame for each device that lists its sessions, a line per live session.
  // Where no device lists them, -a fails and the report has none either.
  const child_result session_page = lab.run({L"-a"});
  if (session_page.exit_code == 0)
    ASSERT_TRUE(frames_of(session_page.output, pages.sessions));
  else
    EXPECT_EQ(session_page.output, "Device control failed.");
}

// The device's sessions of the report, as lines of its frame on the sessions page.
void expect_sessions_agree(const ordered_json& device, const std::string& name,
                           const std::vector<frame>& sessions) {
  const auto listed = std::find_if(sessions.begin(), sessions.end(),
                                   [&](const frame& f) { return f.name == name; });
  if (device["sessions"].is_null()) {
    EXPECT_EQ(listed, sessions.end());
  } else if (listed == sessions.end()) {
    ADD_FAILURE() << "sessions in the report, none on the sessions page";
  } else {
    std::vector<std::string> lines;
    for (const ordered_json& session : device["sessions"]) {
      char number[16];
      std::snprintf(number, sizeof number, "% 3d", session["volume"].get<int>());
      lines.push_back("    [" + std::to_string(session["pid"].get<unsigned>()) + "] " +
                      shown(session["name"]) + " : Volume = " + number +
                      (session["mute"].get<bool>() ? " [Mute]" : ""));
    }
    EXPECT_EQ(lines, listed->body);
  }
}

// Commands that read every control of a device, and what they must print.
struct device_reads {
  std::vector<std::wstring> arguments;
  std::string output;
};

// -d: the master line, then one line per numbered control, in number order. Gives the commands
// that read each of them again.
void expect_info_agrees(const ordered_json& device, const std::string& name, const frame& info,
                        device_reads& reads) {
  size_t line = 0;
  info_line parsed;
  std::vector<std::wstring> read = {L"$\"" + from_code_page(CP_UTF8, device["id"]) + L"\""};
  std::string expected = "Device: " + name + "\r\n";
  if (device["master"].is_null()) {
    EXPECT_TRUE(info.body.empty() || info.body[0].compare(0, 8, "    [M] ") != 0);
  } else {
    ASSERT_LT(line, info.body.size());
    ASSERT_TRUE(parse_info_line(info.body[line++], parsed));
    EXPECT_EQ(parsed.label, "M");
    EXPECT_EQ(parsed.name, name);
    EXPECT_EQ(device["master"]["channels"], parsed.channels);
    read.push_back(L"m+0");
    expected += status(name, device["master"]["volume"], device["master"]["mute"] == true);
  }
  for (const ordered_json& control : device["controls"]) {
    ASSERT_LT(line, info.body.size());
    ASSERT_TRUE(parse_info_line(info.body[line++], parsed));
    EXPECT_EQ(parsed.label, std::to_string(control["number"].get<unsigned>()));
    EXPECT_EQ(parsed.name, shown(control["name"]));
    EXPECT_EQ(control["channels"], parsed.channels);
    read.push_back(L"#" + std::to_wstring(control["number"].get<unsigned>()) + L"=+0");
    expected += status(shown(control["name"]), control["volume"], control["mute"] == true);
  }
  EXPECT_EQ(line, info.body.size());
  reads = {read, expected};
}

// -m: the header, then the parts of the report's tree in walk order, each one deeper than the
// part it was reached from.
void expect_map_agrees(const ordered_json& device, const frame& map) {
  std::vector<map_line> parts;
  for (size_t i = 1; i < map.body.size(); ++i) {
    map_line part;
    ASSERT_TRUE(parse_map_line(from_code_page(CP_ACP, map.body[i]), part)) << map.body[i];
    parts.push_back(part);
  }
  size_t next = 0;
  std::vector<const ordered_json*> pending;
  const ordered_json& topology = device["topology"];
  for (auto it = topology.rbegin(); it != topology.rend(); ++it)
    pending.push_back(&*it);
  std::vector<uint32_t> pending_depth(pending.size(), 0);
  while (!pending.empty()) {
    const ordered_json& part = *pending.back();
    const uint32_t depth = pending_depth.back();
    pending.pop_back();
    pending_depth.pop_back();
    ASSERT_LT(next, parts.size());
    const map_line& line_shown = parts[next++];
    const std::wstring part_name = from_code_page(CP_UTF8, part["name"]);
    EXPECT_EQ(line_shown.depth, depth);
    EXPECT_EQ(line_shown.name, part_name.empty() ? L"UNKNOWN" : part_name);
    EXPECT_EQ(line_shown.local_id, part["id"].get<uint32_t>());
    const bool connector = part["kind"] == "connector";
    EXPECT_EQ(connector, line_shown.kind != L"Subunit");
    EXPECT_EQ(from_code_page(CP_UTF8, part["type"]),
              connector ? line_shown.kind : line_shown.node_type);
    std::vector<std::wstring> interfaces;
    for (const ordered_json& name_of_interface : part["interfaces"])
      interfaces.push_back(from_code_page(CP_UTF8, name_of_interface));
    EXPECT_EQ(interfaces, line_shown.interfaces);
    const ordered_json& below = part["parts"];
    for (auto it = below.rbegin(); it != below.rend(); ++it) {
      pending.push_back(&*it);
      pending_depth.push_back(depth + 1);
    }
  }
  EXPECT_EQ(next, parts.size());
}

// Each device's reads, sixteen runs at a time: the lab's lock lets one run at a time read and
// write anyway.
void expect_reads_agree(const lab_session& reader, const std::vector<device_reads>& reads) {
  for (size_t first = 0; first < reads.size(); first += 16) {
    const size_t count = std::min<size_t>(16, reads.size() - first);
    std::vector<std::vector<std::wstring>> batch;
    for (size_t i = first; i < first + count; ++i)
      batch.push_back(reads[i].arguments);
    const std::vector<child_result> results = reader.run_parallel(batch);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(results[i].output, reads[first + i].output);
      EXPECT_EQ(results[i].exit_code, 0u);
    }
  }
}

void expect_report_agrees(const std::wstring& setup) {
  const lab_session lab(setup, L"report-" + setup.substr(0, setup.find(L'.')));
  const ordered_json document = report_of(lab);
  ASSERT_TRUE(document.contains("devices"));
  const ordered_json& devices = document["devices"];

  device_pages pages;
  ASSERT_NO_FATAL_FAILURE(read_pages(lab, pages));
  ASSERT_EQ(devices.size(), pages.info.size());
  ASSERT_EQ(devices.size(), pages.map.size());

  const std::vector<set_up_device> set_up = devices_of_setup(setup);
  ASSERT_EQ(devices.size(), set_up.size());

  // The commands read every level and mute in a lab of their own, so that nothing this test
  // sets can reach the pages above.
  const lab_session reader(setup, L"report-reader-" + setup.substr(0, setup.find(L'.')));
  std::vector<device_reads> reads;

  for (size_t d = 0; d < devices.size(); ++d) {
    const ordered_json& device = devices[d];
    const std::string name = shown(device["name"]);
    SCOPED_TRACE(name);
    EXPECT_EQ(name, pages.info[d].name);
    EXPECT_EQ(name, pages.map[d].name);
    EXPECT_EQ(device["id"], set_up[d].id);
    EXPECT_EQ(device["default"], ordered_json(set_up[d].roles));
    expect_sessions_agree(device, name, pages.sessions);
    device_reads read;
    ASSERT_NO_FATAL_FAILURE(expect_info_agrees(device, name, pages.info[d], read));
    reads.push_back(read);
    ASSERT_NO_FATAL_FAILURE(expect_map_agrees(device, pages.map[d]));
  }

  expect_reads_agree(reader, reads);
}

TEST(lab_report, agrees_with_the_pages_the_commands_and_the_setup_for_every_setup) {
  const std::vector<std::wstring> setups = setup_files();
  // desktop, usb_headset, bluetooth_headset, no_active_device and many_devices at least.
  ASSERT_GE(setups.size(), 5u);
  // Setups with sessions name their programs; process 0 stands in for each of them.
  SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", L"player=0;paint=0;chat=0");
  for (const std::wstring& setup : setups) {
    SCOPED_TRACE(std::string(setup.begin(), setup.end()));
    expect_report_agrees(setup);
  }
  SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", nullptr);
}

TEST(lab_report_after_a_command, shows_what_the_command_set) {
  const lab_session lab(L"desktop.json", L"report-after-command");
  const child_result set = lab.run({L"#1=30-"});
  // The level lands on the part's nearest step, within a percent or two of 30.
  const size_t at = set.output.find("Volume = ");
  ASSERT_NE(at, std::string::npos) << set.output;
  const int volume = std::stoi(set.output.substr(at + 9));
  EXPECT_LE(std::abs(volume - 30), 2) << set.output;
  EXPECT_EQ(set.output, "Device: Speakers (Lab)\r\n" + status("", volume, true));
  const ordered_json document = report_of(lab);
  const ordered_json* speakers = nullptr;
  for (const ordered_json& device : document["devices"])
    if (device["flow"] == "playback" && device["default"].size() > 0 &&
        device["default"][0] == "console")
      speakers = &device;
  ASSERT_NE(speakers, nullptr);
  EXPECT_EQ((*speakers)["name"], "Speakers (Lab)");
  ASSERT_GE((*speakers)["controls"].size(), 2u);
  const ordered_json& control = (*speakers)["controls"][1];
  EXPECT_EQ(control["number"], 1);
  EXPECT_EQ(control["volume"], volume);
  EXPECT_EQ(control["mute"], true);
  // The others keep the setup's state.
  EXPECT_EQ((*speakers)["controls"][0]["mute"], false);
}

} // namespace
