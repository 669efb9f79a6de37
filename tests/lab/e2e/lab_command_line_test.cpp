// The command line as a person types it, against the lab: each line handed over exactly, once
// through CreateProcessW and once from a .bat file that cmd runs, and its effect read in the
// lab's state file. Grammar quotes ($"NAME", #"NAME"=) reach the grammar; a whole argument
// quoted by the C runtime's rules, a quoted program path and a quoted profile path work too.
#include "tests/lab/e2e/lab_run.h"
#include "tests/support/idle_program.h"
#include "tests/support/test_text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

constexpr DWORD exit_ok = 0;

const char* const speakers_id = "{0.0.0.00000000}.{6c616201-0000-4000-8000-000000000001}";
const char* const headphones_id = "{0.0.0.00000000}.{6c616201-0000-4000-8000-000000000002}";
// The speakers' codec: its "Line Volume" (the control named "Line In") and its mute.
const char* const line_volume_part = "codec-speakers/6";

nlohmann::json device_state(const lab_session& lab, const char* id) {
  const nlohmann::json file = nlohmann::json::parse(lab.state(), nullptr, false);
  if (!file.is_object() || !file.contains("devices") || !file["devices"].contains(id))
    return nlohmann::json::object();
  return file["devices"][id];
}

double level_of(const lab_session& lab, const char* id) {
  return device_state(lab, id).value("level", -1.0);
}

// How a line reaches quarn: as CreateProcessW takes it, or as cmd runs it from a .bat file.
enum class route { create_process, batch_file };

// Runs line against lab by the route; name names the .bat file.
child_result run_by(route how, const lab_session& lab, const std::wstring& line,
                    const std::wstring& name) {
  if (how == route::create_process)
    return lab.run_line(line);
  const std::wstring batch = environment_path(L"QUARN_LAB_WORK") + L"\\" + name + L".bat";
  // cmd keeps the exit code whole through exit /b.
  if (!write_file_bytes(batch, "@" + utf8(line) + "\r\n@exit /b %errorlevel%\r\n"))
    return child_result();
  return lab.run_shell_line(L"cmd.exe /c " + batch);
}

// A copy of quarn.exe in a folder with a blank in its path, as Program Files is.
std::wstring program_files_copy() {
  const std::wstring work = environment_path(L"QUARN_LAB_WORK");
  const std::wstring folder = work + L"\\Program Files";
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"\\quarn").c_str(), nullptr);
  const std::wstring copy = folder + L"\\quarn\\quarn.exe";
  CopyFileW(quarn_exe().c_str(), copy.c_str(), FALSE);
  return copy;
}

struct typed_line {
  const char* name;
  // The line after the program's path, exactly as typed.
  const wchar_t* arguments;
  std::string output;
  // What the lab's state must show afterwards.
  std::function<void(const lab_session&)> check;
};

void PrintTo(const typed_line& t, std::ostream* os) {
  *os << t.name;
}

class lab_typed_line : public ::testing::TestWithParam<typed_line> {};

TEST_P(lab_typed_line, reaches_the_grammar_as_typed) {
  ASSERT_FALSE(quarn_exe().empty()) << "QUARN_EXE must hold the Windows path of quarn.exe";
  const typed_line& t = GetParam();
  for (const route how : {route::create_process, route::batch_file}) {
    const char* const by = how == route::create_process ? "CreateProcessW" : "cmd /c of a .bat";
    const std::wstring name =
        from_utf8(std::string(t.name) + (how == route::create_process ? "_process" : "_batch"));
    const lab_session lab(L"desktop.json", name);
    const child_result result = run_by(how, lab, quarn_exe() + L" " + t.arguments, name);
    ASSERT_TRUE(result.started) << by << ": error " << result.start_error;
    EXPECT_EQ(result.exit_code, exit_ok) << by << ": " << result.output;
    EXPECT_EQ(result.output, t.output) << by;
    t.check(lab);
    EXPECT_EQ(lab.ledger_problems(), "") << by;
  }
}

std::string headphones_lines(int volume) {
  return "Device: Headphones (Lab)\r\nControl: Headphones (Lab) : Volume =  " +
         std::to_string(volume) + "\r\n";
}

std::function<void(const lab_session&)> headphones_at(double level, bool muted = false) {
  return [level, muted](const lab_session& lab) {
    EXPECT_NEAR(level_of(lab, headphones_id), level, 0.00001) << lab.state();
    EXPECT_EQ(device_state(lab, headphones_id).value("mute", false), muted) << lab.state();
    // Nothing else was touched.
    EXPECT_EQ(level_of(lab, speakers_id), -1.0) << lab.state();
  };
}

const typed_line typed_lines[] = {
    {"device_named_in_quotes", L"$\"Headphones (Lab)\" m25", headphones_lines(25),
     headphones_at(0.25)},
    {"quoted_name_then_balance_level_and_mute", L"$\"Headphones (Lab)\"b-20m30-",
     "Device: Headphones (Lab)\r\nControl: Headphones (Lab) : Volume =  30 [Mute]\r\n",
     headphones_at(0.30, true)},
    {"whole_argument_quoted_by_the_runtime", L"\"$\\\"Headphones (Lab)\\\"\" m27",
     headphones_lines(27), headphones_at(0.27)},
    {"unquoted_name_prefix", L"$Headphones m28", headphones_lines(28), headphones_at(0.28)},
    {"control_named_in_quotes", L"#\"Line\"=40",
     "Device: Speakers (Lab)\r\nControl: Line In : Volume =  42 [Mute]\r\n",
     [](const lab_session& lab) {
       const std::vector<double> levels = lab.part_levels(line_volume_part);
       ASSERT_EQ(levels.size(), 2u) << lab.state();
       EXPECT_NE(levels[0], -12.0) << lab.state();
       EXPECT_EQ(levels[0], levels[1]) << lab.state();
       EXPECT_EQ(level_of(lab, headphones_id), -1.0) << lab.state();
     }},
};

INSTANTIATE_TEST_SUITE_P(, lab_typed_line, ::testing::ValuesIn(typed_lines),
                         [](const ::testing::TestParamInfo<typed_line>& info) {
                           return std::string(info.param.name);
                         });

TEST(lab_typed_program_path, a_quoted_path_with_a_blank_starts_it) {
  const std::wstring copy = program_files_copy();
  ASSERT_NE(GetFileAttributesW(copy.c_str()), INVALID_FILE_ATTRIBUTES);
  for (const route how : {route::create_process, route::batch_file}) {
    const std::wstring name = how == route::create_process ? L"path_process" : L"path_batch";
    const lab_session lab(L"desktop.json", name);
    const child_result result =
        run_by(how, lab, L"\"" + copy + L"\" $\"Headphones (Lab)\" m29", name);
    ASSERT_TRUE(result.started) << "error " << result.start_error;
    EXPECT_EQ(result.exit_code, exit_ok) << result.output;
    EXPECT_EQ(result.output, headphones_lines(29));
    EXPECT_NEAR(level_of(lab, headphones_id), 0.29, 0.00001) << lab.state();
    EXPECT_EQ(lab.ledger_problems(), "");
  }
}

// The programs behind the lab's sessions, named for the runs while it lives.
struct named_processes {
  explicit named_processes(const std::wstring& processes) {
    SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", processes.c_str());
  }
  named_processes(const named_processes&) = delete;
  named_processes& operator=(const named_processes&) = delete;
  ~named_processes() { SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", nullptr); }
};

// The chat program has ended before the run: its session goes by its display name, which
// holds a blank.
TEST(lab_typed_session_name, a_session_named_in_quotes_is_muted) {
  for (const route how : {route::create_process, route::batch_file}) {
    const std::wstring name = how == route::create_process ? L"session_process" : L"session_batch";
    const std::wstring folder = environment_path(L"QUARN_LAB_WORK") + L"\\" + name + L"-programs";
    idle_program player(folder, L"player.exe");
    idle_program paint(folder, L"paint.exe");
    idle_program chat(folder, L"chat.exe");
    ASSERT_TRUE(player.running() && paint.running() && chat.running());
    const std::wstring processes = L"player=" + std::to_wstring(player.process_id()) + L";paint=" +
                                   std::to_wstring(paint.process_id()) + L";chat=" +
                                   std::to_wstring(chat.process_id());
    const named_processes named(processes);
    chat.end();
    const lab_session lab(L"sessions.json", name);
    const child_result result =
        run_by(how, lab, quarn_exe() + L" $Headphones @\"Chat App\"=50-", name);
    ASSERT_TRUE(result.started) << "error " << result.start_error;
    EXPECT_EQ(result.exit_code, exit_ok) << result.output;
    EXPECT_EQ(result.output,
              "Device: Headphones (Lab)\r\nControl: Chat App : Volume =  50 [Mute]\r\n");
    const nlohmann::json file = nlohmann::json::parse(lab.state(), nullptr, false);
    ASSERT_TRUE(file.is_object() && file.contains("sessions") && file["sessions"].contains("chat"))
        << lab.state();
    EXPECT_NEAR(file["sessions"]["chat"].value("level", -1.0), 0.5, 0.00001) << lab.state();
    EXPECT_EQ(file["sessions"]["chat"].value("mute", false), true) << lab.state();
    EXPECT_EQ(lab.ledger_problems(), "");
  }
}

// A profile in a folder with a blank in its name, its path quoted as cmd wants it.
TEST(lab_typed_profile_path, a_quoted_path_with_a_blank_restores_the_profile) {
  const std::wstring folder = environment_path(L"QUARN_LAB_WORK") + L"\\My Profiles";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring profile = folder + L"\\desk.json";
  for (const route how : {route::create_process, route::batch_file}) {
    const std::wstring name = how == route::create_process ? L"profile_process" : L"profile_batch";
    const lab_session lab(L"desktop.json", name);
    ASSERT_EQ(lab.run({L"$Headphones", L"m40"}).exit_code, exit_ok);
    const child_result report = lab.run({L"-j"});
    ASSERT_EQ(report.exit_code, exit_ok);
    ASSERT_TRUE(write_file_bytes(profile, report.output));
    ASSERT_EQ(lab.run({L"$Headphones", L"m90"}).exit_code, exit_ok);
    ASSERT_NEAR(level_of(lab, headphones_id), 0.90, 0.00001);

    const child_result restored = run_by(how, lab, quarn_exe() + L" -r \"" + profile + L"\"", name);
    ASSERT_TRUE(restored.started) << "error " << restored.start_error;
    EXPECT_EQ(restored.exit_code, exit_ok) << restored.output;
    EXPECT_NE(restored.output.find("Control: Headphones (Lab) : Volume =  40\r\n"),
              std::string::npos)
        << restored.output;
    EXPECT_NEAR(level_of(lab, headphones_id), 0.40, 0.00001) << lab.state();
    EXPECT_EQ(lab.ledger_problems(4), "");
  }
}

} // namespace
