#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <cstdint>

namespace zolib {

// IUnknown for an object that exposes the one interface T and nothing else. The audio service
// calls it on threads of its own, so the count changes only atomically. A new object holds one
// reference, its creator's; the last Release deletes it. `tag` tells apart two bases over the
// same interface; 0 where one is enough.
template <class T, int tag> class zo_i_com_base : public T {
public:
  zo_i_com_base(const zo_i_com_base&) = delete;
  zo_i_com_base& operator=(const zo_i_com_base&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(T))) {
      *out = static_cast<T*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override {
    const int32_t left = --references;
    if (left == 0)
      delete this;
    return static_cast<ULONG>(left);
  }

protected:
  zo_i_com_base() = default;
  // Only Release deletes; virtual so that it deletes the whole object.
  virtual ~zo_i_com_base() = default;

private:
  std::atomic<int32_t> references{1};
};

} // namespace zolib
