#pragma once

#include <windows.h>
#include <objbase.h>
#include <propidl.h>

namespace zolib {

template <class T> class zo_com_ptr;

// The interface T of source in a holder of its own, empty when source is null, the query fails
// or it succeeds without giving a pointer.
template <class T, class Source> [[nodiscard]] zo_com_ptr<T> try_query(Source* source);

// Owns one reference to a COM interface and releases it exactly once.
template <class T> class zo_com_ptr {
public:
  zo_com_ptr() = default;
  zo_com_ptr(const zo_com_ptr&) = delete;
  zo_com_ptr& operator=(const zo_com_ptr&) = delete;
  zo_com_ptr(zo_com_ptr&& other) noexcept : ptr_(other.detach()) {}
  zo_com_ptr& operator=(zo_com_ptr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = other.detach();
    }
    return *this;
  }
  ~zo_com_ptr() { reset(); }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // Releases what is held and hands out the slot for an out-parameter, preset to null.
  T** put() {
    reset();
    return &ptr_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  // The interface U of what is held, as the free try_query gives it.
  template <class U> [[nodiscard]] zo_com_ptr<U> try_query() const {
    return zolib::try_query<U>(ptr_);
  }

  // Takes over a reference without adding one.
  void attach(T* ptr) {
    reset();
    ptr_ = ptr;
  }
  // A second owner of the same interface: one more reference.
  [[nodiscard]] zo_com_ptr share() const {
    zo_com_ptr copy;
    if (ptr_) {
      ptr_->AddRef();
      copy.ptr_ = ptr_;
    }
    return copy;
  }
  [[nodiscard]] T* detach() {
    T* ptr = ptr_;
    ptr_ = nullptr;
    return ptr;
  }
  void reset() {
    if (ptr_) {
      T* ptr = ptr_;
      ptr_ = nullptr;
      ptr->Release();
    }
  }

private:
  T* ptr_ = nullptr;
};

template <class T, class Source> zo_com_ptr<T> try_query(Source* source) {
  zo_com_ptr<T> target;
  // The out-value starts null; a failure that still wrote a pointer gives that reference back.
  if (source && FAILED(source->QueryInterface(__uuidof(T), target.put_void())))
    target.reset();
  return target;
}

// Owns a text that a COM service allocated with CoTaskMemAlloc.
class zo_co_task_text {
public:
  zo_co_task_text() = default;
  zo_co_task_text(const zo_co_task_text&) = delete;
  zo_co_task_text& operator=(const zo_co_task_text&) = delete;
  ~zo_co_task_text() { CoTaskMemFree(text_); }

  const wchar_t* get() const { return text_; }
  wchar_t** put() {
    CoTaskMemFree(text_);
    text_ = nullptr;
    return &text_;
  }

private:
  wchar_t* text_ = nullptr;
};

// A PROPVARIANT that starts empty and is cleared on the way out.
class zo_prop_variant {
public:
  zo_prop_variant() { PropVariantInit(&value_); }
  zo_prop_variant(const zo_prop_variant&) = delete;
  zo_prop_variant& operator=(const zo_prop_variant&) = delete;
  ~zo_prop_variant() { PropVariantClear(&value_); }

  const PROPVARIANT& get() const { return value_; }
  PROPVARIANT* put() {
    PropVariantClear(&value_);
    return &value_;
  }

private:
  PROPVARIANT value_;
};

// COM for this thread's single-threaded apartment; uninitialises only what it initialised.
class zo_com_init {
public:
  zo_com_init() : ok_(SUCCEEDED(CoInitialize(nullptr))) {}
  zo_com_init(const zo_com_init&) = delete;
  zo_com_init& operator=(const zo_com_init&) = delete;
  ~zo_com_init() {
    if (ok_)
      CoUninitialize();
  }
  bool ok() const { return ok_; }

private:
  bool ok_;
};

} // namespace zolib
