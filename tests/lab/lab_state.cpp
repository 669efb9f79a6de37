#include "lab_state.h"

#include "tests/support/file_bytes.h"
#include "tests/support/test_text.h"

#include <cwchar>
#include <cwctype>
#include <stdexcept>

namespace lab {
namespace {

constexpr DWORD lock_timeout_ms = 120000;

} // namespace

std::wstring state_object_name(const wchar_t* kind, const std::wstring& state_path) {
  std::uint64_t hash = 1469598103934665603ull;
  for (wchar_t c : state_path) {
    hash ^= static_cast<std::uint64_t>(std::towlower(c));
    hash *= 1099511628211ull;
  }
  wchar_t digits[17];
  swprintf(digits, 17, L"%016llx", static_cast<unsigned long long>(hash));
  return std::wstring(L"Local\\quarn-lab-") + kind + L"-" + digits;
}

// One mutex per state file: processes of other state files never wait for each other.
state_store::state_store(std::wstring path) : path_(std::move(path)) {
  mutex_ = CreateMutexW(nullptr, FALSE, state_object_name(L"state", path_).c_str());
  if (!mutex_)
    throw std::runtime_error("cannot create the state lock (error " +
                             std::to_string(GetLastError()) + ")");
}

state_store::~state_store() {
  if (mutex_)
    CloseHandle(mutex_);
}

void state_store::add_kind(std::unique_ptr<state_kind> kind) {
  kinds_.push_back(std::move(kind));
}

state_kind* state_store::kind_of(const std::string& section) const {
  for (const auto& kind : kinds_) {
    if (kind->section() == section)
      return kind.get();
  }
  return nullptr;
}

void state_store::lock() {
  // A process that ended while holding the lock leaves it abandoned: its last write stands.
  const DWORD waited = WaitForSingleObject(mutex_, lock_timeout_ms);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
    throw std::runtime_error("the state lock of " + ascii(path_) + " was not free within " +
                             std::to_string(lock_timeout_ms / 1000) + " s");
}

void state_store::unlock() {
  ReleaseMutex(mutex_);
}

nlohmann::json state_store::read_file() const {
  std::string bytes;
  if (!read_file_bytes(path_, bytes, FILE_SHARE_READ | FILE_SHARE_DELETE) || bytes.empty())
    return nlohmann::json::object();
  nlohmann::json file = nlohmann::json::parse(bytes, nullptr, false);
  if (!file.is_object())
    throw std::runtime_error("the state file " + ascii(path_) +
                             " is not a JSON object; delete it to start afresh");
  return file;
}

// A whole new file replaces the old one at once, so a reader never sees half of it.
void state_store::write_file(const nlohmann::json& file) const {
  const std::wstring temporary = path_ + L".new";
  if (!write_file_bytes(temporary, file.dump(2) + "\n") ||
      !MoveFileExW(temporary.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING))
    DeleteFileW(temporary.c_str());
}

void state_store::apply(const nlohmann::json& file) {
  const auto counter = file.find("changes");
  changes_ =
      counter != file.end() && counter->is_number_unsigned() ? counter->get<std::uint64_t>() : 0;
  for (const auto& kind : kinds_) {
    const auto section = file.find(kind->section());
    if (section == file.end() || !section->is_object())
      continue;
    for (const auto& entry : section->items())
      kind->load(entry.key(), entry.value());
  }
}

void state_store::save_into(nlohmann::json& file, const std::string& section,
                            const std::string& key) const {
  if (const state_kind* kind = kind_of(section))
    file[section][key] = kind->save(key);
}

void state_store::begin_transaction() {
  if (in_transaction_)
    return;
  lock();
  try {
    file_ = read_file();
    apply(file_);
  } catch (...) {
    unlock();
    throw;
  }
  owner_ = GetCurrentThreadId();
  end_asked_ = false;
  in_transaction_ = true;
}

void state_store::end_transaction() {
  if (!in_transaction_)
    return;
  if (owner_ != GetCurrentThreadId()) {
    end_asked_ = true;
    return;
  }
  if (!dirty_.empty()) {
    for (const auto& entry : dirty_)
      save_into(file_, entry.first, entry.second);
    changes_ += pending_changes_;
    file_["changes"] = changes_;
    write_file(file_);
  }
  dirty_.clear();
  pending_changes_ = 0;
  in_transaction_ = false;
  unlock();
}

void state_store::end_if_asked() {
  if (end_asked_ && owner_ == GetCurrentThreadId())
    end_transaction();
}

void state_store::changed(const std::string& section, const std::string& key) {
  if (in_transaction_) {
    dirty_.insert({section, key});
    ++pending_changes_;
    return;
  }
  lock();
  try {
    nlohmann::json file = read_file();
    save_into(file, section, key);
    const auto counter = file.find("changes");
    changes_ =
        (counter != file.end() && counter->is_number_unsigned() ? counter->get<std::uint64_t>()
                                                                : 0) +
        1;
    file["changes"] = changes_;
    write_file(file);
  } catch (...) {
    unlock();
    throw;
  }
  unlock();
}

void state_store::reload() {
  locked([this] { apply(in_transaction_ ? file_ : read_file()); });
}

} // namespace lab
