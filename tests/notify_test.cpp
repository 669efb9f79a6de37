// Control change notifications: the callback objects, their registration by controls of a
// device with a window, the message they post and its recognition.

#include "mixer/zo_dev_notify.h"
#include "mixer/zo_notify.h"

#include "fake_sessions.h"
#include "fake_topology.h"
#include "support/each_failing_call.h"
#include "support/ledger.h"
#include "support/test_windows.h"

#include <gtest/gtest.h>

#include <objidl.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using zolib::mxr::zo_mxr;
using zolib::mxr::zo_mxr_ca;

constexpr UINT change_message = 0x3D1;
// MM_MIXM_LINE_CHANGE as the multimedia headers publish it.
constexpr UINT line_message = 0x3D0;

WPARAM value_of(const void* pointer) {
  return reinterpret_cast<WPARAM>(pointer);
}

AUDIO_VOLUME_NOTIFICATION_DATA some_volume_data() {
  AUDIO_VOLUME_NOTIFICATION_DATA data = {};
  data.fMasterVolume = 0.25f;
  data.nChannels = 1;
  return data;
}

// ---- the callback objects on their own

// Counts its own end, to see when Release deletes.
class probe final : public zolib::zo_i_com_base<IControlChangeNotify, 0> {
public:
  explicit probe(bool& gone) : gone(gone) {}
  HRESULT STDMETHODCALLTYPE OnNotify(DWORD, LPCGUID) override { return S_OK; }

private:
  ~probe() override { gone = true; }
  bool& gone;
};

TEST(change_callbacks, count_from_one_and_the_last_release_deletes) {
  bool gone = false;
  probe* object = new probe(gone);
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->AddRef(), 3u);
  EXPECT_EQ(object->Release(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_FALSE(gone);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_TRUE(gone);
}

TEST(change_callbacks, the_count_survives_threads_that_race) {
  bool gone = false;
  // Reached through a volatile slot, so that the calls stay real virtual calls.
  IUnknown* volatile shared = new probe(gone);
  constexpr int threads = 8;
  constexpr ULONG rounds = 100000;
  // All up, then all down: a lost update shows in the count and never reaches 0 early.
  const auto race = [&](ULONG (*step)(IUnknown*)) {
    // The threads start together, so that their calls overlap.
    std::atomic<int> waiting{threads};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        --waiting;
        while (waiting.load() > 0)
          std::this_thread::yield();
        for (ULONG i = 0; i < rounds; ++i)
          step(shared);
      });
    for (std::thread& worker : workers)
      worker.join();
  };
  race([](IUnknown* object) { return object->AddRef(); });
  EXPECT_EQ(shared->AddRef(), threads * rounds + 2);
  race([](IUnknown* object) { return object->Release(); });
  EXPECT_FALSE(gone);
  EXPECT_EQ(shared->Release(), 1u);
  EXPECT_EQ(shared->Release(), 0u);
  EXPECT_TRUE(gone);
}

// Asks `object` for `iid`; "ok" with the same object and one more reference, or "refused"
// with a null out pointer and no reference taken.
template <class T> std::string answer_to(T* object, REFIID iid) {
  int sentinel = 0;
  void* out = &sentinel;
  const HRESULT result = object->QueryInterface(iid, &out);
  std::string text;
  if (result == S_OK && out == static_cast<void*>(static_cast<IUnknown*>(object)))
    text = "ok";
  else if (result == E_NOINTERFACE && out == nullptr)
    text = "refused";
  else
    return "bad answer";
  // One reference more after "ok", none after "refused".
  const ULONG count = object->AddRef();
  object->Release();
  if (count != (text == "ok" ? 3u : 2u))
    return text + " with a wrong count";
  if (text == "ok")
    static_cast<IUnknown*>(out)->Release();
  return text;
}

TEST(change_callbacks, query_interface_answers_iunknown_and_its_own_interface_only) {
  auto* endpoint = new zo_mxr_ca::zo_aepv_cb(nullptr, nullptr);
  auto* part = new zo_mxr_ca::zo_ctlchg_ntfy(nullptr, nullptr);
  struct iid_case {
    const char* name;
    IID iid;
    const char* endpoint_answer;
    const char* part_answer;
  } const cases[] = {
      {"IUnknown", __uuidof(IUnknown), "ok", "ok"},
      {"IAudioEndpointVolumeCallback", __uuidof(IAudioEndpointVolumeCallback), "ok", "refused"},
      {"IControlChangeNotify", __uuidof(IControlChangeNotify), "refused", "ok"},
      {"IAudioEndpointVolume", __uuidof(IAudioEndpointVolume), "refused", "refused"},
      {"IAudioVolumeLevel", __uuidof(IAudioVolumeLevel), "refused", "refused"},
      {"IMarshal", __uuidof(IMarshal), "refused", "refused"},
      {"IAgileObject", __uuidof(IAgileObject), "refused", "refused"},
      {"IDispatch", __uuidof(IDispatch), "refused", "refused"},
      {"GUID_NULL", GUID_NULL, "refused", "refused"},
  };
  for (const iid_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer_to(endpoint, c.iid), c.endpoint_answer);
    EXPECT_EQ(answer_to(part, c.iid), c.part_answer);
  }
  EXPECT_EQ(endpoint->Release(), 0u);
  EXPECT_EQ(part->Release(), 0u);
}

TEST(change_callbacks, on_notify_posts_the_watched_pointer_and_nothing_else) {
  hidden_window window;
  ASSERT_TRUE(window.get());
  int endpoint_volume = 0;
  int mute = 0;
  auto* endpoint = new zo_mxr_ca::zo_aepv_cb(
      reinterpret_cast<IAudioEndpointVolume*>(&endpoint_volume), window.get());
  auto* part = new zo_mxr_ca::zo_ctlchg_ntfy(reinterpret_cast<IUnknown*>(&mute), window.get());
  AUDIO_VOLUME_NOTIFICATION_DATA data = some_volume_data();
  const GUID context = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

  EXPECT_EQ(endpoint->OnNotify(&data), S_OK);
  EXPECT_EQ(window.take(), (std::vector<posted>{{change_message, value_of(&endpoint_volume), 0}}));
  EXPECT_EQ(part->OnNotify(GetCurrentProcessId(), &context), S_OK);
  EXPECT_EQ(part->OnNotify(0, nullptr), S_OK);
  EXPECT_EQ(window.take(), (std::vector<posted>{{change_message, value_of(&mute), 0},
                                                {change_message, value_of(&mute), 0}}));

  // From the service's threads the message still reaches the window's thread.
  std::thread service([&] {
    endpoint->OnNotify(&data);
    part->OnNotify(0, nullptr);
  });
  service.join();
  EXPECT_EQ(window.take(), (std::vector<posted>{{change_message, value_of(&endpoint_volume), 0},
                                                {change_message, value_of(&mute), 0}}));

  // A window that has gone: the post fails and nobody hears of it.
  window.destroy();
  EXPECT_EQ(endpoint->OnNotify(&data), S_OK);
  EXPECT_EQ(part->OnNotify(0, nullptr), S_OK);

  EXPECT_EQ(endpoint->Release(), 0u);
  EXPECT_EQ(part->Release(), 0u);
}

// A change that carries this process's own event context is no news to its callbacks; one with
// any other context, another process's among them, or with none, is.
TEST(change_callbacks, a_change_with_the_own_event_context_posts_nothing) {
  hidden_window window;
  ASSERT_TRUE(window.get());
  int endpoint_volume = 0;
  int mute = 0;
  int session = 0;
  auto* endpoint = new zo_mxr_ca::zo_aepv_cb(
      reinterpret_cast<IAudioEndpointVolume*>(&endpoint_volume), window.get());
  auto* part = new zo_mxr_ca::zo_ctlchg_ntfy(reinterpret_cast<IUnknown*>(&mute), window.get());
  auto* events = new zo_mxr_ca::zo_session_events(
      reinterpret_cast<IAudioSessionControl2*>(&session), window.get());
  const GUID own = zolib::mxr::own_event_context();
  // The same mark from another process differs in the process id alone.
  GUID other_process = own;
  other_process.Data1 ^= 0x10000;
  GUID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_NE(zolib::mxr::event_context_for(window.get()), nullptr);
  EXPECT_EQ(zolib::mxr::event_context_for(nullptr), nullptr);

  AUDIO_VOLUME_NOTIFICATION_DATA data = some_volume_data();
  data.guidEventContext = own;
  EXPECT_EQ(endpoint->OnNotify(&data), S_OK);
  EXPECT_EQ(part->OnNotify(GetCurrentProcessId(), &own), S_OK);
  EXPECT_EQ(events->OnSimpleVolumeChanged(0.5f, FALSE, &own), S_OK);
  EXPECT_EQ(window.take(), std::vector<posted>{});

  GUID none = GUID_NULL;
  for (const GUID* context : {&other_process, &other, &none}) {
    data.guidEventContext = *context;
    endpoint->OnNotify(&data);
    part->OnNotify(0, context);
    events->OnSimpleVolumeChanged(0.5f, TRUE, context);
  }
  part->OnNotify(0, nullptr);
  events->OnSimpleVolumeChanged(0.5f, TRUE, nullptr);
  std::vector<posted> expected;
  for (int n = 0; n < 3; ++n)
    expected.insert(expected.end(), {{change_message, value_of(&endpoint_volume), 0},
                                     {change_message, value_of(&mute), 0},
                                     {change_message, value_of(&session), 0}});
  expected.insert(expected.end(),
                  {{change_message, value_of(&mute), 0}, {change_message, value_of(&session), 0}});
  EXPECT_EQ(window.take(), expected);

  EXPECT_EQ(endpoint->Release(), 0u);
  EXPECT_EQ(part->Release(), 0u);
  EXPECT_EQ(events->Release(), 0u);
}

// ---- controls of the HD-audio shaped playback device

// The codec, and its default device asked for with the window, without one, or not yet.
struct codec {
  hidden_window window;
  fakes::fake_audio audio;
  fakes::hd_audio_playback_parts parts = fakes::hd_audio_playback(audio);
  std::unique_ptr<zo_mxr> mixer = std::make_unique<zo_mxr_ca>(audio.new_enumerator());
  std::unique_ptr<zo_mxr::zo_dev> device;

  enum class start { with_window, without_window, no_device };
  explicit codec(start how = start::with_window) {
    if (how != start::no_device)
      device =
          mixer->get_device_by_name(nullptr, how == start::with_window ? window.get() : nullptr);
  }

  std::unique_ptr<zo_mxr::zo_ctl> master() {
    return device->get_control(zolib::mxr::select_master, 0, 0);
  }
  std::unique_ptr<zo_mxr::zo_ctl> numbered(uint32_t number) {
    return device->get_control(zolib::mxr::select_number, 0, number);
  }
  fakes::fake_endpoint_volume& last_volume() const { return *parts.device.volumes().back(); }
  // The interface pointers of the newest control on them, as the control holds them.
  WPARAM endpoint_value() const {
    return value_of(static_cast<IAudioEndpointVolume*>(&last_volume()));
  }
  static WPARAM control_value(const fakes::fake_part& part) {
    return part.activated().empty() ? 0 : value_of(part.activated().back());
  }

  // Every callback that some double holds registered now.
  std::vector<IUnknown*> registered() const {
    std::vector<IUnknown*> found;
    for (const fakes::fake_endpoint_volume* volume : parts.device.volumes())
      for (IAudioEndpointVolumeCallback* callback : volume->callbacks())
        found.push_back(callback);
    for (const fakes::fake_topology* topology : {&parts.endpoint, &parts.adapter, &parts.wave})
      for (const fakes::fake_part* part : topology->parts())
        for (const fakes::registered_callback& callback : part->callbacks())
          found.push_back(callback.notify);
    return found;
  }
  size_t registrations_of(IUnknown* callback) const {
    size_t count = 0;
    for (IUnknown* one : registered())
      count += one == callback ? 1 : 0;
    return count;
  }

  void end() {
    device.reset();
    mixer.reset();
    expect_each_released_once(audio.world);
  }
};

TEST(notification_registration, a_master_control_registers_one_endpoint_callback) {
  codec c;
  ASSERT_TRUE(c.window.get());
  ASSERT_TRUE(c.device);
  std::unique_ptr<zo_mxr::zo_ctl> master = c.master();
  ASSERT_TRUE(master);
  ASSERT_EQ(c.last_volume().callbacks().size(), 1u);
  EXPECT_EQ(c.registered().size(), 1u);
  EXPECT_EQ(c.audio.world.count("IAudioEndpointVolume::RegisterControlChangeNotify"), 1u);
  EXPECT_EQ(c.audio.world.count("IPart::RegisterControlChangeCallback"), 0u);

  AUDIO_VOLUME_NOTIFICATION_DATA data = some_volume_data();
  EXPECT_EQ(c.last_volume().callbacks()[0]->OnNotify(&data), S_OK);
  EXPECT_EQ(c.window.take(), (std::vector<posted>{{change_message, c.endpoint_value(), 0}}));
  master.reset();
  c.end();
}

TEST(notification_registration, a_numbered_control_registers_one_callback_per_interface_obtained) {
  struct unit_case {
    const char* name;
    bool volume_works;
    bool mute_works;
  } const cases[] = {
      {"volume and mute", true, true},
      {"volume only", true, false},
      {"mute only", false, true},
  };
  for (const unit_case& u : cases) {
    SCOPED_TRACE(u.name);
    codec c;
    ASSERT_TRUE(c.device);
    // The walk must still find both parts, so only the control's own activation fails.
    c.audio.world.on_call = [&](const fakes::fake_object& object, const char* name) {
      if (std::string(name) != "IPart::Activate" ||
          c.audio.world.count("IDeviceTopology::GetPartById") == 0)
        return;
      if (&object == &c.parts.master_volume && !u.volume_works)
        c.parts.master_volume.fail("IPart::Activate");
      if (&object == &c.parts.master_mute && !u.mute_works)
        c.parts.master_mute.fail("IPart::Activate");
    };
    std::unique_ptr<zo_mxr::zo_ctl> control = c.numbered(0);
    c.audio.world.on_call = nullptr;
    ASSERT_TRUE(control);
    ASSERT_STREQ(control->get_name(), L"Speakers");

    const std::vector<fakes::registered_callback>& on_volume = c.parts.master_volume.callbacks();
    const std::vector<fakes::registered_callback>& on_mute = c.parts.master_mute.callbacks();
    ASSERT_EQ(on_volume.size(), u.volume_works ? 1u : 0u);
    ASSERT_EQ(on_mute.size(), u.mute_works ? 1u : 0u);
    EXPECT_EQ(c.registered().size(), on_volume.size() + on_mute.size());
    EXPECT_EQ(c.audio.world.count("IAudioEndpointVolume::RegisterControlChangeNotify"), 0u);

    std::vector<posted> expected;
    if (u.volume_works) {
      EXPECT_TRUE(IsEqualIID(on_volume[0].iid, __uuidof(IAudioVolumeLevel)));
      c.parts.master_volume.notify_all();
      expected.push_back({change_message, codec::control_value(c.parts.master_volume), 0});
    }
    if (u.mute_works) {
      EXPECT_TRUE(IsEqualIID(on_mute[0].iid, __uuidof(IAudioMute)));
      c.parts.master_mute.notify_all();
      expected.push_back({change_message, codec::control_value(c.parts.master_mute), 0});
    }
    const std::vector<posted> messages = c.window.take();
    EXPECT_EQ(messages, expected);
    for (const posted& message : messages)
      EXPECT_TRUE(control->is_own_notification(message.message, message.wparam));
    // The missing interface reads as a null pointer; it must not count as watched.
    EXPECT_FALSE(control->is_own_notification(change_message, 0));
    control.reset();
    c.end();
  }
}

TEST(notification_registration, every_way_to_a_device_keeps_its_window) {
  struct device_case {
    const char* name;
    std::unique_ptr<zo_mxr::zo_dev> (*get)(zo_mxr&, HWND);
    const wchar_t* found;
  } const cases[] = {
      {"null name", [](zo_mxr& m, HWND w) { return m.get_device_by_name(nullptr, w); },
       L"Speakers"},
      {"__Out__", [](zo_mxr& m, HWND w) { return m.get_device_by_name(L"__Out__", w); },
       L"Speakers"},
      {"__In__", [](zo_mxr& m, HWND w) { return m.get_device_by_name(L"__In__", w); },
       L"Microphone"},
      {"a prefix", [](zo_mxr& m, HWND w) { return m.get_device_by_name(L"Desk Speakers R", w); },
       L"Desk Speakers Right"},
      {"index 0", [](zo_mxr& m, HWND w) { return m.get_device_by_index(0, w); },
       L"Desk Speakers Left"},
      {"index 3", [](zo_mxr& m, HWND w) { return m.get_device_by_index(3, w); }, L"Microphone"},
  };
  for (const device_case& d : cases) {
    SCOPED_TRACE(d.name);
    hidden_window window;
    fakes::fake_audio audio;
    audio.add_device(L"Desk Speakers Left", eRender);
    audio.add_device(L"Desk Speakers Right", eRender);
    fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
    fakes::fake_device& microphone = audio.add_device(L"Microphone", eCapture);
    audio.set_default(eRender, &speakers);
    audio.set_default(eCapture, &microphone);
    zo_mxr_ca mixer(audio.new_enumerator());
    std::unique_ptr<zo_mxr::zo_dev> device(d.get(mixer, window.get()));
    ASSERT_TRUE(device);
    ASSERT_STREQ(device->get_name(), d.found);
    std::unique_ptr<zo_mxr::zo_ctl> master(device->get_control(zolib::mxr::select_master, 0, 0));
    ASSERT_TRUE(master);

    fakes::fake_device* owner = nullptr;
    for (fakes::fake_device* one : audio.devices())
      if (!one->volumes().empty())
        owner = one;
    ASSERT_TRUE(owner);
    fakes::fake_endpoint_volume& volume = *owner->volumes().back();
    ASSERT_EQ(volume.callbacks().size(), 1u);
    AUDIO_VOLUME_NOTIFICATION_DATA data = some_volume_data();
    volume.callbacks()[0]->OnNotify(&data);
    const std::vector<posted> messages = window.take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].wparam, value_of(static_cast<IAudioEndpointVolume*>(&volume)));
    EXPECT_TRUE(master->is_own_notification(messages[0].message, messages[0].wparam));
  }
}

// A control of a device opened with a window marks each of its changes with the process's own
// event context, so that its callbacks, told of them by the service, post nothing; without a
// window its changes carry no context, as every command's do. A change by anyone else is heard.
TEST(own_changes, a_control_that_notifies_a_window_marks_its_changes_and_does_not_hear_them) {
  for (const codec::start how : {codec::start::with_window, codec::start::without_window}) {
    const bool window = how == codec::start::with_window;
    SCOPED_TRACE(window ? "with a window" : "without a window");
    codec c(how);
    ASSERT_TRUE(c.device);
    std::unique_ptr<zo_mxr::zo_ctl> master = c.master();
    std::unique_ptr<zo_mxr::zo_ctl> numbered = c.numbered(0);
    ASSERT_TRUE(master);
    ASSERT_TRUE(numbered);
    EXPECT_TRUE(master->set_volume(40));
    EXPECT_TRUE(master->set_mute(true));
    EXPECT_TRUE(numbered->set_volume(30));
    EXPECT_TRUE(numbered->set_mute(true));
    const GUID own = zolib::mxr::own_event_context();
    for (const fakes::change_source* source :
         {&c.parts.device.source, &c.parts.master_volume.source, &c.parts.master_mute.source}) {
      EXPECT_EQ(source->has_context, window);
      if (window) {
        EXPECT_TRUE(IsEqualGUID(source->context, own));
      }
    }
    EXPECT_EQ(c.window.take(), std::vector<posted>{});

    // Another program's change reaches the window of a control that has one.
    const GUID other = {0x6f746865, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_EQ(c.last_volume().SetMasterVolumeLevelScalar(0.25f, &other), S_OK);
    const std::vector<posted> heard =
        window ? std::vector<posted>{{change_message, c.endpoint_value(), 0}}
               : std::vector<posted>{};
    EXPECT_EQ(c.window.take(), heard);
    numbered.reset();
    master.reset();
    c.end();
  }
}

TEST(notification_registration, destroying_a_control_unregisters_before_releasing_anything) {
  codec c;
  ASSERT_TRUE(c.device);
  std::unique_ptr<zo_mxr::zo_ctl> master = c.master();
  std::unique_ptr<zo_mxr::zo_ctl> numbered = c.numbered(0);
  ASSERT_TRUE(master);
  ASSERT_TRUE(numbered);
  const std::vector<IUnknown*> callbacks = c.registered();
  ASSERT_EQ(callbacks.size(), 3u);
  // Creation's reference, the service's, and the test's.
  for (IUnknown* callback : callbacks)
    EXPECT_EQ(callback->AddRef(), 3u);

  // What the product still holds at each call while a control goes.
  std::vector<std::string> seen;
  c.audio.world.on_call = [&](const fakes::fake_object& object, const char* name) {
    std::string who = &object == &c.last_volume()         ? "endpoint volume"
                      : &object == &c.parts.master_volume ? "volume part"
                      : &object == &c.parts.master_mute   ? "mute part"
                                                          : object.describe();
    seen.push_back(std::string(name) + " on " + who + ", holding " +
                   std::to_string(c.audio.world.outstanding()));
  };
  const std::string master_held = std::to_string(c.audio.world.outstanding());
  master.reset();
  const std::string numbered_held = std::to_string(c.audio.world.outstanding());
  numbered.reset();
  c.audio.world.on_call = nullptr;
  const std::vector<std::string> expected = {
      "IAudioEndpointVolume::UnregisterControlChangeNotify on endpoint volume, holding " +
          master_held,
      "IPart::UnregisterControlChangeCallback on volume part, holding " + numbered_held,
      "IPart::UnregisterControlChangeCallback on mute part, holding " + numbered_held,
  };
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(c.registered().empty());

  // Only the test's reference was left: each goes with it.
  for (IUnknown* callback : callbacks)
    EXPECT_EQ(callback->Release(), 0u);
  c.end();
}

TEST(notification_registration, a_callback_the_service_still_holds_outlives_its_control) {
  codec c;
  ASSERT_TRUE(c.device);
  c.parts.device.keeps_unregistered_callbacks = true;
  c.parts.master_volume.keeps_unregistered_callbacks = true;
  c.parts.master_mute.keeps_unregistered_callbacks = true;
  std::unique_ptr<zo_mxr::zo_ctl> master = c.master();
  std::unique_ptr<zo_mxr::zo_ctl> numbered = c.numbered(0);
  ASSERT_TRUE(master);
  ASSERT_TRUE(numbered);
  const std::vector<posted> expected = {
      {change_message, c.endpoint_value(), 0},
      {change_message, codec::control_value(c.parts.master_volume), 0},
      {change_message, codec::control_value(c.parts.master_mute), 0},
  };
  master.reset();
  numbered.reset();
  fakes::fake_endpoint_volume& volume = c.last_volume();
  ASSERT_EQ(volume.kept().size(), 1u);
  ASSERT_EQ(c.parts.master_volume.kept().size(), 1u);
  ASSERT_EQ(c.parts.master_mute.kept().size(), 1u);

  // A late call still posts the values it was made with.
  AUDIO_VOLUME_NOTIFICATION_DATA data = some_volume_data();
  EXPECT_EQ(volume.kept()[0]->OnNotify(&data), S_OK);
  EXPECT_EQ(c.parts.master_volume.kept()[0]->OnNotify(0, nullptr), S_OK);
  EXPECT_EQ(c.parts.master_mute.kept()[0]->OnNotify(0, nullptr), S_OK);
  EXPECT_EQ(c.window.take(), expected);

  // The service's reference is the last one.
  EXPECT_EQ(volume.release_kept(), std::vector<ULONG>{0});
  EXPECT_EQ(c.parts.master_volume.release_kept(), std::vector<ULONG>{0});
  EXPECT_EQ(c.parts.master_mute.release_kept(), std::vector<ULONG>{0});
  c.end();
}

TEST(notification_registration, the_service_end_drops_a_callback_that_stayed_registered) {
  codec c;
  ASSERT_TRUE(c.device);
  c.audio.world.fail("IAudioEndpointVolume::UnregisterControlChangeNotify");
  c.audio.world.fail("IPart::UnregisterControlChangeCallback");
  std::unique_ptr<zo_mxr::zo_ctl> master = c.master();
  std::unique_ptr<zo_mxr::zo_ctl> numbered = c.numbered(1);
  ASSERT_TRUE(master);
  ASSERT_TRUE(numbered);
  const std::vector<IUnknown*> callbacks = c.registered();
  ASSERT_EQ(callbacks.size(), 3u);
  for (IUnknown* callback : callbacks)
    callback->AddRef();
  master.reset();
  numbered.reset();
  EXPECT_EQ(c.audio.world.count("IAudioEndpointVolume::UnregisterControlChangeNotify"), 1u);
  EXPECT_EQ(c.audio.world.count("IPart::UnregisterControlChangeCallback"), 2u);
  // The control dropped its own reference all the same; the service's stays.
  for (IUnknown* callback : callbacks)
    EXPECT_EQ(callback->Release(), 1u);
  c.end();
}

// ---- recognising the message

TEST(notification_recognition, each_control_recognises_its_own_pointers_only) {
  codec c;
  ASSERT_TRUE(c.device);
  std::unique_ptr<zo_mxr::zo_ctl> controls[4];
  controls[0] = c.master();
  controls[1] = c.master();
  // A later walk activates the parts again: the values are those right after each control.
  controls[2] = c.numbered(0);
  const WPARAM volume_0 = codec::control_value(c.parts.master_volume);
  const WPARAM mute_0 = codec::control_value(c.parts.master_mute);
  controls[3] = c.numbered(1);
  const WPARAM volume_1 = codec::control_value(c.parts.wave_volume);
  const WPARAM mute_1 = codec::control_value(c.parts.wave_mute);
  for (const auto& control : controls)
    ASSERT_TRUE(control);
  const std::vector<fakes::fake_endpoint_volume*>& volumes = c.parts.device.volumes();
  ASSERT_EQ(volumes.size(), 2u);
  AUDIO_VOLUME_NOTIFICATION_DATA data = some_volume_data();

  struct source_case {
    const char* name;
    std::function<void()> notify;
    WPARAM watched;
    size_t owner;
  } const sources[] = {
      {"first master", [&] { volumes[0]->callbacks()[0]->OnNotify(&data); },
       value_of(static_cast<IAudioEndpointVolume*>(volumes[0])), 0},
      {"second master", [&] { volumes[1]->callbacks()[0]->OnNotify(&data); },
       value_of(static_cast<IAudioEndpointVolume*>(volumes[1])), 1},
      {"control 0 volume", [&] { c.parts.master_volume.notify_all(); }, volume_0, 2},
      {"control 0 mute", [&] { c.parts.master_mute.notify_all(); }, mute_0, 2},
      {"control 1 volume", [&] { c.parts.wave_volume.notify_all(); }, volume_1, 3},
      {"control 1 mute", [&] { c.parts.wave_mute.notify_all(); }, mute_1, 3},
  };
  const UINT other_messages[] = {
      0, WM_USER, change_message - 1, change_message + 1, WM_APP, change_message | 0x10000};
  for (const source_case& s : sources) {
    SCOPED_TRACE(s.name);
    ASSERT_NE(s.watched, 0u);
    s.notify();
    const std::vector<posted> messages = c.window.take();
    ASSERT_EQ(messages, (std::vector<posted>{{change_message, s.watched, 0}}));
    for (size_t i = 0; i < std::size(controls); ++i) {
      SCOPED_TRACE("control " + std::to_string(i));
      EXPECT_EQ(controls[i]->is_own_notification(messages[0].message, messages[0].wparam),
                i == s.owner);
      for (const UINT other : other_messages)
        EXPECT_FALSE(controls[i]->is_own_notification(other, s.watched)) << other;
    }
  }
  for (auto& control : controls)
    control.reset();
  c.end();
}

TEST(notification_recognition, a_device_without_a_window_registers_and_recognises_nothing) {
  codec c(codec::start::without_window);
  ASSERT_TRUE(c.device);
  std::unique_ptr<zo_mxr::zo_ctl> master = c.master();
  const WPARAM endpoint = c.endpoint_value();
  std::unique_ptr<zo_mxr::zo_ctl> numbered = c.numbered(0);
  ASSERT_TRUE(master);
  ASSERT_TRUE(numbered);
  EXPECT_TRUE(c.registered().empty());
  EXPECT_EQ(c.audio.world.count("IAudioEndpointVolume::RegisterControlChangeNotify"), 0u);
  EXPECT_EQ(c.audio.world.count("IPart::RegisterControlChangeCallback"), 0u);

  const WPARAM own[] = {endpoint, codec::control_value(c.parts.master_volume),
                        codec::control_value(c.parts.master_mute), 0};
  const UINT messages[] = {change_message, 0, WM_USER, change_message + 1};
  for (const UINT message : messages)
    for (const WPARAM wparam : own) {
      EXPECT_FALSE(master->is_own_notification(message, wparam)) << message << " " << wparam;
      EXPECT_FALSE(numbered->is_own_notification(message, wparam)) << message << " " << wparam;
    }
  master.reset();
  numbered.reset();
  EXPECT_EQ(c.audio.world.count("IAudioEndpointVolume::UnregisterControlChangeNotify"), 0u);
  EXPECT_EQ(c.audio.world.count("IPart::UnregisterControlChangeCallback"), 0u);
  EXPECT_TRUE(c.window.take().empty());
  c.end();
}

// ---- every platform call failing in turn

TEST(notification_registration, every_failing_platform_call_is_survived_and_balanced) {
  // The calls of a device, three controls with notifications on it and their end.
  const auto full_run = [](codec& c, std::vector<IUnknown*>& callbacks) {
    c.device = c.mixer->get_device_by_name(nullptr, c.window.get());
    if (!c.device)
      return;
    std::unique_ptr<zo_mxr::zo_ctl> controls[] = {c.master(), c.numbered(0), c.numbered(1)};
    callbacks = c.registered();
    for (IUnknown* callback : callbacks)
      callback->AddRef();
  };
  fail_each_call(50, [&](size_t fault) {
    codec c(codec::start::no_device);
    c.audio.world.fail_call(fault);
    std::vector<IUnknown*> callbacks;
    full_run(c, callbacks);
    if (fault == no_fault) {
      EXPECT_EQ(callbacks.size(), 5u);
    }
    // Each callback still registered keeps the service's reference; no other is left, and
    // without a fault none is still registered.
    for (IUnknown* callback : callbacks) {
      const size_t left = fault == no_fault ? 0 : c.registrations_of(callback);
      EXPECT_EQ(callback->Release(), left);
    }
    const std::vector<std::string> calls = c.audio.world.calls();
    c.end();
    return calls;
  });
}

} // namespace

namespace {

// ---- the endpoint callback of a mixer

TEST(device_callbacks, each_change_of_the_endpoint_list_posts_one_line_change_and_a_property_none) {
  hidden_window window;
  ASSERT_TRUE(window.get());
  auto* callback = new zo_mxr_ca::zo_mmn_ntfy(window.get());
  // IID_IMMNotificationClient as Microsoft publishes it.
  const IID client_iid = {
      0x7991eec9, 0x7e89, 0x4d85, {0x83, 0x90, 0x6c, 0x70, 0x3c, 0xec, 0x60, 0xc0}};
  void* out = nullptr;
  ASSERT_EQ(callback->QueryInterface(client_iid, &out), S_OK);
  EXPECT_EQ(out, static_cast<IMMNotificationClient*>(callback));
  callback->Release();
  out = &out;
  EXPECT_EQ(callback->QueryInterface(__uuidof(IControlChangeNotify), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  const wchar_t* const id = L"{0.0.0.00000000}.{x}";
  const PROPERTYKEY key = {};
  EXPECT_EQ(callback->OnDeviceStateChanged(id, DEVICE_STATE_UNPLUGGED), S_OK);
  EXPECT_EQ(callback->OnDeviceAdded(id), S_OK);
  EXPECT_EQ(callback->OnDeviceRemoved(id), S_OK);
  EXPECT_EQ(callback->OnDefaultDeviceChanged(eRender, eConsole, id), S_OK);
  EXPECT_EQ(callback->OnDefaultDeviceChanged(eCapture, eCommunications, nullptr), S_OK);
  EXPECT_EQ(callback->OnPropertyValueChanged(id, key), S_OK);
  const posted line = {line_message, 0, 0};
  EXPECT_EQ(window.take(), (std::vector<posted>{line, line, line, line, line}));
  EXPECT_EQ(callback->Release(), 0u);
}

TEST(device_callbacks, a_mixer_registers_one_callback_replaces_it_and_drops_it_at_its_end) {
  hidden_window window;
  ASSERT_TRUE(window.get());
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  {
    zo_mxr_ca mixer(audio.new_enumerator());
    EXPECT_TRUE(mixer.notify_devices(window.get()));
    ASSERT_EQ(audio.clients().size(), 1u);
    EXPECT_TRUE(mixer.notify_devices(window.get()));
    EXPECT_EQ(audio.clients().size(), 1u);
    EXPECT_EQ(audio.world.count("IMMDeviceEnumerator::UnregisterEndpointNotificationCallback"), 1u);
    speakers.set_state(DEVICE_STATE_DISABLED);
    audio.notify_state(speakers);
    EXPECT_EQ(window.take(), (std::vector<posted>{{line_message, 0, 0}}));
    EXPECT_FALSE(mixer.notify_devices(nullptr));
    EXPECT_TRUE(audio.clients().empty());
    EXPECT_TRUE(mixer.notify_devices(window.get()));
  }
  // The mixer's end unregistered what it still had.
  EXPECT_TRUE(audio.clients().empty());
  EXPECT_EQ(audio.world.count("IMMDeviceEnumerator::RegisterEndpointNotificationCallback"), 3u);
  EXPECT_EQ(audio.world.count("IMMDeviceEnumerator::UnregisterEndpointNotificationCallback"), 3u);
  expect_each_released_once(audio.world);
  // A refused registration leaves nothing registered.
  audio.world.fail("IMMDeviceEnumerator::RegisterEndpointNotificationCallback");
  zo_mxr_ca refused(audio.new_enumerator());
  EXPECT_FALSE(refused.notify_devices(window.get()));
  EXPECT_TRUE(audio.clients().empty());
}

TEST(device_callbacks, the_controls_of_a_device_that_went_read_nothing) {
  hidden_window window;
  ASSERT_TRUE(window.get());
  fakes::fake_audio audio;
  fakes::hd_audio_playback_parts parts = fakes::hd_audio_playback(audio);
  parts.device.level = 0.5f;
  auto mixer = std::make_unique<zo_mxr_ca>(audio.new_enumerator());
  std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(nullptr, window.get()));
  ASSERT_TRUE(device);
  std::unique_ptr<zo_mxr::zo_ctl> master(device->get_control(zolib::mxr::select_master, 0, 0));
  ASSERT_TRUE(master);
  EXPECT_TRUE(master->hears_changes());
  int32_t volume = -1;
  bool muted = true;
  EXPECT_TRUE(device->is_active());
  EXPECT_TRUE(master->read_state(volume, muted));
  EXPECT_EQ(volume, 50);
  EXPECT_FALSE(muted);
  parts.device.set_state(DEVICE_STATE_UNPLUGGED);
  EXPECT_FALSE(device->is_active());
  volume = 77;
  muted = true;
  EXPECT_FALSE(master->read_state(volume, muted));
  EXPECT_EQ(volume, 77);
  EXPECT_TRUE(muted);
  // Back again: what was handed out before stays invalid, a control taken anew reads.
  parts.device.set_state(DEVICE_STATE_ACTIVE);
  EXPECT_TRUE(device->is_active());
  EXPECT_FALSE(master->read_state(volume, muted));
  std::unique_ptr<zo_mxr::zo_ctl> again(device->get_control(zolib::mxr::select_master, 0, 0));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->read_state(volume, muted));
  EXPECT_EQ(volume, 50);
  EXPECT_FALSE(muted);
  // A numbered control reads when every read succeeds, and not when one fails.
  std::unique_ptr<zo_mxr::zo_ctl> numbered(device->get_control(zolib::mxr::select_number, 0, 0));
  ASSERT_TRUE(numbered);
  EXPECT_TRUE(numbered->read_state(volume, muted));
  for (const char* method : {"IAudioVolumeLevel::GetLevel", "IAudioVolumeLevel::GetLevelRange",
                             "IAudioVolumeLevel::GetChannelCount", "IAudioMute::GetMute"}) {
    SCOPED_TRACE(method);
    audio.world.fail(method);
    volume = 77;
    EXPECT_FALSE(numbered->read_state(volume, muted));
    EXPECT_EQ(volume, 77);
    audio.world.clear_faults();
  }
  numbered.reset();
  again.reset();
  master.reset();
  device.reset();
  mixer.reset();
  expect_each_released_once(audio.world);
}

// ---- session callbacks

// The enumerators a mixer made through its maker: on which thread, in which apartment.
struct made_enumerator {
  DWORD thread;
  APTTYPE apartment;
};

struct enumerator_log {
  fakes::fake_audio* audio = nullptr;
  std::mutex lock;
  std::vector<made_enumerator> made;
};

IMMDeviceEnumerator* make_logged(void* context) {
  auto& log = *static_cast<enumerator_log*>(context);
  APTTYPE type = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  if (FAILED(CoGetApartmentType(&type, &qualifier)))
    type = APTTYPE_CURRENT;
  const std::lock_guard<std::mutex> held(log.lock);
  log.made.push_back({GetCurrentThreadId(), type});
  return log.audio->new_enumerator();
}

TEST(session_callbacks, the_thread_makes_and_uses_its_own_enumerator_and_tells_process_and_tag) {
  const zolib::zo_com_init com;
  hidden_window window;
  ASSERT_TRUE(window.get());
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  fakes::fake_session_manager& sessions = fakes::attach_sessions(speakers);
  // This process: its session is named after this program's file.
  fakes::fake_session& own = sessions.add(L"Own", GetCurrentProcessId());
  own.absent = true;
  wchar_t image[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameW(nullptr, image, MAX_PATH), 0u);
  const std::wstring file =
      std::wstring(image).substr(std::wstring(image).find_last_of(L"\\/") + 1);

  enumerator_log log;
  log.audio = &audio;
  // The enumerator calls by thread, each by the object called.
  std::mutex calls_lock;
  std::map<DWORD, std::set<const void*>> called;
  audio.world.on_call = [&](const fakes::fake_object& object, const char* name) {
    if (std::string(name).rfind("IMMDeviceEnumerator::", 0) != 0)
      return;
    const std::lock_guard<std::mutex> held(calls_lock);
    called[GetCurrentThreadId()].insert(&object);
  };
  {
    zo_mxr_ca mixer(make_logged, &log);
    EXPECT_EQ(mixer.get_device_count(), 1u);
    EXPECT_TRUE(mixer.notify_sessions(window.get()));
    ASSERT_EQ(sessions.notifications().size(), 1u);
    EXPECT_TRUE(sessions.open(own));
    EXPECT_EQ(window.take(),
              (std::vector<posted>{{zolib::mxr::session_created_message, GetCurrentProcessId(),
                                    zolib::mxr::session_tag(speakers.id.c_str(), file.c_str())}}));
    EXPECT_FALSE(mixer.notify_sessions(nullptr));
    EXPECT_TRUE(sessions.notifications().empty());
  }
  audio.world.on_call = nullptr;
  // One made here, one on the session thread in the multithreaded apartment, each called only
  // on the thread that made it.
  ASSERT_EQ(log.made.size(), 2u);
  EXPECT_EQ(log.made[0].thread, GetCurrentThreadId());
  EXPECT_NE(log.made[1].thread, GetCurrentThreadId());
  EXPECT_EQ(log.made[1].apartment, APTTYPE_MTA);
  ASSERT_EQ(called.size(), 2u);
  const std::set<const void*>& here = called[log.made[0].thread];
  const std::set<const void*>& there = called[log.made[1].thread];
  for (const void* object : there)
    EXPECT_EQ(here.count(object), 0u) << "an enumerator called on both threads";
  expect_each_released_once(audio.world);
}

TEST(session_callbacks, a_mixer_over_a_given_enumerator_makes_no_thread_of_its_own) {
  hidden_window window;
  ASSERT_TRUE(window.get());
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  fakes::fake_session_manager& sessions = fakes::attach_sessions(speakers);
  {
    zo_mxr_ca mixer(audio.new_enumerator());
    EXPECT_FALSE(mixer.notify_sessions(window.get()));
  }
  EXPECT_TRUE(sessions.notifications().empty());
  EXPECT_EQ(audio.world.count("IAudioSessionManager2::RegisterSessionNotification"), 0u);
  expect_each_released_once(audio.world);
}

} // namespace
