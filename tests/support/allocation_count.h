#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

// The live blocks of the allocator in a test executable that links allocation_count.cpp: its own
// operator new and delete, which every allocation of the program and of the doubles goes
// through, count them. The live blocks of COM's task allocator (CoTaskMemAlloc, CoTaskMemFree,
// and the frees that PropVariantClear and the program's other calls make through it) are
// counted, while a co_task_spy lives, by a malloc spy that COM itself calls around every one of
// them (CoRegisterMallocSpy): a block that the doubles hand out and the program does not free
// stays live there.

struct allocation_count {
  long long blocks;
  long long bytes;
  // The task allocator's blocks allocated since the spy came and not freed yet (reallocation
  // aside, which neither the program nor the doubles use).
  long long co_task_blocks;
  bool operator==(const allocation_count& other) const {
    return blocks == other.blocks && bytes == other.bytes && co_task_blocks == other.co_task_blocks;
  }
};

allocation_count count_now();

// Counts the task allocator's blocks while it lives; registered is false where COM refused
// the spy (the test then cannot count those blocks, and says so by failing).
class co_task_spy {
public:
  co_task_spy();
  ~co_task_spy();
  co_task_spy(const co_task_spy&) = delete;
  co_task_spy& operator=(const co_task_spy&) = delete;
  bool registered() const { return registered_; }
  // The task allocator's blocks allocated since any spy came: that it sees them at all.
  long long allocations() const;

private:
  bool registered_ = false;
};

// The rounds of a long run: the live blocks after the first rounds and after all of them, and
// the quit of the run's message loop after the last.
struct counted_rounds {
  int first_rounds;
  int all_rounds;
  allocation_count after_first{0, 0, 0};
  allocation_count after_all{0, 0, 0};

  // Counts where round calls for it; false on the last round, which ends the run.
  bool go_on(int round) {
    if (round == first_rounds)
      after_first = count_now();
    if (round != all_rounds)
      return true;
    after_all = count_now();
    PostQuitMessage(0);
    return false;
  }

  // Both counts, printed, and the same.
  void expect_flat() const {
    std::printf("live after %d rounds: %lld blocks, %lld bytes, %lld task blocks; after %d "
                "rounds: %lld blocks, %lld bytes, %lld task blocks\n",
                first_rounds, after_first.blocks, after_first.bytes, after_first.co_task_blocks,
                all_rounds, after_all.blocks, after_all.bytes, after_all.co_task_blocks);
    EXPECT_EQ(after_all.blocks, after_first.blocks);
    EXPECT_EQ(after_all.bytes, after_first.bytes);
    EXPECT_EQ(after_all.co_task_blocks, after_first.co_task_blocks);
  }
};
