#include "front/profile/keep.h"

#include "base/grow_list.h"
#include "front/ending.h"
#include "front/profile/hold.h"
#include "front/profile/restore.h"

#include <mmsystem.h>

#include <cstdio>
#include <cwchar>
#include <memory>

using zolib::mxr::zo_mxr;

namespace {

// A session known by its device, its program and its process, and its place among the
// sessions that share all three: a program that starts again is a new process, a second
// session of one process comes after the first.
struct seen_session {
  wide_text device_id;
  wide_text name;
  uint32_t process_id = 0;
  uint32_t place = 0;
  // Taken by the look that saw it first.
  bool taken = false;
};

// A count of sessions of one process and tag (session_tag).
struct session_count {
  uint32_t process_id = 0;
  LPARAM tag = 0;
  uint32_t count = 0;
};

// The entry of the process and the tag in counts, added when missing.
session_count& count_of(grow_list<session_count>& counts, uint32_t process_id, LPARAM tag) {
  for (uint32_t i = 0; i < counts.size(); ++i)
    if (counts[i].process_id == process_id && counts[i].tag == tag)
      return counts[i];
  session_count& added = counts.add();
  added.process_id = process_id;
  added.tag = tag;
  return added;
}

bool same_session(const seen_session& a, const seen_session& b) {
  return a.process_id == b.process_id && a.place == b.place &&
         std::wcscmp(a.name.text(), b.name.text()) == 0 &&
         std::wcscmp(a.device_id.text(), b.device_id.text()) == 0;
}

// A session that the service told of: its process and its tag (session_tag).
struct created_session {
  uint32_t process_id = 0;
  LPARAM tag = 0;
};

// Takes the sessions of one look that the look before did not see; what a look saw is what the
// next one compares with, so that a session that went and came back counts as new. One that went
// and came back between two looks is the same to a listing: keep_first takes it out first.
class appearances final : public session_choice {
public:
  // every: the first look, which takes every session; ahead: whether the sessions this look
  // takes beyond those told of count as taken before the service tells of them (a look on
  // sessions alone, where the listing may show sessions whose news is still on its way).
  void begin(bool every, bool ahead) {
    take_every = every;
    counts_ahead = ahead && !every;
    if (!counts_ahead)
      early.clear();
    now.clear();
  }
  // The service told of `count` sessions of the process and the tag before this look: those that
  // an earlier look already took are no news; the rest are returned.
  uint32_t told(uint32_t process_id, LPARAM tag, uint32_t count) {
    session_count& ahead = count_of(early, process_id, tag);
    const uint32_t absorbed = ahead.count < count ? ahead.count : count;
    ahead.count -= absorbed;
    count_of(told_now, process_id, tag).count += count - absorbed;
    return count - absorbed;
  }
  bool takes(zo_mxr::zo_ctl& session) override {
    seen_session& entry = now.add();
    zo_mxr::zo_dev* const device = session.get_device();
    entry.device_id.assign(device ? device->get_id() : L"");
    entry.name.assign(session.get_name());
    entry.process_id = session.get_process_id();
    for (uint32_t i = 0; i + 1 < now.size(); ++i)
      if (now[i].process_id == entry.process_id &&
          std::wcscmp(now[i].name.text(), entry.name.text()) == 0 &&
          std::wcscmp(now[i].device_id.text(), entry.device_id.text()) == 0)
        ++entry.place;
    if (take_every)
      return true;
    for (uint32_t i = 0; i < seen.size(); ++i)
      if (same_session(seen[i], entry))
        return false;
    entry.taken = true;
    return true;
  }
  // How many of the sessions seen are of the process and the tag, and the endpoint id of the
  // last of them into device_id.
  uint32_t count_seen(uint32_t process_id, LPARAM tag, const wchar_t*& device_id) const {
    uint32_t count = 0;
    for (uint32_t i = 0; i < seen.size(); ++i) {
      if (of(seen[i], process_id, tag)) {
        ++count;
        device_id = seen[i].device_id.text();
      }
    }
    return count;
  }
  // Keeps the first `count` sessions seen of the process and the tag and forgets the others,
  // so that the next look takes the sessions at their places as new.
  void keep_first(uint32_t process_id, LPARAM tag, uint32_t count) {
    grow_list<seen_session> kept;
    for (uint32_t i = 0; i < seen.size(); ++i) {
      if (of(seen[i], process_id, tag)) {
        if (count == 0)
          continue;
        --count;
      }
      kept.add() = std::move(seen[i]);
    }
    seen = std::move(kept);
  }
  // The sessions of a device that came back are new with it, however soon it came back.
  void forget(const wchar_t* device_id) {
    grow_list<seen_session> kept;
    for (uint32_t i = 0; i < seen.size(); ++i)
      if (std::wcscmp(seen[i].device_id.text(), device_id) != 0)
        kept.add() = std::move(seen[i]);
    seen = std::move(kept);
  }
  void end() {
    if (counts_ahead) {
      // What this look took beyond what it was told of is news still on its way.
      grow_list<session_count> taken;
      for (uint32_t i = 0; i < now.size(); ++i)
        if (now[i].taken)
          ++count_of(taken, now[i].process_id,
                     zolib::mxr::session_tag(now[i].device_id.text(), now[i].name.text()))
                .count;
      for (uint32_t i = 0; i < taken.size(); ++i) {
        const uint32_t expected = count_of(told_now, taken[i].process_id, taken[i].tag).count;
        if (taken[i].count > expected)
          count_of(early, taken[i].process_id, taken[i].tag).count += taken[i].count - expected;
      }
    }
    told_now.clear();
    grow_list<seen_session> swap = std::move(seen);
    seen = std::move(now);
    now = std::move(swap);
  }

private:
  static bool of(const seen_session& entry, uint32_t process_id, LPARAM tag) {
    return entry.process_id == process_id &&
           zolib::mxr::session_tag(entry.device_id.text(), entry.name.text()) == tag;
  }

  grow_list<seen_session> seen;
  grow_list<seen_session> now;
  // Sessions looks took before the service told of them, and those told of before this look.
  grow_list<session_count> early;
  grow_list<session_count> told_now;
  bool take_every = false;
  bool counts_ahead = false;
};

// A device of the profile as the last look found it.
struct kept_device {
  bool present = false;
  wide_text id;
  // Its master, which answers no more once the endpoint has gone, even when it came back before
  // the look: then it is set again. Null without a master.
  std::unique_ptr<zo_mxr::zo_ctl> probe;
};

class keeper {
public:
  // hold: what changes afterwards is put back as well (profile_holder).
  keeper(command_state& state, HINSTANCE module, const report_snapshot& profile,
         const loop_ending& ending, bool hold)
      : state(state), profile(profile), ending(ending), window(ending.window()),
        restorer(state, module), kept(new kept_device[profile.devices.size()]),
        holder(hold ? new profile_holder(state, module, restorer, profile, window) : nullptr) {}

  // The first restore, as -r makes it: result_output_failed when standard output failed,
  // result_control_failed when it reached no audio service, else result_ok.
  uint32_t restore_all();
  // The message loop up to the quit: 0; 40006 when a change was refused since the first
  // restore began; 40008 when standard output fails.
  uint32_t run();
  // Lets go of every control and device.
  void release();

private:
  // The probes of the devices paired now.
  void take_probes();
  // Devices that are back or new get their levels, and their sessions are looked at anew.
  void look_at_devices();
  // Sessions that appeared get their levels; after_devices: the look of devices that moved, whose
  // sessions all count as new.
  void look_at_sessions(bool after_devices);
  // The sessions that the service told of are forgotten where a look saw sessions at their
  // places before: they closed and opened again in between.
  void forget_reopened();
  // What the run would end with now, also for a close or the session's end.
  uint32_t outcome() const { return restorer.any_refused() ? result_control_failed : result_ok; }

  command_state& state;
  const report_snapshot& profile;
  const loop_ending& ending;
  const HWND window;
  profile_restorer restorer;
  appearances sessions;
  // Told of since the last look.
  grow_list<created_session> created;
  std::unique_ptr<kept_device[]> kept;
  std::unique_ptr<profile_holder> holder;
  // Everything went, within a message of the loop (the end of the session): nothing more is
  // looked at.
  bool released = false;
};

uint32_t keeper::restore_all() {
  sessions.begin(true, false);
  const uint32_t result = restorer.run(profile, &sessions);
  sessions.end();
  take_probes();
  if (holder)
    holder->take();
  ending.set_exit_code(outcome());
  if (result == result_output_failed)
    return result_output_failed;
  return restorer.reached_services() ? result_ok : result_control_failed;
}

void keeper::take_probes() {
  for (uint32_t i = 0; i < profile.devices.size(); ++i) {
    kept_device& entry = kept[i];
    zo_mxr::zo_dev* const device = restorer.paired(i);
    entry.present = device != nullptr;
    entry.id.assign(device ? device->get_id() : L"");
    entry.probe = device ? device->get_control(zolib::mxr::select_master, 0, 0) : nullptr;
  }
}

void keeper::look_at_devices() {
  const uint32_t count = profile.devices.size();
  std::unique_ptr<bool[]> stayed(new bool[count]);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t volume = 0;
    bool muted = false;
    kept_device& entry = kept[i];
    stayed[i] = entry.present && (!entry.probe || entry.probe->read_state(volume, muted));
    // The controls go before the devices of their pairing.
    entry.probe.reset();
  }
  if (!restorer.pair(profile)) {
    take_probes();
    return;
  }
  bool moved = false;
  for (uint32_t i = 0; i < count; ++i) {
    zo_mxr::zo_dev* const device = restorer.paired(i);
    const bool same = device && stayed[i] && std::wcscmp(kept[i].id.text(), device->get_id()) == 0;
    moved = moved || kept[i].present != (device != nullptr) || (device && !same);
    if (device && !same) {
      restorer.restore_levels(*device, profile.devices[i]);
      sessions.forget(device->get_id());
    }
  }
  take_probes();
  // A device of the profile that came or went moves the default roles it claims: the first of
  // the profile's devices claiming each that is there takes it again, where it went elsewhere.
  if (moved)
    restorer.restore_defaults(profile, true);
  else if (holder)
    // Held, a default goes back whoever moved it.
    holder->put_back_defaults();
  // Endpoints that came have session managers of their own.
  if (moved)
    state.mixer->notify_sessions(window);
  look_at_sessions(true);
}

void keeper::forget_reopened() {
  for (uint32_t i = 0; i < created.size(); ++i) {
    const created_session told = created[i];
    // Each process and tag once, with the count of its sessions told of.
    bool earlier = false;
    uint32_t told_of = 0;
    for (uint32_t j = 0; j < created.size(); ++j) {
      const bool same = created[j].process_id == told.process_id && created[j].tag == told.tag;
      earlier = earlier || (same && j < i);
      told_of += same ? 1 : 0;
    }
    if (earlier)
      continue;
    // Sessions a look took already are no news.
    told_of = sessions.told(told.process_id, told.tag, told_of);
    const wchar_t* device_id = L"";
    const uint32_t seen = sessions.count_seen(told.process_id, told.tag, device_id);
    if (told_of == 0 || seen == 0)
      continue;
    for (uint32_t d = 0; d < profile.devices.size(); ++d) {
      zo_mxr::zo_dev* const device = restorer.paired(d);
      if (!device || std::wcscmp(device->get_id(), device_id) != 0)
        continue;
      // The live sessions of the process and the tag: the last of them are those told of, new
      // whether they opened for the first time or again; those before them were seen.
      uint32_t live = 0;
      const std::unique_ptr<zo_mxr::zo_sessions> listed = device->get_sessions(0);
      for (uint32_t n = 0; listed && n < listed->get_count(); ++n) {
        const std::unique_ptr<zo_mxr::zo_ctl> session = listed->get_control(n);
        if (session && session->get_process_id() == told.process_id &&
            zolib::mxr::session_tag(device->get_id(), session->get_name()) == told.tag)
          ++live;
      }
      sessions.keep_first(told.process_id, told.tag, live > told_of ? live - told_of : 0);
      break;
    }
  }
  created.clear();
}

void keeper::look_at_sessions(bool after_devices) {
  // The first, so that what the news tells is weighed against what earlier looks took.
  sessions.begin(false, !after_devices);
  forget_reopened();
  for (uint32_t i = 0; i < profile.devices.size(); ++i)
    if (zo_mxr::zo_dev* const device = restorer.paired(i))
      restorer.restore_new_sessions(*device, profile.devices[i], sessions);
  sessions.end();
  if (holder)
    holder->take();
}

uint32_t keeper::run() {
  MSG message = {};
  // GetMessageW gives 0 for the quit and -1 when it fails; either ends the keeper.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    bool devices_due = false;
    bool sessions_due = false;
    bool quit = false;
    // What is queued already joins this round: several arrivals cost one look.
    do {
      if (message.message == WM_QUIT)
        quit = true;
      else if (message.message == MM_MIXM_LINE_CHANGE)
        devices_due = true;
      else if (message.message == zolib::mxr::session_created_message) {
        sessions_due = true;
        created_session& told = created.add();
        told.process_id = static_cast<uint32_t>(message.wParam);
        told.tag = message.lParam;
      } else if (!holder || !holder->heard(message))
        DispatchMessageW(&message);
    } while (!quit && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    if (released)
      break;
    if (devices_due)
      look_at_devices();
    else if (sessions_due)
      look_at_sessions(false);
    if (holder)
      holder->put_back_due();
    // A refusal was named on standard error and ends the run with 40006 whenever it ends; only
    // standard output ends it at once.
    const uint32_t result = restorer.take_result();
    ending.set_exit_code(result == result_output_failed ? result : outcome());
    if (result == result_output_failed)
      return result_output_failed;
    if (quit)
      break;
  }
  return outcome();
}

void keeper::release() {
  if (holder)
    holder->release();
  for (uint32_t i = 0; i < profile.devices.size(); ++i) {
    kept[i].present = false;
    kept[i].probe.reset();
  }
  restorer.close();
  released = true;
}

// What the ending releases when the session or the console ends the keeper.
struct keep_run {
  command_state& state;
  keeper* kept = nullptr;
};

void release_run(void* owner) {
  keep_run& run = *static_cast<keep_run*>(owner);
  if (run.kept)
    run.kept->release();
  run.state.control.reset();
  run.state.device.reset();
  run.state.mixer.reset();
  std::fflush(stdout);
}

uint32_t keep_until_the_end(command_state& state, keeper& kept, HWND window) {
  // Registered before the first restore, so that nothing that appears meanwhile goes unseen.
  const bool devices = state.mixer->notify_devices(window);
  const bool sessions = state.mixer->notify_sessions(window);
  // A restore that reached nothing ends as -r's would.
  const uint32_t first = kept.restore_all();
  if (first != result_ok)
    return first;
  if (!devices && !sessions)
    return result_control_failed;
  return kept.run();
}

} // namespace

uint32_t run_keep(command_state& state, HINSTANCE module, const wchar_t* source, bool hold) {
  report_snapshot profile;
  const uint32_t read = read_profile_source(state, module, source, profile);
  if (read != result_ok)
    return read;
  keep_run run{state};
  const loop_ending ending(release_run, &run);
  if (!ending.window())
    return result_control_failed;
  keeper kept(state, module, profile, ending, hold);
  run.kept = &kept;
  const uint32_t result = keep_until_the_end(state, kept, ending.window());
  ending.set_exit_code(result);
  run.kept = nullptr;
  kept.release();
  if (state.mixer) {
    state.mixer->notify_sessions(nullptr);
    state.mixer->notify_devices(nullptr);
  }
  return result;
}
