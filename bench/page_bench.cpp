// Times the device information and device map pages and the report document through the real
// mixer classes on the test doubles, for codec-shaped topologies of growing size, and prints
// the time per page and the growth from one size to the next.
#include "front/pages/page_builder.h"
#include "mixer/zo_mxr_ca.h"

#include "fake_topology.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>

namespace {

constexpr int device_count = 16;

// A playback device whose jack sits behind a master volume, a mute and a sum; each of the sum's
// inputs is a volume, a mute and an input jack leading on to a capture pin: four parts per
// input, as a codec has them.
void add_codec(fakes::fake_audio& audio, int parts, int serial) {
  fakes::topology_builder g(audio);
  fakes::fake_device& device =
      audio.add_device((L"Codec " + std::to_wstring(serial)).c_str(), eRender);
  fakes::fake_topology& endpoint = g.topology(device.id);
  fakes::fake_topology& adapter = g.topology(L"{adapter " + std::to_wstring(serial) + L"}");
  fakes::fake_topology& pins = g.topology(L"{pins " + std::to_wstring(serial) + L"}");
  fakes::fake_part& c0 = endpoint.connector(L"Endpoint", 0x10000, Software_Fixed, In);
  fakes::fake_part& jack = adapter.connector(L"Speakers", 0x10001, Physical_External, Out);
  fakes::fake_part& mute = adapter.mute(L"Master Mute", 1);
  fakes::fake_part& volume = adapter.volume(L"Master Volume", 2);
  fakes::fake_part& sum = adapter.sum(L"Sum", 3);
  g.connect(c0, jack);
  g.flow(sum, volume, mute, jack);
  UINT id = 16;
  for (int input = 0; 4 + 4 * input < parts; ++input) {
    fakes::fake_part& in_volume = adapter.volume(L"Input Volume", id++);
    fakes::fake_part& in_mute = adapter.mute(L"Input Mute", id++);
    fakes::fake_part& in_jack = adapter.connector(L"Input", id++, Physical_External, In);
    fakes::fake_part& pin = pins.connector(L"Pin", id++, Software_IO, Out);
    g.connect(in_jack, pin);
    g.flow(in_jack, in_mute, in_volume, sum);
  }
  g.attach(device, endpoint);
}

struct page_cost {
  double seconds;
  double visits; // parts reported to the walks of one page
};

// Every part a walk reports comes from a parts list or across a connection.
size_t parts_reached(const fakes::fake_world& world) {
  return world.count("IPartsList::GetPart") + world.count("IConnector::GetConnectedTo");
}

enum class page_kind { information, map, report };

const char* name_of(page_kind kind) {
  switch (kind) {
  case page_kind::information:
    return "device information";
  case page_kind::map:
    return "device map";
  default:
    return "report (-j)";
  }
}

// The length of one page of that kind, built by a new builder as the program builds it.
size_t build_page(fakes::fake_audio& audio, page_kind kind) {
  page_builder builder(std::make_unique<zolib::mxr::zo_mxr_ca>(audio.new_enumerator()));
  if (kind != page_kind::report)
    return std::wcslen(kind == page_kind::map ? builder.build_device_map_page()
                                              : builder.build_device_info_page());
  narrow_text json;
  builder.build_report(json);
  return json.length();
}

page_cost cost_per_page(int parts, page_kind kind, int rounds) {
  fakes::fake_audio audio;
  for (int i = 0; i < device_count; ++i)
    add_codec(audio, parts, i);
  LARGE_INTEGER frequency;
  LARGE_INTEGER start;
  LARGE_INTEGER end;
  QueryPerformanceFrequency(&frequency);
  size_t length = 0;
  const size_t reached_before = parts_reached(audio.world);
  QueryPerformanceCounter(&start);
  for (int round = 0; round < rounds; ++round)
    length += build_page(audio, kind);
  QueryPerformanceCounter(&end);
  if (length == 0)
    std::fputs("page_bench: empty page\n", stderr);
  const double seconds =
      static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart / rounds;
  return {seconds, static_cast<double>(parts_reached(audio.world) - reached_before) / rounds};
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  const bool quick = argc > 1 && std::wcscmp(argv[1], L"--quick") == 0;
  const int sizes[] = {20, 80, 320};
  std::printf("%-18s %6s %9s %12s %8s %12s %8s\n", "page", "parts", "visits", "ms per page",
              "growth", "us per visit", "growth");
  for (const page_kind kind : {page_kind::information, page_kind::map, page_kind::report}) {
    page_cost previous = {0.0, 0.0};
    for (const int parts : sizes) {
      const int rounds = quick ? 1 : (parts <= 80 ? 10 : 3);
      const page_cost cost = cost_per_page(parts, kind, rounds);
      const double per_visit = cost.seconds / cost.visits;
      std::printf("%-18s %6d %9.0f %12.3f", name_of(kind), parts, cost.visits,
                  cost.seconds * 1000.0);
      if (previous.seconds > 0.0)
        std::printf(" %7.2fx %12.3f %7.2fx\n", cost.seconds / previous.seconds, per_visit * 1e6,
                    per_visit / (previous.seconds / previous.visits));
      else
        std::printf(" %8s %12.3f %8s\n", "-", per_visit * 1e6, "-");
      previous = cost;
    }
  }
  return 0;
}
