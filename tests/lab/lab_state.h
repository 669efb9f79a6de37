#pragma once

// State that lasts from one process to the next: one JSON file, one section per kind of state,
// one entry per object by key, read and written under a named mutex.

#include <windows.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lab {

// One kind of lasting state (master levels, part levels, defaults, ...): a section of the file.
class state_kind {
public:
  virtual ~state_kind() = default;
  virtual std::string section() const = 0;
  // The state of one object as it is now.
  virtual nlohmann::json save(const std::string& key) const = 0;
  // Applies a saved state; an unknown key or a value of another shape is left alone.
  virtual void load(const std::string& key, const nlohmann::json& value) = 0;
};

// A process's view of the state file. The first use takes the lock and reads the file: the
// process then works on that state alone (a "transaction"), so a read and the change made from
// it (a mute toggle) are one step for every other process. The transaction ends at the end of
// the process, or earlier for a process that waits for changes (end_transaction); after that,
// every change takes the lock for its own write. The lock is a mutex, which belongs to a thread:
// the thread that began the transaction ends it.
class state_store {
public:
  explicit state_store(std::wstring path);
  ~state_store();
  state_store(const state_store&) = delete;
  state_store& operator=(const state_store&) = delete;

  void add_kind(std::unique_ptr<state_kind> kind);

  // Takes the lock and applies the file's state to every kind. Throws std::runtime_error when
  // the lock cannot be taken or the file cannot be read.
  void begin_transaction();
  // Writes what changed and lets the lock go; nothing when no transaction is open. The lock
  // belongs to the thread that began the transaction: called on another thread, it only asks
  // for the end, which that thread makes at its next end_if_asked.
  void end_transaction();
  // The end asked for on another thread, on the thread that began the transaction.
  void end_if_asked();
  bool in_transaction() const { return in_transaction_; }

  // An object's state changed: kept at the end of the transaction, or written at once after it.
  void changed(const std::string& section, const std::string& key);
  // Re-reads the file and applies it, under the lock; for a process outside a transaction that
  // learns of a change made elsewhere.
  void reload();
  // How many changes the file has seen, from every process.
  std::uint64_t change_count() const { return changes_; }

  // Runs work under the lock (held already within a transaction).
  template <class Work> void locked(Work&& work) {
    const bool take = !in_transaction_;
    if (take)
      lock();
    work();
    if (take)
      unlock();
  }

private:
  void lock();
  void unlock();
  nlohmann::json read_file() const;
  void write_file(const nlohmann::json& file) const;
  void apply(const nlohmann::json& file);
  void save_into(nlohmann::json& file, const std::string& section, const std::string& key) const;
  state_kind* kind_of(const std::string& section) const;

  std::wstring path_;
  HANDLE mutex_ = nullptr;
  std::vector<std::unique_ptr<state_kind>> kinds_;
  std::atomic<bool> in_transaction_{false};
  std::atomic<DWORD> owner_{0};
  std::atomic<bool> end_asked_{false};
  std::set<std::pair<std::string, std::string>> dirty_;
  std::uint64_t changes_ = 0;
  std::uint64_t pending_changes_ = 0;
  nlohmann::json file_;
};

// The name of a kernel object that the processes of one state file share, and those of other
// state files do not: "Local\\quarn-lab-KIND-" and a hash of the path, letter case aside.
std::wstring state_object_name(const wchar_t* kind, const std::wstring& state_path);

} // namespace lab
