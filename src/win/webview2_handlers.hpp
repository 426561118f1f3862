// The small COM objects WebView2 calls back: one completion or event handler per object, its
// Invoke forwarded to a callable. Reference counts are atomic (the runtime may release a handler
// from another thread); the object deletes itself when the last reference goes. Nothing thrown by
// the callable crosses back into the runtime.
#pragma once

#include <windows.h>
// windows.h first.
#include <unknwn.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <new>
#include <utility>

namespace glim::win {

template <class Interface, class... Args>
class ComHandler final : public Interface {
 public:
  using Callback = std::function<HRESULT(Args...)>;

  // A handler answering to IUnknown and `iid`; the returned pointer holds its only reference.
  // (The object starts at zero and the ComPtr takes the first reference: MinGW's
  // ComPtr::Attach adds one of its own, so it is not used to adopt a new object.)
  static Microsoft::WRL::ComPtr<Interface> make(const GUID& iid, Callback callback) {
    return Microsoft::WRL::ComPtr<Interface>(new (std::nothrow)
                                                 ComHandler(iid, std::move(callback)));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return callback_ ? callback_(args...) : S_OK;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  ComHandler(const GUID& iid, Callback callback) : iid_(iid), callback_(std::move(callback)) {}
  ~ComHandler() = default;

  std::atomic<ULONG> refs_{0};
  GUID iid_;
  Callback callback_;
};

}  // namespace glim::win
