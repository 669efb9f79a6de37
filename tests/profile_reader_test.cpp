// The profile reader takes back what the report writer wrote, exactly, and refuses every other
// document with the line and column where it stops being a report.
#include "front/report/profile_reader.h"
#include "front/report/report_json.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using nlohmann::ordered_json;

std::string json_of(const report_snapshot& snapshot) {
  narrow_text out;
  write_report_json(snapshot, out);
  return std::string(out.text(), out.length());
}

bool read(const std::string& text, report_snapshot& profile, profile_error& error) {
  return read_profile(text.data(), text.size(), profile, error);
}

void add_level(report_level& level, int32_t volume, uint32_t channels, bool has_mute, bool mute) {
  level.volume = volume;
  level.channels = channels;
  level.has_mute = has_mute;
  level.mute = mute;
}

// A machine with every kind of value the report writes: levels that are no short decimals,
// a control without a mute, a master without exact levels, sessions with and without a scalar
// and a topology two parts deep.
void fill(report_snapshot& snapshot) {
  snapshot.version.assign(L"1.0.3");
  report_device& speakers = snapshot.devices.add();
  speakers.id.assign(L"{0.0.0.00000000}.{a}");
  speakers.name.assign(L"Speakers \"Desk\" \u00e9\U0001F50A");
  speakers.default_roles = zolib::mxr::role_console | zolib::mxr::role_communications;
  speakers.has_master = true;
  add_level(speakers.master, 55, 1, true, true);
  speakers.master.has_scalar = true;
  speakers.master.scalar = 0.55f;
  speakers.master.channel_levels.add() = 0.55f;
  speakers.master.channel_levels.add() = 0.1f / 3.0f;
  report_control& line_in = speakers.controls.add();
  line_in.number = 3;
  line_in.name.assign(L"Line In");
  add_level(line_in.level, 50, 2, false, false);
  line_in.level.channel_levels.add() = -6.75f;
  line_in.level.channel_levels.add() = -95.99999f;
  line_in.level.ranges.add() = report_range{-96.0f, 0.0f, 0.75f};
  line_in.level.ranges.add() = report_range{-34.5f, 12.0f, 1.5f};
  report_control& nameless = speakers.controls.add();
  add_level(nameless.level, 0, 0, true, false);
  speakers.has_sessions = true;
  report_session& player = speakers.sessions.add();
  player.name.assign(L"player.exe");
  player.pid = 4000000000u;
  player.volume = 33;
  player.has_scalar = true;
  player.scalar = 1.0f / 3.0f;
  report_session& paint = speakers.sessions.add();
  paint.name.assign(L"paint.exe");
  paint.mute = true;
  report_part& jack = speakers.topology.add();
  jack.name.assign(L"Jack");
  jack.local_id = 0x10000;
  jack.connector = true;
  jack.type.assign(L"Conn-PhysExt");
  jack.interfaces.add() = L"KsJackDesc";
  report_part& volume = speakers.topology.add();
  volume.depth = 1;
  volume.name.assign(L"Volume");
  volume.type.assign(L"NODE-VOLUME");

  report_device& mic = snapshot.devices.add();
  mic.id.assign(L"{0.0.1.00000000}.{b}");
  mic.name.assign(L"Mic");
  mic.capture = true;
  mic.has_master = true;
  add_level(mic.master, 100, 1, false, false);
}

void expect_level(const report_level& a, const report_level& b) {
  EXPECT_EQ(a.volume, b.volume);
  EXPECT_EQ(a.channels, b.channels);
  EXPECT_EQ(a.has_mute, b.has_mute);
  EXPECT_EQ(a.mute, b.mute);
  EXPECT_EQ(a.has_scalar, b.has_scalar);
  // Bit for bit: the text must give back the very float.
  EXPECT_EQ(std::memcmp(&a.scalar, &b.scalar, sizeof a.scalar), 0);
  ASSERT_EQ(a.channel_levels.size(), b.channel_levels.size());
  for (uint32_t i = 0; i < a.channel_levels.size(); ++i)
    EXPECT_EQ(a.channel_levels[i], b.channel_levels[i]) << i;
  ASSERT_EQ(a.ranges.size(), b.ranges.size());
  for (uint32_t i = 0; i < a.ranges.size(); ++i) {
    EXPECT_EQ(a.ranges[i].min_db, b.ranges[i].min_db);
    EXPECT_EQ(a.ranges[i].max_db, b.ranges[i].max_db);
    EXPECT_EQ(a.ranges[i].step_db, b.ranges[i].step_db);
  }
}

TEST(profile_reader, takes_back_every_value_the_report_wrote) {
  report_snapshot written;
  fill(written);
  const std::string document = json_of(written);
  report_snapshot profile;
  profile_error error;
  ASSERT_TRUE(read(document, profile, error)) << error.line << ":" << error.column;
  ASSERT_EQ(profile.devices.size(), 2u);
  for (uint32_t d = 0; d < 2; ++d) {
    const report_device& a = written.devices[d];
    const report_device& b = profile.devices[d];
    EXPECT_STREQ(a.id.text(), b.id.text());
    EXPECT_STREQ(a.name.text(), b.name.text());
    EXPECT_EQ(a.capture, b.capture);
    EXPECT_EQ(a.default_roles, b.default_roles);
    EXPECT_EQ(a.has_master, b.has_master);
    expect_level(a.master, b.master);
    ASSERT_EQ(a.controls.size(), b.controls.size());
    for (uint32_t c = 0; c < a.controls.size(); ++c) {
      EXPECT_EQ(a.controls[c].number, b.controls[c].number);
      EXPECT_STREQ(a.controls[c].name.text(), b.controls[c].name.text());
      expect_level(a.controls[c].level, b.controls[c].level);
    }
    EXPECT_EQ(a.has_sessions, b.has_sessions);
    ASSERT_EQ(a.sessions.size(), b.sessions.size());
    for (uint32_t s = 0; s < a.sessions.size(); ++s) {
      EXPECT_STREQ(a.sessions[s].name.text(), b.sessions[s].name.text());
      EXPECT_EQ(a.sessions[s].pid, b.sessions[s].pid);
      EXPECT_EQ(a.sessions[s].volume, b.sessions[s].volume);
      EXPECT_EQ(a.sessions[s].mute, b.sessions[s].mute);
      EXPECT_EQ(a.sessions[s].has_scalar, b.sessions[s].has_scalar);
      EXPECT_EQ(a.sessions[s].scalar, b.sessions[s].scalar);
    }
  }
}

TEST(profile_reader, every_float_of_a_sweep_reads_back_bit_for_bit) {
  // Scalars of every percent and thousandth, dB levels on and off steps, tiny and huge values.
  std::vector<float> values;
  for (int i = 0; i <= 1000; ++i)
    values.push_back(static_cast<float>(i) / 1000.0f);
  for (float db = -100.0f; db <= 40.0f; db += 0.37f)
    values.push_back(db);
  for (float v = 1e-30f; v < 1e30f; v *= 7.3f)
    values.push_back(v);
  report_snapshot written;
  report_device& device = written.devices.add();
  report_control& control = device.controls.add();
  for (float v : values)
    control.level.channel_levels.add() = v;
  report_snapshot profile;
  profile_error error;
  ASSERT_TRUE(read(json_of(written), profile, error));
  const grow_list<float>& back = profile.devices[0].controls[0].level.channel_levels;
  ASSERT_EQ(back.size(), values.size());
  for (uint32_t i = 0; i < back.size(); ++i)
    EXPECT_EQ(std::memcmp(&back[i], &values[i], sizeof(float)), 0) << values[i];
}

TEST(report_json, writes_each_float_as_its_shortest_text) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.3f, "0.3"},
      {0.55f, "0.55"},
      {1.0f / 3.0f, "0.33333334"},
      {1.0f, "1.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {-6.0f, "-6.0"},
      {-0.75f, "-0.75"},
      {-95.99999f, "-95.99999"},
      {12.0f, "12.0"},
      {1e-7f, "1e-7"},
      // Beyond 22 decimals: the double's own digits.
      {1e-30f, "1.0000000031710769e-30"},
  };
  for (const auto& c : cases) {
    report_snapshot snapshot;
    report_device& device = snapshot.devices.add();
    device.controls.add().level.channel_levels.add() = c.value;
    const std::string document = json_of(snapshot);
    EXPECT_NE(document.find(std::string("\"db\": [") + c.text + "]"), std::string::npos)
        << c.text << "\n"
        << document;
  }
}

TEST(profile_reader, ignores_keys_it_does_not_know_whatever_they_hold) {
  report_snapshot written;
  fill(written);
  ordered_json document = ordered_json::parse(json_of(written));
  document["later"] = {{"deep", {1, {{"x", nullptr}}, "text"}}};
  document["devices"][0]["equalizer"] = {{"bands", {1.5, -2, 3}}};
  document["devices"][0]["master"]["balance"] = "any";
  document["devices"][0]["sessions"][0]["icon"] = {{"path", ""}};
  report_snapshot profile;
  profile_error error;
  ASSERT_TRUE(read(document.dump(2), profile, error)) << error.line << ":" << error.column;
  ASSERT_EQ(profile.devices.size(), 2u);
  EXPECT_EQ(profile.devices[0].master.volume, 55);
  EXPECT_EQ(profile.devices[0].sessions.size(), 2u);
}

// Line and column of the first occurrence of marker, counted as the reader counts them.
profile_error where(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  profile_error place{1, 1};
  for (size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++place.line;
      place.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++place.column;
    }
  }
  return place;
}

// Every value of the document in turn, and where it is.
void each_value(ordered_json& value, const std::string& path,
                const std::function<void(ordered_json&, const std::string&)>& visit) {
  if (value.is_object()) {
    for (auto& item : value.items())
      each_value(item.value(), path + "/" + item.key(), visit);
  } else if (value.is_array()) {
    for (size_t i = 0; i < value.size(); ++i)
      each_value(value[i], path + "/" + std::to_string(i), visit);
  }
  if (!path.empty())
    visit(value, path);
}

TEST(profile_reader, a_wrong_type_in_any_field_is_no_report_and_says_where) {
  report_snapshot written;
  fill(written);
  ordered_json document = ordered_json::parse(json_of(written));
  size_t fields = 0;
  each_value(document, "", [&](ordered_json& value, const std::string& path) {
    // What a profile does not restore is skipped, whatever it holds: a session's state, a meter's
    // peak, the devices that are not active.
    const auto ends_with = [&](const char* end) {
      const std::string tail(end);
      return path.size() >= tail.size() &&
             path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (ends_with("/state") || ends_with("/peak") || path.rfind("/other_devices", 0) == 0)
      return;
    const ordered_json kept = value;
    // A text where any other value stands, a number where a text stands: each easy to find. A
    // program's own device may be a text or null, so a number stands in for either.
    const bool text = value.is_string() ||
                      (value.is_null() && path.find("/preferred_device/") != std::string::npos);
    const std::string marker = text ? "987654321" : "\"wrong-type\"";
    value = text ? ordered_json(987654321) : ordered_json("wrong-type");
    const std::string mutated = document.dump(1);
    value = kept;
    ++fields;
    report_snapshot profile;
    profile_error error;
    ASSERT_FALSE(read(mutated, profile, error)) << path;
    const profile_error expected = where(mutated, marker);
    EXPECT_EQ(error.line, expected.line) << path;
    // The reader stops at the value or just after it.
    EXPECT_GE(error.column, expected.column) << path;
    EXPECT_LE(error.column, expected.column + marker.size()) << path;
  });
  EXPECT_GT(fields, 60u);
}

struct bad_document {
  const char* what;
  std::string text;
  uint32_t line;
  uint32_t column;
};

TEST(profile_reader, refuses_what_is_no_report_with_its_line_and_column) {
  report_snapshot written;
  fill(written);
  const std::string good = json_of(written);
  const std::string deep_nesting = R"({"devices": [{"id": "a", "name": "b", "flow": "playback",)"
                                   R"( "topology": [{"parts": )" +
                                   std::string(10 << 20, '[') + std::string(10 << 20, ']');
  const std::string deep_unknown = "{\"x\": " + std::string(10 << 20, '[');
  const bad_document cases[] = {
      {"not JSON", "hello", 1, 1},
      {"empty", "", 1, 1},
      {"an array at the top", "[]", 1, 1},
      {"truncated", good.substr(0, good.size() / 2), 0, 0},
      {"text after the document", good + "x", 0, 0},
      {"a NUL byte after the document", good + std::string(1, '\0') + "{}", 0, 0},
      {"no devices", "{\"version\": \"1\"}", 1, 16},
      {"a device with neither id nor name", "{\"devices\": [{\"flow\": \"playback\"}]}", 1, 33},
      {"an unknown flow",
       "{\"devices\": [\n{\"id\": \"a\", \"name\": \"b\", \"flow\": \"sideways\"}]}", 2, 44},
      {"an unknown role",
       "{\"devices\": [{\"id\": \"a\", \"name\": \"b\", \"flow\": \"playback\", \"default\": "
       "[\"all\"]}]}",
       1, 0},
      {"a volume above 100",
       "{\"devices\": [{\"id\": \"a\", \"name\": \"b\", \"flow\": \"playback\", "
       "\"master\": {\"volume\": 101}}]}",
       1, 0},
      {"a level above 1",
       "{\"devices\": [{\"id\": \"a\", \"name\": \"b\", \"flow\": \"playback\", "
       "\"master\": {\"volume\": 1, \"level\": 1.5}}]}",
       1, 0},
      {"a range of two numbers",
       "{\"devices\": [{\"id\": \"a\", \"name\": \"b\", \"flow\": \"playback\", \"controls\": "
       "[{\"number\": 0, \"name\": \"c\", \"volume\": 1, \"ranges\": [[-1, 0]]}]}]}",
       1, 0},
      {"a level beyond a float",
       "{\"devices\": [{\"id\": \"a\", \"name\": \"b\", \"flow\": \"playback\", \"controls\": "
       "[{\"number\": 0, \"name\": \"c\", \"volume\": 1, \"db\": [1e300]}]}]}",
       1, 0},
      {"a key given twice", "{\"devices\": [], \"devices\": []}", 1, 0},
      {"a key quarn does not know given twice", "{\"devices\": [], \"x\": 1, \"x\": 1}", 1, 0},
      {"a key given twice under a key quarn does not know",
       "{\"devices\": [], \"x\": [{\"a\": {\"b\": 1, \"b\": 2}}]}", 1, 0},
      {"a key given twice, once escaped", "{\"devices\": [], \"x\": 1, \"\\u0078\": 1}", 1, 0},
      {"one device named twice",
       "{\"devices\": [{\"id\": \"a\", \"name\": \"b\", \"flow\": \"playback\"},\n"
       "{\"id\": \"a\", \"name\": \"c\", \"flow\": \"recording\"}]}",
       2, 11},
      {"a NUL inside a name",
       "{\"devices\": [{\"id\": \"a\\u0000\", \"name\": \"b\", \"flow\": \"playback\"}]}", 1, 0},
      {"bytes that are no UTF-8", "{\"version\": \"\xff\", \"devices\": []}", 1, 0},
      {"10 MB of nesting in the topology", deep_nesting, 1, 0},
      {"10 MB of nesting under an unknown key", deep_unknown, 1, 0},
  };
  for (const bad_document& bad : cases) {
    report_snapshot profile;
    profile_error error;
    ASSERT_FALSE(read(bad.text, profile, error)) << bad.what;
    EXPECT_GE(error.line, 1u) << bad.what;
    EXPECT_GE(error.column, 1u) << bad.what;
    if (bad.line != 0) {
      EXPECT_EQ(error.line, bad.line) << bad.what;
    }
    if (bad.column != 0) {
      EXPECT_EQ(error.column, bad.column) << bad.what;
    }
  }
}

TEST(profile_reader, the_column_counts_characters_not_bytes) {
  // Two bytes, three and four (a pair of UTF-16 units): each one character before the error.
  for (const char* name : {"\xC3\xA9", "\xE3\x83\x87", "\xF0\x9F\x94\x8A"}) {
    SCOPED_TRACE(name);
    const std::string text = std::string("{\"version\": \"") + name + "\", \"devices\": x}";
    report_snapshot profile;
    profile_error error;
    ASSERT_FALSE(read(text, profile, error));
    EXPECT_EQ(error.line, 1u);
    EXPECT_EQ(error.column, 29u);
  }
}

TEST(profile_reader, keys_apart_in_separate_objects_are_no_key_given_twice) {
  report_snapshot profile;
  profile_error error;
  EXPECT_TRUE(read("{\"x\": {\"a\": 1}, \"y\": {\"a\": {\"a\": [{\"a\": 1}, {\"a\": 2}]}}, "
                   "\"devices\": [{\"id\": \"a\", \"name\": \"b\", \"flow\": \"playback\"}, "
                   "{\"id\": \"b\", \"name\": \"b\", \"flow\": \"playback\"}]}",
                   profile, error))
      << error.line << ":" << error.column;
  EXPECT_EQ(profile.devices.size(), 2u);
  // Many keys in one object: each found once, whatever their number.
  std::string many = "{\"devices\": []";
  for (int i = 0; i < 20000; ++i)
    many += ", \"k" + std::to_string(i) + "\": " + std::to_string(i);
  EXPECT_TRUE(read(many + "}", profile, error));
  EXPECT_FALSE(read(many + ", \"k19999\": 0}", profile, error));
}

// A device whose topology is one path of `parts` parts, each the only part under the one
// before, as the report writes it.
report_snapshot deep_topology(uint32_t parts) {
  report_snapshot snapshot;
  report_device& device = snapshot.devices.add();
  device.id.assign(L"{deep}");
  device.name.assign(L"Deep");
  for (uint32_t depth = 0; depth < parts; ++depth) {
    report_part& part = device.topology.add();
    part.depth = depth;
    part.name.assign(L"Part");
    part.type.assign(L"NODE-VOLUME");
  }
  return snapshot;
}

// The same document written by hand, without the writer's recursion: parts nested that deep.
std::string deep_document(uint32_t parts) {
  std::string text = R"({"devices": [{"id": "{deep}", "name": "Deep", "flow": "playback", )"
                     R"("topology": [)";
  for (uint32_t depth = 0; depth < parts; ++depth)
    text += R"({"name": "Part", "id": 0, "kind": "subunit", "type": "NODE-VOLUME", )"
            R"("interfaces": [], "parts": [)";
  for (uint32_t depth = 0; depth < parts; ++depth)
    text += "]}";
  return text + "]}]}";
}

TEST(profile_reader, reads_back_a_topology_far_deeper_than_any_device_has) {
  // Two levels for each part: a path of 62 parts nests the document 130 levels deep.
  for (uint32_t parts : {62u, 1000u}) {
    SCOPED_TRACE(parts);
    const std::string document = json_of(deep_topology(parts));
    report_snapshot profile;
    profile_error error;
    EXPECT_TRUE(read(document, profile, error)) << error.line << ":" << error.column;
  }
  for (uint32_t parts : {62u, 30000u}) {
    SCOPED_TRACE(parts);
    report_snapshot profile;
    profile_error error;
    EXPECT_TRUE(read(deep_document(parts), profile, error)) << error.line << ":" << error.column;
  }
  // Four levels to the topology, two for each part: beyond the reader's limit of 65536
  // levels, a document is refused before it costs more.
  report_snapshot profile;
  profile_error error;
  EXPECT_FALSE(read(deep_document(32767), profile, error));
  EXPECT_TRUE(read(deep_document(32766), profile, error));
}

TEST(profile_reader, takes_a_byte_order_mark_and_counts_past_it) {
  report_snapshot profile;
  profile_error error;
  EXPECT_TRUE(read("\xEF\xBB\xBF{\"devices\": []}", profile, error));
  EXPECT_FALSE(read("\xEF\xBB\xBF{\"devices\": x}", profile, error));
  EXPECT_EQ(error.line, 1u);
  EXPECT_EQ(error.column, 13u);
}

// The profiles written by hand of tests/profile/hand_written.json, which the schema's test holds
// against profile.schema.json too.
ordered_json hand_written() {
  std::wstring path = from_utf8(std::string(QUARN_PROFILE_FIXTURES) + "/hand_written.json");
  if (path[0] == L'/')
    path = L"Z:" + path;
  for (wchar_t& c : path)
    c = c == L'/' ? L'\\' : c;
  const std::string text = read_file_bytes(path);
  EXPECT_FALSE(text.empty());
  return ordered_json::parse(text.empty() ? "{}" : text);
}

TEST(profile_reader, takes_every_part_of_a_report_written_by_hand) {
  const ordered_json cases = hand_written();
  ASSERT_TRUE(cases.contains("accepted"));
  for (const ordered_json& good : cases["accepted"]) {
    const std::string what = good["what"].get<std::string>();
    report_snapshot profile;
    profile_error error;
    EXPECT_TRUE(read(good["document"].dump(2), profile, error))
        << what << " at " << error.line << ":" << error.column;
    EXPECT_EQ(profile.devices.size(), good["document"]["devices"].size()) << what;
  }
}

TEST(profile_reader, refuses_a_wrong_profile_written_by_hand_with_its_line_and_column) {
  const ordered_json cases = hand_written();
  ASSERT_TRUE(cases.contains("refused"));
  for (const ordered_json& bad : cases["refused"]) {
    const std::string what = bad["what"].get<std::string>();
    report_snapshot profile;
    profile_error error;
    EXPECT_FALSE(read(bad["text"].get<std::string>(), profile, error)) << what;
    EXPECT_EQ(error.line, bad["line"].get<uint32_t>()) << what;
    EXPECT_EQ(error.column, bad["column"].get<uint32_t>()) << what;
  }
}

TEST(profile_reader, tells_what_a_profile_written_by_hand_names) {
  report_snapshot profile;
  profile_error error;
  ASSERT_TRUE(read(R"({"devices": [
    {"name": "Mic", "master": {"mute": true},
     "controls": [{"number": 2}, {"name": "Boost", "volume": 40}],
     "sessions": [{"program": "chat.exe", "level": 0.25}, {"name": "game.exe", "mute": false}]},
    {"id": "{x}", "flow": "recording", "master": {"volume": 80}}]})",
                   profile, error))
      << error.line << ":" << error.column;
  ASSERT_EQ(profile.devices.size(), 2u);
  const report_device& mic = profile.devices[0];
  EXPECT_FALSE(mic.has_id);
  EXPECT_FALSE(mic.has_flow);
  EXPECT_STREQ(mic.name.text(), L"Mic");
  EXPECT_TRUE(mic.has_master);
  EXPECT_FALSE(mic.master.has_volume);
  EXPECT_TRUE(mic.master.has_mute);
  EXPECT_TRUE(mic.master.mute);
  ASSERT_EQ(mic.controls.size(), 2u);
  EXPECT_TRUE(mic.controls[0].has_number);
  EXPECT_FALSE(mic.controls[0].has_name);
  EXPECT_EQ(mic.controls[0].number, 2u);
  EXPECT_FALSE(mic.controls[0].level.has_volume);
  EXPECT_FALSE(mic.controls[0].level.has_mute);
  EXPECT_FALSE(mic.controls[1].has_number);
  EXPECT_TRUE(mic.controls[1].has_name);
  EXPECT_TRUE(mic.controls[1].level.has_volume);
  EXPECT_EQ(mic.controls[1].level.volume, 40);
  ASSERT_EQ(mic.sessions.size(), 2u);
  EXPECT_STREQ(mic.sessions[0].name.text(), L"chat.exe");
  EXPECT_FALSE(mic.sessions[0].has_volume);
  EXPECT_FALSE(mic.sessions[0].has_mute);
  EXPECT_TRUE(mic.sessions[0].has_scalar);
  EXPECT_FLOAT_EQ(mic.sessions[0].scalar, 0.25f);
  EXPECT_STREQ(mic.sessions[1].name.text(), L"game.exe");
  EXPECT_TRUE(mic.sessions[1].has_mute);
  EXPECT_FALSE(mic.sessions[1].mute);
  const report_device& by_id = profile.devices[1];
  EXPECT_TRUE(by_id.has_id);
  EXPECT_TRUE(by_id.has_flow);
  EXPECT_TRUE(by_id.capture);
  EXPECT_TRUE(by_id.master.has_volume);
  EXPECT_EQ(by_id.master.volume, 80);
}

} // namespace
