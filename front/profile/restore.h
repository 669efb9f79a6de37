#pragma once

#include "front/command_state.h"
#include "mixer/report_snapshot.h"

#include <cwchar>
#include <memory>

// -r SOURCE: reads a report (-j) from the file SOURCE, or from standard input for "-", checks
// it whole, then restores it (restore_profile). An unreadable source gives
// result_control_failed, a document that is no report result_param_error, each with a line on
// standard error that names the file or the line and column; nothing is changed then.
uint32_t run_restore(command_state& state, HINSTANCE module, const wchar_t* source);

// Reads SOURCE as run_restore does: result_ok with the profile, else the code of run_restore,
// after its line on standard error.
uint32_t read_profile_source(command_state& state, HINSTANCE module, const wchar_t* source,
                             report_snapshot& profile);

// The name of the profile's device in lines: its name, else its id.
const wchar_t* profile_label(const report_device& saved);

// Puts the machine back as the profile tells, as commands would, printing their status lines;
// what the profile does not name is left as it is. Each device goes by its id, else by the
// active device of its flow (of either flow where it names none) and exact name, else by the
// first such device whose name begins with the profile's name, as $NAME finds it; each numbered
// control by its number where the name there is the same (either alone where the profile gives
// one), else by its exact name; each session by its program's exact name, in order, and a
// program's live sessions beyond those saved as its first saved one; the default roles come
// last, each role of a flow to the first device of the document that claims it and is there. A
// control's levels change as one: its old levels stay or the profile's are there. Each item not
// restored (not there, not readable, or refused) is named on standard error and the rest still
// restored; then result_control_failed.
uint32_t restore_profile(command_state& state, HINSTANCE module, const report_snapshot& profile);

// What became of an item of a profile; each but done is the string-table id of its message.
enum class restore_outcome : uint32_t {
  done = 0,
  // Not there: no such device, control, session or mute.
  missing = IDS_RESTORE_MISSING,
  // A read that the change or its status line needs failed.
  unreadable = IDS_RESTORE_UNREAD,
  // The platform refused a change.
  refused = IDS_RESTORE_REFUSED,
};

// What the item of a line is: a device, its master, a numbered control, a program's session, or
// the device's default roles.
// A control named by its number alone is control_number, its name the number in decimals.
enum class profile_item { device, master, control, control_number, session, default_roles };

// "<why>, not restored: " (why is not done) and the item as a command would select it, on standard
// error as a line of its own: `$"DEVICE"`, with ` m`, ` #"CONTROL"`, ` @"PROGRAM"` or ` *` after
// it (` #N` for a control named by its number alone), each name in double quotes with a double
// quote inside it doubled, as the commands read it.
void write_not_restored(command_state& state, HINSTANCE module, restore_outcome why,
                        const wchar_t* device, profile_item item = profile_item::device,
                        const wchar_t* name = L"");

// The item as a command would select it, after what: `$"DEVICE"`, with ` m`, ` #"CONTROL"`,
// ` @"PROGRAM"` or ` *` after it, as write_not_restored names it.
void append_item(wide_text& what, const wchar_t* device, profile_item item, const wchar_t* name);

// How lines name a numbered control of a profile: by its name, else by its number (into name).
profile_item control_item(const report_control& item, wide_text& name);

// The saved session that a restore gives a live session of the device.
struct session_pair {
  // Its place in the saved device's sessions; their count for none: a session of a program that
  // the profile does not name, or one that did not open.
  uint32_t saved = 0;
  // A session of the program beyond those saved, which gets the program's first saved one.
  bool beyond = false;
};

// For each live session, in list order (null: one that did not open): the saved sessions of each
// program go in order to its live sessions in list order, and those beyond them get its first.
void pair_sessions(const grow_list<std::unique_ptr<zolib::mxr::zo_mxr::zo_ctl>>& live,
                   const report_device& saved, grow_list<session_pair>& pairs);

// Whether a default that moved away from a device of the profile goes back to it now.
class default_gate {
public:
  // index: the device's place in the profile.
  virtual bool may_move(uint32_t index) = 0;

protected:
  ~default_gate() = default;
};

// Which of a device's live sessions a restore sets.
class session_choice {
public:
  // Asked for each live session that a saved one is paired with, in the order of the saved
  // sessions (each program's in list order), then for each live session of a program in the
  // profile beyond those saved, in list order: true to set it.
  virtual bool takes(zolib::mxr::zo_mxr::zo_ctl& session) = 0;

protected:
  ~session_choice() = default;
};

// The matching and the changes of restore_profile, for a profile put back whole or one device
// at a time.
class profile_restorer {
public:
  profile_restorer(command_state& state, HINSTANCE module) : state(state), module(module) {}

  // restore_profile, setting only the sessions that choice takes (every one when null).
  uint32_t run(const report_snapshot& profile, session_choice* choice = nullptr);
  // Opens every device anew and pairs the profile's devices with them, as run does; false when
  // the audio services cannot be reached. The devices of the pairing before it go.
  bool pair(const report_snapshot& profile);
  // Lets go of the devices of the pairing.
  void close();
  // The open device paired with the profile's device `index`, or null; valid until the next
  // pairing.
  zolib::mxr::zo_mxr::zo_dev* paired(uint32_t index) const;
  // The device line, then the master and the numbered controls as run sets them.
  void restore_levels(zolib::mxr::zo_mxr::zo_dev& device, const report_device& saved);
  // The sessions that choice takes, as run sets them, the device line before the first unless
  // the last line was the device's; saved sessions without a live one are not named.
  void restore_new_sessions(zolib::mxr::zo_mxr::zo_dev& device, const report_device& saved,
                            session_choice& choice);
  // The default roles of the devices paired, each role of a flow to the first device of the
  // profile that claims it, with its Default: line; moved_only: only the roles that such a
  // device no longer holds; gate, when given, asked before each device's roles move.
  void restore_defaults(const report_snapshot& profile, bool moved_only,
                        default_gate* gate = nullptr);
  // For each numbered control of the saved device, in order, the device's control that a
  // restore sets, or null; false when a control did not open or the topology was not read
  // whole, so that one not found may yet be there.
  bool match_controls(zolib::mxr::zo_mxr::zo_dev& device, const report_device& saved,
                      grow_list<std::unique_ptr<zolib::mxr::zo_mxr::zo_ctl>>& matched);
  // A master or numbered control, or a session, set again as run sets it, with its status line
  // and the device line before it unless the last line was the device's.
  void put_back_level(zolib::mxr::zo_mxr::zo_dev& device, zolib::mxr::zo_mxr::zo_ctl& control,
                      const report_level& saved, bool master, const wchar_t* name,
                      profile_item item);
  void put_back_session(zolib::mxr::zo_mxr::zo_dev& device, zolib::mxr::zo_mxr::zo_ctl& session,
                        const report_session& saved);
  // What the changes since the last call came to: result_ok; result_control_failed when
  // something was missing or refused; result_output_failed when standard output failed.
  uint32_t take_result();
  // Whether the last pairing reached the audio services: a device opened, or none was there.
  bool reached_services() const { return reached; }
  // Whether a change was refused or a state could not be read since the restorer was made:
  // more than something not there (yet).
  bool any_refused() const { return refused; }

private:
  struct open_device {
    std::unique_ptr<zolib::mxr::zo_mxr::zo_dev> device;
    bool claimed = false;
  };

  enum class device_match { id, name, beginning };
  // The first open device not claimed yet whose id is the profile's device's, or whose name is
  // its name or begins with it, of its flow where it names one; null when none.
  zolib::mxr::zo_mxr::zo_dev* find_device(const report_device& saved, device_match match);
  void restore_device(zolib::mxr::zo_mxr::zo_dev& device, const report_device& saved,
                      session_choice* choice);
  void restore_controls(zolib::mxr::zo_mxr::zo_dev& device, const report_device& saved);
  // quiet: no line for a saved session without a live one, and the device line only before
  // the first session set.
  void restore_sessions(zolib::mxr::zo_mxr::zo_dev& device, const report_device& saved,
                        session_choice* choice, bool quiet);
  // Sets the level and mute of a master or a numbered control, then prints its status line;
  // an item not restored gets its line on standard error.
  void restore_level(zolib::mxr::zo_mxr::zo_ctl& control, const report_level& saved, bool master,
                     const wchar_t* device, const wchar_t* name, profile_item item);
  // The levels of a master, or of a numbered control, as one change: the old levels stay or
  // the profile's are there, never a mix.
  restore_outcome master_levels(zolib::mxr::zo_mxr::zo_ctl& control, const report_level& saved);
  restore_outcome control_levels(zolib::mxr::zo_mxr::zo_ctl& control, const report_level& saved);
  // Sets a live session to a saved one's level and mute and prints its status line.
  void restore_session(zolib::mxr::zo_mxr::zo_ctl& session, const report_session& saved,
                       const wchar_t* device);
  // The line on standard error of an item not restored; nothing for done.
  void report(restore_outcome outcome, const wchar_t* device, profile_item item,
              const wchar_t* name = L"");
  void device_line(zolib::mxr::zo_mxr::zo_dev& device);
  // The control's status line from what was read; false, without a line, when a read failed.
  bool status(zolib::mxr::zo_mxr::zo_ctl& control);

  command_state& state;
  HINSTANCE module;
  grow_list<open_device> devices;
  // For each device of the profile, its open device or null.
  grow_list<zolib::mxr::zo_mxr::zo_dev*> found;
  // The device whose line comes before the next status line.
  zolib::mxr::zo_mxr::zo_dev* line_due = nullptr;
  // Whether the last line was a device line of the device's endpoint, or a status line after it.
  bool last_line_is(zolib::mxr::zo_mxr::zo_dev& device) const {
    return last_line.length() > 0 && std::wcscmp(last_line.text(), device.get_id()) == 0;
  }
  // The endpoint id of the last device line, within this pairing; empty after another line.
  wide_text last_line;
  // Whether every device counted opened at the last pairing.
  bool all_open = true;
  bool failed = false;
  bool output_failed = false;
  bool reached = false;
  bool refused = false;
};
