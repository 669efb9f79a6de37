#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

// The position of no platform call: world.fail_call(no_fault) fails nothing.
constexpr std::size_t no_fault = static_cast<std::size_t>(-1);

// Fails the platform calls of one run in turn. run(fault) builds a fresh machine, has its
// world fail call number `fault`, runs, checks and hands back the calls the world logged. The
// run without a fault counts the calls (at least `fewest`); each call then fails once.
template <class Run> void fail_each_call(std::size_t fewest, Run run) {
  const std::vector<std::string> calls = run(no_fault);
  ASSERT_GT(calls.size(), fewest);
  for (std::size_t n = 0; n < calls.size(); ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n) + ": " + calls[n]);
    run(n);
  }
}
