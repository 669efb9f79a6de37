// What the quarn cases rely on: the session's endpoints as Wine shows them, in the order that
// run_e2e.sh pins, with the non-ASCII description intact, and Wine's "PulseAudio" defaults.
#include "tests/e2e/audio_endpoints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The names of the active endpoints of one flow, each of which must say it is of that flow.
std::vector<std::wstring> active_names(EDataFlow flow) {
  const audio_endpoints service;
  EXPECT_TRUE(service.ready()) << "no endpoint enumerator";
  std::vector<std::wstring> names;
  for (const endpoint_entry& endpoint : service.active(flow)) {
    EXPECT_EQ(endpoint.flow, flow) << "flow of " << ::testing::PrintToString(endpoint.name);
    names.push_back(endpoint.name);
  }
  return names;
}

TEST(wine_endpoints, playback_endpoints_in_session_order) {
  const std::vector<std::wstring> expected = {
      L"PulseAudio",         L"Living Room Speakers", L"K\u00fcche Lautsprecher",
      L"Desk Speakers Left", L"Desk Speakers Right",  L"Studio Monitors"};
  EXPECT_EQ(active_names(eRender), expected)
      << "a PulseAudio session other than run_e2e.sh's, or its endpoint order not pinned";
}

TEST(wine_endpoints, recording_endpoints_in_session_order) {
  const std::vector<std::wstring> expected = {L"PulseAudio",
                                              L"Monitor of Living Room Speakers",
                                              L"Monitor of K\u00fcche Lautsprecher",
                                              L"Monitor of Desk Speakers Left",
                                              L"Monitor of Desk Speakers Right",
                                              L"Monitor of Studio Monitors",
                                              L"Studio Microphone"};
  EXPECT_EQ(active_names(eCapture), expected);
}

TEST(wine_endpoints, defaults_are_wines_pulseaudio_device) {
  const audio_endpoints service;
  ASSERT_TRUE(service.ready()) << "no endpoint enumerator";
  EXPECT_EQ(service.default_endpoint(eRender).name, L"PulseAudio");
  EXPECT_EQ(service.default_endpoint(eCapture).name, L"PulseAudio");
}

} // namespace
