#pragma once

#include <gtest/gtest.h>

#include <cstdio>

// The live blocks of the allocator in a test executable that links allocation_count.cpp: its own
// operator new and delete, which every allocation of the program and of the doubles goes
// through, count them.

struct allocation_count {
  long long blocks;
  long long bytes;
  bool operator==(const allocation_count& other) const {
    return blocks == other.blocks && bytes == other.bytes;
  }
};

allocation_count count_now();

// The live blocks after the first rounds and after all of them, printed, and the same.
inline void expect_flat(int first_rounds, const allocation_count& after_first, int all_rounds,
                        const allocation_count& after_all) {
  std::printf("live after %d rounds: %lld blocks, %lld bytes; after %d rounds: %lld blocks, "
              "%lld bytes\n",
              first_rounds, after_first.blocks, after_first.bytes, all_rounds, after_all.blocks,
              after_all.bytes);
  EXPECT_EQ(after_all.blocks, after_first.blocks);
  EXPECT_EQ(after_all.bytes, after_first.bytes);
}
