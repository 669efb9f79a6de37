#pragma once

#include "fake_core_audio.h"

#include <gtest/gtest.h>

// Every interface that the doubles of world gave out was released once: none is still held,
// none was released once too often. The ledger tells which when not.
inline void expect_each_released_once(const fakes::fake_world& world) {
  EXPECT_EQ(world.outstanding(), 0) << world.ledger();
  EXPECT_FALSE(world.over_released()) << world.ledger();
}
