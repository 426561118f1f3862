// An owning COM pointer: releases on destruction, `put()` for out-parameters, `as<T>()` for
// QueryInterface. Small on purpose; every graphics object the overlays hold lives in one.
#pragma once

#include <unknwn.h>

#include <utility>

namespace glim::win {

template <class T>
class Com {
 public:
  Com() = default;
  Com(std::nullptr_t) {}
  // Takes ownership of a pointer that already carries a reference.
  static Com attach(T* p) {
    Com c;
    c.p_ = p;
    return c;
  }
  Com(const Com& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Com(Com&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Com& operator=(Com o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Com() { reset(); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Releases what is held and hands out the slot for a creating call.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  template <class U>
  Com<U> as() const {
    Com<U> out;
    if (p_) p_->QueryInterface(__uuidof(U), out.put_void());
    return out;
  }
  template <class U>
  HRESULT query(Com<U>& out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(__uuidof(U), out.put_void());
  }

 private:
  T* p_ = nullptr;
};

}  // namespace glim::win
