#pragma once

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
