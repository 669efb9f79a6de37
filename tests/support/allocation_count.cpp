#include "support/allocation_count.h"

#include <objidl.h>
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> live_blocks{0};
std::atomic<long long> live_bytes{0};

// Each block carries its size before it, so that a delete without one knows what it frees.
constexpr std::size_t header = alignof(std::max_align_t);

void* counted_new(std::size_t size) {
  void* block = std::malloc(header + size);
  if (!block)
    std::abort();
  *static_cast<std::size_t*>(block) = size;
  ++live_blocks;
  live_bytes += static_cast<long long>(size);
  return static_cast<char*>(block) + header;
}

void counted_delete(void* pointer) noexcept {
  if (!pointer)
    return;
  void* block = static_cast<char*>(pointer) - header;
  --live_blocks;
  live_bytes -= static_cast<long long>(*static_cast<std::size_t*>(block));
  std::free(block);
}

std::atomic<long long> live_task_blocks{0};
std::atomic<long long> made_task_blocks{0};

// COM calls it around every call of its task allocator. It changes no block: it counts those
// allocated while it lives and those of them freed (spied: allocated while it lived).
class task_spy final : public IMallocSpy {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out)
      return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IMallocSpy))) {
      *out = static_cast<IMallocSpy*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Static: COM may hold it until the last spied block is freed.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T request) override { return request; }
  void* STDMETHODCALLTYPE PostAlloc(void* actual) override {
    if (actual) {
      ++live_task_blocks;
      ++made_task_blocks;
    }
    return actual;
  }
  void* STDMETHODCALLTYPE PreFree(void* request, BOOL spied) override {
    if (spied && request)
      --live_task_blocks;
    return request;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** actual, BOOL) override {
    *actual = request;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}
};

task_spy the_spy;

} // namespace

allocation_count count_now() {
  return {live_blocks.load(), live_bytes.load(), live_task_blocks.load()};
}

co_task_spy::co_task_spy() : registered_(SUCCEEDED(CoRegisterMallocSpy(&the_spy))) {}

long long co_task_spy::allocations() const {
  return made_task_blocks.load();
}

co_task_spy::~co_task_spy() {
  if (registered_)
    CoRevokeMallocSpy();
}

void* operator new(std::size_t size) {
  return counted_new(size);
}
void* operator new[](std::size_t size) {
  return counted_new(size);
}
void operator delete(void* pointer) noexcept {
  counted_delete(pointer);
}
void operator delete[](void* pointer) noexcept {
  counted_delete(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  counted_delete(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  counted_delete(pointer);
}
