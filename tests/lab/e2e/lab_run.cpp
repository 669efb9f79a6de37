#include "tests/lab/e2e/lab_run.h"

#include "tests/e2e/command_line.h"
#include "tests/lab/lab_state.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>
#include <sstream>

namespace {

// A file for a child's standard output, which the child inherits.
HANDLE inheritable_output(const std::wstring& path) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// What a child wrote to the file at path, which then goes.
std::string take_output(const std::wstring& path) {
  std::string bytes = read_file_bytes(path);
  DeleteFileW(path.c_str());
  return bytes;
}

} // namespace

std::wstring environment_path(const wchar_t* name) {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD n = GetEnvironmentVariableW(name, path, MAX_PATH * 2);
  return n > 0 && n < MAX_PATH * 2 ? std::wstring(path, n) : std::wstring();
}

std::wstring quarnw_exe() {
  std::wstring path = quarn_exe();
  const std::size_t name = path.rfind(L'\\');
  return path.substr(0, name == std::wstring::npos ? 0 : name + 1) + L"quarnw.exe";
}

std::vector<std::wstring> setup_files() {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileW((environment_path(L"QUARN_LAB_SETUPS") + L"\\*.json").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return files;
  do {
    const std::wstring name = found.cFileName;
    // State files that runs by hand left beside their setups are no setups.
    if (name.size() < 11 || name.compare(name.size() - 11, 11, L".state.json") != 0)
      files.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(files.begin(), files.end());
  return files;
}

std::string crlf_lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines)
    text += std::string(line) + "\r\n";
  return text;
}

lab_session::lab_session(std::wstring setup, std::wstring name) {
  setup_ = setup.find(L'\\') == std::wstring::npos
               ? environment_path(L"QUARN_LAB_SETUPS") + L"\\" + setup
               : setup;
  const std::wstring work = environment_path(L"QUARN_LAB_WORK");
  state_ = work + L"\\" + name + L".state.json";
  ledger_ = work + L"\\" + name + L".ledger";
  faults_ = work + L"\\" + name + L".faults.json";
  reset_state();
  clear_ledger();
  DeleteFileW(faults_.c_str());
}

void lab_session::set_environment() const {
  SetEnvironmentVariableW(L"QUARN_LAB_SETUP", setup_.c_str());
  SetEnvironmentVariableW(L"QUARN_LAB_STATE", state_.c_str());
  SetEnvironmentVariableW(L"QUARN_LAB_LEDGER", ledger_.c_str());
  const bool faults = GetFileAttributesW(faults_.c_str()) != INVALID_FILE_ATTRIBUTES;
  SetEnvironmentVariableW(L"QUARN_LAB_FAULTS", faults ? faults_.c_str() : nullptr);
}

child_result lab_session::run(const std::vector<std::wstring>& arguments) const {
  return run_program(quarn_exe(), arguments);
}

child_result lab_session::run_program(const std::wstring& program,
                                      const std::vector<std::wstring>& arguments) const {
  set_environment();
  return run_child(program, arguments, 30000);
}

child_result lab_session::run_line(const std::wstring& line, HANDLE output) const {
  set_environment();
  return run_child_line(line, output, 30000);
}

child_result lab_session::run_shell_line(const std::wstring& line, HANDLE output) const {
  set_environment();
  return ::run_shell_line(line, output, 30000);
}

child_result lab_session::run_apart(const std::vector<std::wstring>& arguments) const {
  return run_child_with(apart_environment(), quarn_exe(), arguments, 30000);
}

child_result lab_session::run_apart_kept(const std::vector<std::wstring>& arguments) const {
  const std::wstring output_path = state_ + L".apart-output";
  const HANDLE output = inheritable_output(output_path);
  child_result result;
  if (output != INVALID_HANDLE_VALUE) {
    result = run_child_into_with(apart_environment(), output, quarn_exe(), arguments);
    CloseHandle(output);
  }
  result.output = take_output(output_path);
  return result;
}

std::wstring lab_session::apart_environment() const {
  std::wstring block;
  const wchar_t* const names[] = {L"QUARN_LAB_SETUP=", L"QUARN_LAB_STATE=", L"QUARN_LAB_LEDGER=",
                                  L"QUARN_LAB_FAULTS="};
  if (wchar_t* own = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = own; *entry; entry += wcslen(entry) + 1) {
      bool lab_variable = false;
      for (const wchar_t* name : names)
        lab_variable = lab_variable || _wcsnicmp(entry, name, wcslen(name)) == 0;
      if (!lab_variable)
        block.append(entry).push_back(L'\0');
    }
    FreeEnvironmentStringsW(own);
  }
  const std::wstring values[] = {setup_, state_, ledger_};
  for (std::size_t i = 0; i < 3; ++i)
    block.append(names[i]).append(values[i]).push_back(L'\0');
  if (GetFileAttributesW(faults_.c_str()) != INVALID_FILE_ATTRIBUTES)
    block.append(names[3]).append(faults_).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

child_result lab_session::run_with_input(const std::vector<std::wstring>& arguments,
                                         const std::wstring& input) const {
  set_environment();
  const std::wstring output_path = state_ + L".output";
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  const HANDLE output = inheritable_output(output_path);
  const HANDLE source =
      CreateFileW(input.empty() ? L"NUL" : input.c_str(), GENERIC_READ, FILE_SHARE_READ,
                  &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  child_result result;
  if (output != INVALID_HANDLE_VALUE && source != INVALID_HANDLE_VALUE)
    result = run_child_from(source, output, quarn_exe(), arguments);
  if (source != INVALID_HANDLE_VALUE)
    CloseHandle(source);
  if (output != INVALID_HANDLE_VALUE)
    CloseHandle(output);
  result.output = take_output(output_path);
  return result;
}

child_result lab_session::run_with_piped_input(const std::vector<std::wstring>& arguments,
                                               const std::wstring& input) const {
  set_environment();
  const std::wstring output_path = state_ + L".output";
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  const HANDLE output = inheritable_output(output_path);
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  child_result result;
  // Only the reading end goes to the child: the pipe ends when this process closes its end.
  if (output != INVALID_HANDLE_VALUE && CreatePipe(&reader, &writer, &inheritable, 0) &&
      SetHandleInformation(writer, HANDLE_FLAG_INHERIT, 0)) {
    const std::string bytes = read_file_bytes(input);
    std::future<void> written = std::async(std::launch::async, [writer, &bytes] {
      // Small pieces, so that the reader meets a pipe that is empty for a while.
      for (std::size_t at = 0; at < bytes.size(); at += 1000) {
        DWORD put = 0;
        const DWORD n = static_cast<DWORD>(std::min<std::size_t>(1000, bytes.size() - at));
        if (!WriteFile(writer, bytes.data() + at, n, &put, nullptr))
          break;
        Sleep(1);
      }
      CloseHandle(writer);
    });
    result = run_child_from(reader, output, quarn_exe(), arguments);
    written.get();
  } else if (writer) {
    CloseHandle(writer);
  }
  if (reader)
    CloseHandle(reader);
  if (output != INVALID_HANDLE_VALUE)
    CloseHandle(output);
  result.output = take_output(output_path);
  return result;
}

std::vector<child_result>
lab_session::run_parallel(const std::vector<std::vector<std::wstring>>& runs) const {
  set_environment();
  std::vector<std::future<child_result>> started;
  for (const auto& arguments : runs)
    started.push_back(std::async(
        std::launch::async, [arguments] { return run_child(quarn_exe(), arguments, 120000); }));
  std::vector<child_result> results;
  for (auto& one : started)
    results.push_back(one.get());
  return results;
}

void lab_session::set_faults(const std::string& faults_json) {
  DeleteFileW(faults_.c_str());
  if (faults_json.empty())
    return;
  write_file_bytes(faults_, "{\"faults\": " + faults_json + "}\n");
}

std::string lab_session::ledger() const {
  return read_file_bytes(ledger_);
}

void lab_session::clear_ledger() const {
  DeleteFileW(ledger_.c_str());
}

std::string lab_session::ledger_problems(std::size_t processes) const {
  const std::string text = ledger();
  std::istringstream lines(text);
  std::string line;
  std::size_t blocks = 0;
  bool clean = true;
  while (std::getline(lines, line)) {
    if (line.rfind("process ", 0) == 0)
      ++blocks;
    else if (line.rfind("calls: ", 0) != 0 && line != "outstanding references: 0")
      clean = false;
  }
  if (clean && blocks == processes)
    return std::string();
  return "expected " + std::to_string(processes) + " clean ledger blocks, the ledger is:\n" + text;
}

std::size_t lab_session::ledger_calls() const {
  const std::string text = ledger();
  const std::size_t at = text.rfind("\ncalls: ");
  return at == std::string::npos ? 0 : std::stoul(text.substr(at + 8));
}

std::string lab_session::state() const {
  return read_file_bytes(state_);
}

std::vector<double> lab_session::part_levels(const char* key) const {
  const nlohmann::json file = nlohmann::json::parse(state(), nullptr, false);
  std::vector<double> levels;
  if (file.is_object() && file.contains("parts") && file["parts"].contains(key))
    for (const auto& level : file["parts"][key]["levels"])
      levels.push_back(level.get<double>());
  return levels;
}

double lab_session::device_level(const char* device_id) const {
  const nlohmann::json file = nlohmann::json::parse(state(), nullptr, false);
  if (!file.is_object() || !file.contains("devices") || !file["devices"].contains(device_id))
    return -1.0;
  return file["devices"][device_id].value("level", -1.0);
}

void lab_session::reset_state() const {
  DeleteFileW(state_.c_str());
}

bool lab_session::set_session_state(const std::string& session, const char* session_state,
                                    DWORD bound_ms, double level) const {
  const HANDLE lock =
      CreateMutexW(nullptr, FALSE, lab::state_object_name(L"state", state_).c_str());
  if (!lock)
    return false;
  const DWORD waited = WaitForSingleObject(lock, bound_ms);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(lock);
    return false;
  }
  const std::string before = state();
  nlohmann::json file = nlohmann::json::parse(before.empty() ? "{}" : before);
  nlohmann::json& entry = file["sessions"][session];
  if (!entry.is_object())
    entry = nlohmann::json::object();
  // An opening counts, so that a watching process that reads the file only after the session
  // closed and opened again still learns that it opened.
  if (std::string(session_state) != "absent" && entry.value("state", "") == "absent")
    entry["openings"] = entry.value("openings", 0u) + 1;
  entry["state"] = session_state;
  if (level >= 0)
    entry["level"] = level;
  // A change like the others: a watching process reads the file when the count moves.
  file["changes"] = file.value("changes", 0u) + 1;
  const bool written = write_file_bytes(state_, file.dump(2) + "\n");
  ReleaseMutex(lock);
  CloseHandle(lock);
  return written;
}

void lab_session::set_device_state(const std::string& device_id, const char* device_state) const {
  const std::string before = state();
  nlohmann::json file = nlohmann::json::parse(before.empty() ? "{}" : before);
  nlohmann::json& entry = file["devices"][device_id];
  if (!entry.is_object())
    entry = nlohmann::json::object();
  // Leaving the active state counts, so that a watching process that reads the file only after
  // the device is back still learns that it went.
  if (std::string(device_state) != "active" && entry.value("state", "active") == "active")
    entry["generation"] = entry.value("generation", 0u) + 1;
  entry["state"] = device_state;
  // A change like the others: a watching process reads the file when the count moves.
  file["changes"] = file.value("changes", 0u) + 1;
  write_file_bytes(state_, file.dump(2) + "\n");
}

lab_program_run::lab_program_run(const lab_session& lab, const std::wstring& name, unsigned count) {
  std::vector<std::wstring> arguments = {name};
  if (count != 0)
    arguments.push_back(std::to_wstring(count));
  const std::wstring program = environment_path(L"QUARN_LAB_PROGRAM_EXE");
  std::wstring line = build_command_line(program, arguments);
  // The pipes' far ends go to the child alone: inheritable only for its start, so that no later
  // child of this process holds them.
  HANDLE input_far = nullptr;
  HANDLE output_far = nullptr;
  if (!CreatePipe(&input_far, &input_, nullptr, 0) ||
      !CreatePipe(&output_, &output_far, nullptr, 0)) {
    start_error_ = GetLastError();
    return;
  }
  SetHandleInformation(input_far, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  SetHandleInformation(output_far, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  // Its messages go where this process's go.
  HANDLE errors = nullptr;
  const HANDLE own_errors = GetStdHandle(STD_ERROR_HANDLE);
  if (own_errors && own_errors != INVALID_HANDLE_VALUE)
    DuplicateHandle(GetCurrentProcess(), own_errors, GetCurrentProcess(), &errors, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input_far;
  startup.hStdOutput = output_far;
  startup.hStdError = errors;
  lab.set_environment();
  PROCESS_INFORMATION started = {};
  if (CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                     nullptr, &startup, &started)) {
    CloseHandle(started.hThread);
    process_ = started.hProcess;
    process_id_ = started.dwProcessId;
  } else {
    start_error_ = GetLastError();
  }
  CloseHandle(input_far);
  CloseHandle(output_far);
  if (errors)
    CloseHandle(errors);
}

lab_program_run::~lab_program_run() {
  end();
  if (output_)
    CloseHandle(output_);
}

std::string lab_program_run::context(DWORD bound_ms) {
  // Polls, so that the bound holds whatever the child does.
  for (DWORD waited = 0; printed_.find('\n') == std::string::npos && waited <= bound_ms;
       waited += 10) {
    DWORD available = 0;
    if (!output_ || !PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr))
      break;
    if (available == 0) {
      Sleep(10);
      continue;
    }
    char buffer[256];
    DWORD n = 0;
    if (!ReadFile(output_, buffer, available < sizeof buffer ? available : sizeof buffer, &n,
                  nullptr))
      break;
    printed_.append(buffer, n);
  }
  const std::size_t end = printed_.find_first_of("\r\n");
  return end == std::string::npos ? std::string() : printed_.substr(0, end);
}

DWORD lab_program_run::end(DWORD bound_ms) {
  if (input_) {
    CloseHandle(input_);
    input_ = nullptr;
  }
  if (!process_)
    return exit_code_;
  if (WaitForSingleObject(process_, bound_ms) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process_, &exit_code_);
  } else {
    TerminateProcess(process_, ~0u);
    WaitForSingleObject(process_, INFINITE);
    exit_code_ = ~0u;
  }
  CloseHandle(process_);
  process_ = nullptr;
  return exit_code_;
}
