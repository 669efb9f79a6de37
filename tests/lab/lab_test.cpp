// The lab in process: setups load as tests/lab/README.md documents them or are refused with a
// message that names the entry; state lasts from one lab to the next; faults hit as asked.
#include "lab.h"
#include "lab_policy.h"

#include "mixer/zo_com.h"
#include "tests/support/file_bytes.h"
#include "tests/support/heard_changes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace {

using nlohmann::json;

std::wstring source_dir() {
  wchar_t path[MAX_PATH] = {};
  GetEnvironmentVariableW(L"QUARN_LAB_SOURCE", path, MAX_PATH);
  return lab::windows_path(path);
}

std::wstring scratch_dir() {
  wchar_t path[MAX_PATH] = {};
  GetEnvironmentVariableW(L"QUARN_LAB_SCRATCH", path, MAX_PATH);
  const std::wstring dir = lab::windows_path(path);
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

// A setup of the test's own in the scratch folder, with a fresh state file.
lab::lab_paths paths_for(const std::string& name, const std::string& setup) {
  lab::lab_paths paths;
  paths.setup = scratch_dir() + L"\\" + from_utf8(name) + L".json";
  paths.state = scratch_dir() + L"\\" + from_utf8(name) + L".state.json";
  paths.ledger = paths.state + L".ledger";
  write_file_bytes(paths.setup, setup);
  DeleteFileW(paths.state.c_str());
  DeleteFileW(paths.ledger.c_str());
  return paths;
}

std::string load_error(const std::string& setup) {
  try {
    lab::lab made(paths_for("refused", setup));
    made.finish();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(loaded)";
}

// The example of the README, as a reader would copy it.
std::string readme_example() {
  const std::string readme = read_file_bytes(source_dir() + L"\\README.md");
  const std::string open = "```json\n";
  const std::size_t start = readme.find(open);
  const std::size_t end = readme.find("```", start + open.size());
  if (start == std::string::npos || end == std::string::npos)
    return std::string();
  return readme.substr(start + open.size(), end - start - open.size());
}

TEST(lab_setup, every_shipped_setup_and_the_readme_example_load) {
  for (const wchar_t* name : {L"desktop", L"usb_headset", L"usb_feature_unit", L"bluetooth_headset",
                              L"no_active_device", L"many_devices", L"hold"}) {
    lab::lab_paths paths;
    paths.setup = source_dir() + L"\\setups\\" + name + L".json";
    paths.state = scratch_dir() + L"\\shipped.state.json";
    DeleteFileW(paths.state.c_str());
    try {
      lab::lab made(paths);
      EXPECT_FALSE(made.audio.devices().empty()) << utf8(name);
      made.finish();
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  }
  const std::string example = readme_example();
  ASSERT_FALSE(example.empty()) << "no ```json block in tests/lab/README.md";
  lab::lab made(paths_for("readme", example));
  ASSERT_EQ(made.audio.devices().size(), 1u);
  fakes::fake_device& speakers = *made.audio.devices()[0];
  EXPECT_EQ(made.audio.default_device(eRender, eMultimedia), &speakers);
  ASSERT_NE(speakers.topology, nullptr);
  const fakes::fake_part* volume = made.part_named("desk-codec/Volume");
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->step_db, 1.5f);
  EXPECT_EQ(volume->levels, (std::vector<float>{-96.0f, -96.0f}));
  EXPECT_EQ(made.part_named("desk/Endpoint")->connected_to, made.part_named("desk-codec/Jack"));
  made.finish();
}

TEST(lab_setup, a_part_of_several_kinds_answers_for_each_of_its_controls) {
  lab::lab made(paths_for("feature_unit", R"js({"topologies": [{"name": "t", "parts": [
      {"name": "Feature Unit", "id": 1, "kind": ["volume", "mute"], "range": [-48, 0, 1.5],
       "level": -12, "mute": true, "interfaces": ["IAudioAutoGainControl"]},
      {"name": "Muting Selector", "id": 2, "kind": ["selector", "mute"]},
      {"name": "Volume", "id": 3, "kind": "volume"}]}]})js"));
  fakes::fake_part& unit = *made.part_named("t/Feature Unit");
  // The first kind gives the subtype: KSNODETYPE_VOLUME, then KSNODETYPE_MUX.
  wchar_t subtype[40] = {};
  StringFromGUID2(unit.subtype, subtype, 40);
  EXPECT_STREQ(subtype, L"{3A5ACC00-C557-11D0-8A2B-00A0C9255AC1}");
  StringFromGUID2(made.part_named("t/Muting Selector")->subtype, subtype, 40);
  EXPECT_STREQ(subtype, L"{2CEAF780-C556-11D0-8A2B-00A0C9255AC1}");
  EXPECT_EQ(unit.levels, (std::vector<float>{-12.0f, -12.0f}));
  EXPECT_EQ(unit.step_db, 1.5f);
  EXPECT_EQ(unit.mute, TRUE);
  const struct {
    const char* part;
    IID iid;
    bool answers;
  } cases[] = {
      {"t/Feature Unit", __uuidof(IAudioVolumeLevel), true},
      {"t/Feature Unit", __uuidof(IAudioMute), true},
      {"t/Feature Unit", __uuidof(IAudioAutoGainControl), true},
      {"t/Feature Unit", __uuidof(IAudioInputSelector), false},
      {"t/Muting Selector", __uuidof(IAudioInputSelector), true},
      {"t/Muting Selector", __uuidof(IAudioMute), true},
      {"t/Muting Selector", __uuidof(IAudioVolumeLevel), false},
      {"t/Volume", __uuidof(IAudioVolumeLevel), true},
      {"t/Volume", __uuidof(IAudioMute), false},
  };
  for (const auto& c : cases) {
    zolib::zo_com_ptr<IUnknown> control;
    const HRESULT activated =
        made.part_named(c.part)->Activate(CLSCTX_ALL, c.iid, control.put_void());
    EXPECT_EQ(activated == S_OK, c.answers) << c.part;
    EXPECT_EQ(static_cast<bool>(control), c.answers) << c.part;
  }
  zolib::zo_com_ptr<IAudioMute> mute;
  ASSERT_EQ(unit.Activate(CLSCTX_ALL, __uuidof(IAudioMute), mute.put_void()), S_OK);
  BOOL muted = FALSE;
  EXPECT_EQ(mute->GetMute(&muted), S_OK);
  EXPECT_EQ(muted, TRUE);
  mute.reset();
  EXPECT_EQ(made.audio.world.outstanding(), 0) << made.audio.world.ledger();
  made.finish();
}

TEST(lab_setup, a_wrong_entry_is_refused_with_where_and_what) {
  const std::string endpoint =
      R"js({"name": "t", "parts": [{"name": "Endpoint", "id": 1, "kind": "connector",
          "type": "software_fixed", "flow": "in"}]})js";
  const struct {
    const char* setup;
    const char* message;
  } cases[] = {
      {R"js({"device": []})js", "setup: unknown section \"device\""},
      {R"js({"devices": [{"name": "A", "flow": "render", "levle": 1}]})js",
       "devices[0]: unknown key \"levle\""},
      {R"js({"devices": [{"flow": "render"}]})js", "devices[0]: \"name\" is missing"},
      {R"js({"devices": [{"name": "A", "flow": "sideways"}]})js",
       "device \"A\".flow: \"sideways\" is none of \"render\", \"capture\""},
      {R"js({"devices": [{"name": "A", "flow": "render", "level": 1.5}]})js",
       "device \"A\".level: a scalar from 0 to 1 is expected"},
      {R"js({"devices": [{"name": "A", "flow": "render", "topology": "none"}]})js",
       "device \"A\".topology: no topology \"none\""},
      {R"js({"devices": [{"name": "A", "flow": "render", "id": "x"},
                       {"name": "B", "flow": "render", "id": "x"}]})js",
       "device \"B\".id: a second device with id \"x\""},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": "knob"}]}]})js",
       "topology \"t\".parts[0].kind: \"knob\" is none of"},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": "volume", "mute": true}]}]})js",
       "topology \"t\".parts[0].mute: only a mute part has it"},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": "mute"},
                                                 {"id": 1, "kind": "sum"}]}]})js",
       "topology \"t\".parts[1].id: a second part with local id 1"},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": "sum", "subtype": "x"}]}]})js",
       "topology \"t\".parts[0].subtype: unknown subtype \"x\""},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": "volume",
                                                   "range": [0, -10, 1]}]}]})js",
       "topology \"t\".parts[0].range: min must lie below max"},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": "volume",
                                                   "ranges": [[-96, 0, 0.75]]}]}]})js",
       "topology \"t\".parts[0].ranges: one range for each of the 2 channels"},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": "volume", "levels": [0],
                                                   "ranges": [[-30, 6, 0]]}]}]})js",
       "topology \"t\".parts[0].ranges[0]: min must lie below max, and the step above 0"},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": "volume",
           "range": [-96, 0, 1], "ranges": [[-96, 0, 1], [-96, 0, 1]]}]}]})js",
       "topology \"t\".parts[0].ranges: give either \"range\" or \"ranges\""},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": "sum",
                                                   "ranges": []}]}]})js",
       "topology \"t\".parts[0].ranges: only a volume part has it"},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": "0x1z", "kind": "sum"}]}]})js",
       "topology \"t\".parts[0].id: a local id"},
      {R"js({"topologies": [{"name": "t", "parts": [{"name": "S", "id": 1, "kind": "sum"}],
                           "links": [["S", "T"]]}]})js",
       "topology \"t\".links[0]: no part \"T\" in this topology"},
      {R"js({"topologies": [{"name": "t", "parts": [{"name": "C", "id": 1, "kind": "connector",
           "type": "software_io", "flow": "in", "connection": "t/S"},
           {"name": "S", "id": 2, "kind": "sum"}]}]})js",
       "topology \"t\".parts[0].connection: \"t/S\" is no connector"},
      {R"js({"topologies": [{"name": "t", "parts": [{"name": "M", "id": 1, "kind": "selector",
           "selection": "X"}]}]})js",
       "part \"t/1\".selection: \"X\" is not an input of the selector"},
      {R"js({"faults": [{"object": "nothing", "method": "*"}]})js",
       "faults[0].object: no object \"nothing\""},
      {R"js({"faults": [{"object": "*", "method": "*", "after": -1}]})js",
       "faults[0].after: a count of calls"},
      {"{\"devices\": [", "is no valid JSON"},
      // Several kinds: the control kinds alone, each once.
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": []}]}]})js",
       "topology \"t\".parts[0].kind: one kind or more is expected"},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": ["volume", "sum"]}]}]})js",
       "topology \"t\".parts[0].kind: a part of several kinds takes only \"volume\", \"mute\" and "
       "\"selector\""},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": ["connector", "mute"],
           "type": "software_io", "flow": "in"}]}]})js",
       "topology \"t\".parts[0].kind: a part of several kinds takes only"},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": ["mute", "volume", "mute"]}]}]})js",
       "topology \"t\".parts[0].kind: \"mute\" is given twice"},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": ["volume", "knob"]}]}]})js",
       "topology \"t\".parts[0].kind: \"knob\" is none of"},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": ["volume"],
                                                   "selection": 1}]}]})js",
       "topology \"t\".parts[0].selection: only a selector has it"},
      // An interface that the lab implements, named by its published IID, would be a stub
      // without its methods.
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": "volume",
           "interfaces": ["{DF45AEEA-B74A-4B6B-AFAD-2366B6AA012E}"]}]}]})js",
       "topology \"t\".parts[0].interfaces: \"{DF45AEEA-B74A-4B6B-AFAD-2366B6AA012E}\" is "
       "IAudioMute, which the lab implements: the kind \"mute\" gives it"},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": "mute",
           "interfaces": ["{7fb7b48f-531d-44a2-bcb3-5ad5a134b3dc}"]}]}]})js",
       "is IAudioVolumeLevel, which the lab implements: the kind \"volume\" gives it"},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": "volume",
           "interfaces": ["{C2F8E001-F205-4BC9-99BC-C13B1E048CCB}"]}]}]})js",
       "is IPerChannelDbLevel, which the lab implements"},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": "sum",
           "interfaces": ["{4F03DC02-5E6E-4653-8F72-A030C123D598}"]}]}]})js",
       "is IAudioInputSelector, which the lab implements"},
      {R"js({"topologies": [{"name": "t", "parts": [{"id": 1, "kind": "sum",
           "interfaces": ["{AE2DE0E4-5BCA-4F2D-AA46-5D13F8FDB3A9}"]}]}]})js",
       "is IPart, which the lab implements"},
      {R"js({"devices": [{"name": "A", "flow": "render", "endpoint_volume": false,
           "interfaces": ["{5CDF2C82-841E-4546-9722-0CF74078229A}"]}]})js",
       "device \"A\".interfaces: \"{5CDF2C82-841E-4546-9722-0CF74078229A}\" is "
       "IAudioEndpointVolume, which the lab implements: \"endpoint_volume\" gives it"},
      {R"js({"devices": [{"name": "A", "flow": "render",
           "interfaces": ["{2A07407E-6497-4A18-9787-32F79BD0D98F}"]}]})js",
       "is IDeviceTopology, which the lab implements: \"topology\" gives it"},
      {R"js({"devices": [{"name": "A", "flow": "render",
           "interfaces": ["{77AA99A0-1BD6-484F-8BC7-2C654C9A9B6F}"]}]})js",
       "is IAudioSessionManager2, which the lab implements: the \"sessions\" section gives it"},
      {R"js({"devices": [{"name": "A", "flow": "render",
           "interfaces": ["{BFA971F1-4D5E-40BB-935E-967039BFBEE4}"]}]})js",
       "is IAudioSessionManager, which the lab implements"},
      // Programs that set a level at a pace.
      {R"js({"programs": {}})js", "programs: a list is expected"},
      {R"js({"devices": [{"name": "A", "flow": "capture"}], "programs": [{"name": "p",
           "device": "A", "level": 0.2, "every_ms": 100, "pace": 1}]})js",
       "programs[0]: unknown key \"pace\""},
      {R"js({"devices": [{"name": "A", "flow": "capture"}], "programs": [{"name": "p",
           "device": "B", "level": 0.2, "every_ms": 100}]})js",
       "program \"p\".device: no device \"B\""},
      {R"js({"devices": [{"name": "A", "flow": "capture"}], "programs": [{"name": "p",
           "device": "A", "every_ms": 100}]})js",
       "program \"p\": \"level\" is missing"},
      {R"js({"devices": [{"name": "A", "flow": "capture"}], "programs": [{"name": "p",
           "device": "A", "level": 1.5, "every_ms": 100}]})js",
       "program \"p\".level: a scalar from 0 to 1 is expected"},
      {R"js({"devices": [{"name": "A", "flow": "capture"}], "programs": [{"name": "p",
           "device": "A", "level": 0.2, "every_ms": 0}]})js",
       "program \"p\".every_ms: a whole number of milliseconds from 1 to 3600000 is expected"},
      {R"js({"devices": [{"name": "A", "flow": "capture"}], "programs": [{"name": "p",
           "device": "A", "level": 0.2, "every_ms": 2.5}]})js",
       "program \"p\".every_ms: a whole number of milliseconds"},
      {R"js({"devices": [{"name": "A", "flow": "capture"}], "programs": [
           {"name": "p", "device": "A", "level": 0.2, "every_ms": 100},
           {"name": "p", "device": "A", "level": 0.5, "every_ms": 100}]})js",
       "program \"p\": every program needs a name of its own"},
      {R"js({"devices": [{"name": "A", "flow": "capture"}], "programs": [{"device": "A"}]})js",
       "programs[0]: \"name\" is missing"},
  };
  for (const auto& c : cases) {
    const std::string error = load_error(c.setup);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.setup << "\n gave: " << error;
  }
  // A well-formed topology still loads: the cases above fail for their own entry only.
  EXPECT_EQ(load_error("{\"topologies\": [" + endpoint + "]}"), "(loaded)");
}

const char* two_devices = R"js({
  "devices": [
    {"name": "Out (Lab)", "flow": "render", "default": true, "level": 0.5, "topology": "out"},
    {"name": "In (Lab)", "flow": "capture", "default": ["console"]}
  ],
  "topologies": [{"name": "out", "parts": [
    {"name": "Endpoint", "id": "0x00010000", "kind": "connector", "type": "software_fixed",
     "flow": "in"},
    {"name": "Volume", "id": 1, "kind": "volume", "levels": [-6, -12]},
    {"name": "Mute", "id": 2, "kind": "mute"},
    {"name": "A", "id": 3, "kind": "sum"}, {"name": "B", "id": 4, "kind": "sum"},
    {"name": "Select", "id": 5, "kind": "selector"}],
    "links": [["A", "Select"], ["B", "Select"]]}]
})js";

template <class T> zolib::zo_com_ptr<T> activate(fakes::fake_part& part) {
  zolib::zo_com_ptr<T> control;
  EXPECT_EQ(part.Activate(CLSCTX_ALL, __uuidof(T), control.put_void()), S_OK);
  return control;
}

// A new enumerator of the lab, as a process makes one; empty when the lab refuses.
zolib::zo_com_ptr<IMMDeviceEnumerator> enumerator_of(lab::lab& made) {
  zolib::zo_com_ptr<IMMDeviceEnumerator> enumerator;
  enumerator.attach(made.new_enumerator());
  return enumerator;
}

TEST(lab_state, what_one_process_changed_the_next_one_finds) {
  const lab::lab_paths paths = paths_for("lasting", two_devices);
  {
    lab::lab first(paths);
    // Held to the end, as a process holds its enumerator: one transaction throughout.
    zolib::zo_com_ptr<IMMDeviceEnumerator> held = enumerator_of(first);
    fakes::fake_device& out = *first.device_named("Out (Lab)");
    zolib::zo_com_ptr<IAudioEndpointVolume> master;
    ASSERT_EQ(out.Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, master.put_void()),
              S_OK);
    EXPECT_EQ(master->SetMasterVolumeLevelScalar(0.25f, nullptr), S_OK);
    EXPECT_EQ(master->SetChannelVolumeLevelScalar(1, 0.125f, nullptr), S_OK);
    EXPECT_EQ(master->SetMute(TRUE, nullptr), S_OK);
    master.reset();
    auto level = activate<IAudioVolumeLevel>(*first.part_named("out/Volume"));
    float levels[2] = {-3.0f, -1.5f};
    EXPECT_EQ(level->SetLevelAllChannels(levels, 2, nullptr), S_OK);
    level.reset();
    auto select = activate<IAudioInputSelector>(*first.part_named("out/Select"));
    EXPECT_EQ(select->SetSelection(4, nullptr), S_OK);
    select.reset();
    first.audio.set_default(eCapture, eConsole, nullptr);
    first.changed("defaults", "capture.console");
    // Nothing is written before the process lets go of the lab.
    EXPECT_EQ(read_file_bytes(paths.state), "");
    held.reset();
    first.finish();
    EXPECT_EQ(read_file_bytes(paths.ledger),
              "process " + std::to_string(GetCurrentProcessId()) + " lab_tests.exe\ncalls: " +
                  std::to_string(first.audio.world.call_count()) + "\noutstanding references: 0\n");
  }
  const json state = json::parse(read_file_bytes(paths.state));
  EXPECT_EQ(state["changes"], 6);

  lab::lab second(paths);
  fakes::fake_device& out = *second.device_named("Out (Lab)");
  EXPECT_EQ(out.level, 0.25f);
  EXPECT_EQ(out.channel_level(1), 0.125f);
  EXPECT_EQ(out.mute, TRUE);
  EXPECT_EQ(second.part_named("out/Volume")->levels, (std::vector<float>{-3.0f, -1.5f}));
  EXPECT_EQ(second.part_named("out/Mute")->mute, FALSE);
  EXPECT_EQ(second.part_named("out/Select")->selection, 4u);
  EXPECT_EQ(second.audio.default_device(eCapture, eConsole), nullptr);
  EXPECT_EQ(second.audio.default_device(eRender, eConsole), &out);
  EXPECT_EQ(second.state().change_count(), 6u);

  // Out of its transaction, a process writes each change at once.
  second.state().end_transaction();
  auto mute = activate<IAudioMute>(*second.part_named("out/Mute"));
  EXPECT_EQ(mute->SetMute(TRUE, nullptr), S_OK);
  mute.reset();
  const json now = json::parse(read_file_bytes(paths.state));
  EXPECT_EQ(now["parts"]["out/2"]["mute"], true);
  EXPECT_EQ(now["changes"], 7);
  second.finish();
}

TEST(lab_state, entries_it_does_not_know_leave_the_setup_alone) {
  const lab::lab_paths paths = paths_for("stale", two_devices);
  write_file_bytes(paths.state, R"js({"devices": {"{gone}": {"level": 0.1},
    "{0.0.0.00000000}.{00000000-0000-0000-0000-000000000001}": {"level": 7, "mute": "yes"}},
    "parts": {"out/1": {"levels": [-1]}, "out/9": {"mute": true}},
    "defaults": {"render.console": "In (Lab)"}, "sessions": {}})js");
  lab::lab made(paths);
  EXPECT_EQ(made.device_named("Out (Lab)")->level, 0.5f);
  EXPECT_EQ(made.device_named("Out (Lab)")->mute, FALSE);
  EXPECT_EQ(made.part_named("out/Volume")->levels, (std::vector<float>{-6.0f, -12.0f}));
  EXPECT_EQ(made.audio.default_device(eRender, eConsole), made.device_named("Out (Lab)"));
  made.finish();
}

TEST(lab_state, a_device_state_in_the_file_pulls_a_jack_out_or_plugs_it_in) {
  const lab::lab_paths paths = paths_for("jacks", two_devices);
  const char* const in_id = "{0.0.1.00000000}.{00000000-0000-0000-0000-000000000002}";
  for (const char* state : {"unplugged", "disabled", "not_present", "active", "bent"}) {
    SCOPED_TRACE(state);
    write_file_bytes(paths.state, std::string(R"js({"devices": {")js") + in_id +
                                      R"js(": {"state": ")js" + state + R"js("}}})js");
    lab::lab made(paths);
    fakes::fake_device* in = made.device_named("In (Lab)");
    ASSERT_NE(in, nullptr);
    const DWORD expected = std::string(state) == "unplugged"     ? DEVICE_STATE_UNPLUGGED
                           : std::string(state) == "disabled"    ? DEVICE_STATE_DISABLED
                           : std::string(state) == "not_present" ? DEVICE_STATE_NOTPRESENT
                                                                 : DEVICE_STATE_ACTIVE;
    EXPECT_EQ(in->state, expected); // an unknown state leaves the setup's
    // A change of the device keeps its state in the file.
    in->level = 0.75f;
    made.state().changed("devices", in_id);
    made.finish();
    const json saved = json::parse(read_file_bytes(paths.state))["devices"][in_id];
    if (expected == DEVICE_STATE_ACTIVE)
      EXPECT_FALSE(saved.contains("state")) << saved.dump();
    else
      EXPECT_EQ(saved["state"], state) << saved.dump();
  }
}

TEST(lab_faults, a_named_method_of_a_named_object_fails_after_its_calls) {
  std::string setup = two_devices;
  setup.insert(setup.rfind('}'), R"js(, "faults": [
    {"object": "out/Volume", "method": "IPart::GetName", "after": 2},
    {"object": "out/Mute", "method": "*", "after": 1},
    {"object": "In (Lab)", "method": "IMMDevice::GetId"},
    {"object": "In (Lab)", "method": "IPropertyStore::GetValue"},
    {"object": "enumerator", "method": "IMMDeviceEnumerator::GetDefaultAudioEndpoint"}])js");
  lab::lab made(paths_for("faults", setup));
  fakes::fake_part& volume = *made.part_named("out/Volume");
  for (HRESULT expected : {S_OK, S_OK, E_FAIL, E_FAIL}) {
    zolib::zo_co_task_text name;
    EXPECT_EQ(volume.GetName(name.put()), expected);
  }
  // Every method of the part and of its controls counts against "*".
  fakes::fake_part& mute_part = *made.part_named("out/Mute");
  auto mute = activate<IAudioMute>(mute_part);
  BOOL muted = FALSE;
  EXPECT_EQ(mute->GetMute(&muted), E_FAIL);
  UINT id = 0;
  EXPECT_EQ(mute_part.GetLocalId(&id), E_FAIL);
  mute.reset();

  zolib::zo_co_task_text text;
  EXPECT_EQ(made.device_named("In (Lab)")->GetId(text.put()), E_FAIL);
  // The device's faults reach the property stores opened from it.
  zolib::zo_com_ptr<IPropertyStore> store;
  ASSERT_EQ(made.device_named("In (Lab)")->OpenPropertyStore(STGM_READ, store.put()), S_OK);
  zolib::zo_prop_variant value;
  const PROPERTYKEY friendly_name = {
      {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
  EXPECT_EQ(store->GetValue(friendly_name, value.put()), E_FAIL);
  store.reset();
  EXPECT_EQ(made.device_named("Out (Lab)")->GetId(text.put()), S_OK);

  zolib::zo_com_ptr<IMMDeviceEnumerator> enumerator = enumerator_of(made);
  ASSERT_TRUE(enumerator);
  zolib::zo_com_ptr<IMMDevice> device;
  EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put()), E_FAIL);
  enumerator.reset();
  made.finish();
}

TEST(lab_faults, the_enumerator_can_refuse_to_be_made) {
  std::string setup = two_devices;
  setup.insert(setup.rfind('}'), R"js(, "faults": [{"object": "enumerator",
      "method": "IClassFactory::CreateInstance", "after": 1}])js");
  lab::lab made(paths_for("no_enumerator", setup));
  ASSERT_TRUE(enumerator_of(made));
  EXPECT_FALSE(enumerator_of(made));
  made.finish();
}

// Whether another thread (the lock is a mutex, which a thread may take again) gets the state
// file's lock at once, as another process would.
bool lock_is_free(const lab::lab_paths& paths) {
  bool free = false;
  std::thread other([&] {
    const HANDLE mutex =
        CreateMutexW(nullptr, FALSE, lab::state_object_name(L"state", paths.state).c_str());
    if (!mutex)
      return;
    const DWORD waited = WaitForSingleObject(mutex, 0);
    free = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (free)
      ReleaseMutex(mutex);
    CloseHandle(mutex);
  });
  other.join();
  return free;
}

TEST(lab_state, a_creation_that_fails_keeps_no_lock) {
  const struct {
    const char* what;
    const char* object;
    bool policy;
  } cases[] = {
      {"the enumerator", "enumerator", false},
      {"the policy configuration service", "*", true},
  };
  for (const auto& c : cases) {
    std::string setup = two_devices;
    setup.insert(setup.rfind('}'), std::string(R"js(, "faults": [{"object": ")js") + c.object +
                                       R"js(", "method": "IClassFactory::CreateInstance"}])js");
    const lab::lab_paths paths = paths_for("failed_creation", setup);
    lab::lab made(paths);
    EXPECT_FALSE(lock_is_free(paths)) << c.what;
    if (c.policy) {
      zolib::zo_com_ptr<IUnknown> policy;
      EXPECT_TRUE(FAILED(lab::create_policy_config(made, __uuidof(IUnknown), policy.put_void())))
          << c.what;
      EXPECT_FALSE(policy) << c.what;
    } else {
      EXPECT_FALSE(enumerator_of(made)) << c.what;
    }
    // The process lives on, holding nothing: the others go in.
    EXPECT_FALSE(made.state().in_transaction()) << c.what;
    EXPECT_TRUE(lock_is_free(paths)) << c.what;
    made.finish();
  }
  // A creation that fails while something is still held keeps the transaction.
  std::string setup = two_devices;
  setup.insert(setup.rfind('}'), R"js(, "faults": [{"object": "enumerator",
      "method": "IClassFactory::CreateInstance", "after": 1}])js");
  const lab::lab_paths paths = paths_for("failed_second_creation", setup);
  lab::lab made(paths);
  zolib::zo_com_ptr<IMMDeviceEnumerator> first = enumerator_of(made);
  ASSERT_TRUE(first);
  EXPECT_FALSE(enumerator_of(made));
  EXPECT_TRUE(made.state().in_transaction());
  EXPECT_FALSE(lock_is_free(paths));
  first.reset();
  EXPECT_TRUE(lock_is_free(paths));
  made.finish();
}

TEST(lab_state, a_process_that_holds_nothing_lets_the_others_in) {
  const lab::lab_paths paths = paths_for("idle", two_devices);
  lab::lab made(paths);
  EXPECT_TRUE(made.state().in_transaction());
  zolib::zo_com_ptr<IMMDeviceEnumerator> enumerator = enumerator_of(made);
  ASSERT_TRUE(enumerator);
  zolib::zo_com_ptr<IMMDevice> device;
  ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put()), S_OK);
  zolib::zo_com_ptr<IAudioEndpointVolume> volume;
  ASSERT_EQ(
      device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, volume.put_void()),
      S_OK);
  EXPECT_EQ(volume->SetMute(TRUE, nullptr), S_OK);
  volume.reset();
  device.reset();
  EXPECT_TRUE(made.state().in_transaction());
  EXPECT_EQ(read_file_bytes(paths.state), "");
  enumerator.reset();
  // Nothing held: the change is written and the lock is free.
  EXPECT_FALSE(made.state().in_transaction());
  json state = json::parse(read_file_bytes(paths.state));
  EXPECT_EQ(state["devices"]["{0.0.0.00000000}.{00000000-0000-0000-0000-000000000001}"]["mute"],
            true);

  // Another process changes the level meanwhile; the next enumerator starts from there.
  state["devices"]["{0.0.0.00000000}.{00000000-0000-0000-0000-000000000001}"]["level"] = 0.125;
  write_file_bytes(paths.state, state.dump());
  enumerator = enumerator_of(made);
  EXPECT_TRUE(made.state().in_transaction());
  EXPECT_EQ(made.device_named("Out (Lab)")->level, 0.125f);
  EXPECT_EQ(made.device_named("Out (Lab)")->mute, TRUE);
  enumerator.reset();
  made.finish();
  EXPECT_EQ(read_file_bytes(paths.ledger).find("outstanding references: 0\n") == std::string::npos,
            false);
}

const char* one_of_each = R"js({
  "devices": [{"name": "Mic (Lab)", "flow": "capture", "default": true, "level": 0.8}],
  "topologies": [{"name": "codec", "parts": [{"name": "Volume", "id": 1, "kind": "volume"}]}],
  "sessions": [{"name": "chat", "device": "Mic (Lab)", "level": 0.5}]
})js";

// Changes the master, the part and the session of one_of_each as a process of its own does,
// with that context or none; the state that the change left.
json change_each(const lab::lab_paths& paths, LPCGUID context, float level) {
  lab::lab changer(paths);
  fakes::fake_device& mic = *changer.device_named("Mic (Lab)");
  zolib::zo_com_ptr<IAudioEndpointVolume> master;
  EXPECT_EQ(mic.Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, master.put_void()),
            S_OK);
  EXPECT_EQ(master->SetMasterVolumeLevelScalar(level, context), S_OK);
  master.reset();
  auto volume = activate<IAudioVolumeLevel>(*changer.part_named("codec/Volume"));
  EXPECT_EQ(volume->SetLevelUniform(-96.0f * level, context), S_OK);
  volume.reset();
  zolib::zo_com_ptr<ISimpleAudioVolume> session;
  EXPECT_EQ(changer.sessions.by_name.at("chat")->QueryInterface(__uuidof(ISimpleAudioVolume),
                                                                session.put_void()),
            S_OK);
  EXPECT_EQ(session->SetMasterVolume(level, context), S_OK);
  session.reset();
  EXPECT_EQ(changer.audio.world.outstanding(), 0) << changer.audio.world.ledger();
  changer.finish();
  return json::parse(read_file_bytes(paths.state));
}

TEST(lab_notify, another_process_hears_a_change_with_the_context_of_its_set_call) {
  const lab::lab_paths paths = paths_for("contexts", one_of_each);
  // Lives as long as the process, as its thread of notifications does.
  lab::lab& listener = *new lab::lab(paths);
  static heard_endpoint endpoint;
  static heard_part part;
  static heard_session session;
  fakes::fake_device& mic = *listener.device_named("Mic (Lab)");
  zolib::zo_com_ptr<IAudioEndpointVolume> master;
  ASSERT_EQ(mic.Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, master.put_void()),
            S_OK);
  ASSERT_EQ(master->RegisterControlChangeNotify(&endpoint), S_OK);
  fakes::fake_part& volume = *listener.part_named("codec/Volume");
  ASSERT_EQ(volume.RegisterControlChangeCallback(__uuidof(IAudioVolumeLevel), &part), S_OK);
  fakes::fake_session& chat = *listener.sessions.by_name.at("chat");
  ASSERT_EQ(chat.RegisterAudioSessionNotification(&session), S_OK);
  // The lab takes in the registrations at the next call.
  BOOL muted = TRUE;
  ASSERT_EQ(master->GetMute(&muted), S_OK);

  static constexpr GUID own_context = {
      0x6c616204, 0x7e57, 0x4c0e, {0x9a, 0x11, 0x3c, 0x0f, 0x7e, 0x57, 0x00, 0x04}};
  const std::string context_text = "{6C616204-7E57-4C0E-9A11-3C0F7E570004}";
  const struct {
    const char* what;
    LPCGUID context;
    float level;
  } rounds[] = {{"with a context", &own_context, 0.25f}, {"without one", nullptr, 0.5f}};
  std::size_t round = 0;
  for (const auto& r : rounds) {
    SCOPED_TRACE(r.what);
    ++round;
    const json state = change_each(paths, r.context, r.level);
    for (const json& entry :
         {state["devices"]["{0.0.1.00000000}.{00000000-0000-0000-0000-000000000001}"],
          state["parts"]["codec/1"], state["sessions"]["chat"]}) {
      if (r.context) {
        EXPECT_EQ(entry.value("context", ""), context_text) << entry.dump();
        EXPECT_EQ(entry.value("sender", 0u), GetCurrentProcessId()) << entry.dump();
      } else {
        EXPECT_FALSE(entry.contains("context")) << entry.dump();
        EXPECT_FALSE(entry.contains("sender")) << entry.dump();
      }
    }
    // Bounds on notifications that must come; nothing here is timed.
    ASSERT_TRUE(endpoint.heard.wait_for(round, 30000));
    ASSERT_TRUE(part.heard.wait_for(round, 30000));
    ASSERT_TRUE(session.heard.wait_for(round, 30000));
    const heard_change master_heard = endpoint.heard.all().back();
    const heard_change part_heard = part.heard.all().back();
    const heard_change session_heard = session.heard.all().back();
    const GUID expected = r.context ? *r.context : GUID_NULL;
    for (const heard_change& heard : {master_heard, part_heard, session_heard}) {
      EXPECT_EQ(heard.has_context, r.context != nullptr);
      EXPECT_TRUE(IsEqualGUID(heard.context, expected));
    }
    EXPECT_EQ(part_heard.sender, r.context ? GetCurrentProcessId() : 0u);
    EXPECT_EQ(master_heard.level, r.level);
    EXPECT_EQ(session_heard.level, r.level);
  }
  EXPECT_EQ(endpoint.heard.count(), 2u);
  EXPECT_EQ(part.heard.count(), 2u);
  EXPECT_EQ(session.heard.count(), 2u);

  ASSERT_EQ(master->UnregisterControlChangeNotify(&endpoint), S_OK);
  ASSERT_EQ(volume.UnregisterControlChangeCallback(&part), S_OK);
  ASSERT_EQ(chat.UnregisterAudioSessionNotification(&session), S_OK);
  master.reset();
  EXPECT_EQ(listener.audio.world.outstanding(), 0) << listener.audio.world.ledger();
  EXPECT_FALSE(listener.audio.world.over_released()) << listener.audio.world.ledger();
}

} // namespace
