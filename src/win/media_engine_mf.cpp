#include "win/media_engine_mf.hpp"

#include <mfapi.h>
#include <oleauto.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "app/music_player.hpp"
#include "win/gfx.hpp"
#include "win/message_window.hpp"
#include "win/wide.hpp"

namespace glim::win {
namespace {

// The three Media Foundation entry points the engine needs, from mfplat.dll loaded at run
// time (editions of Windows without the media features lack it).
struct MfPlat {
  using StartupFn = HRESULT(WINAPI*)(ULONG, DWORD);
  using ShutdownFn = HRESULT(WINAPI*)();
  using CreateAttributesFn = HRESULT(WINAPI*)(IMFAttributes**, UINT32);
  StartupFn startup = nullptr;
  ShutdownFn shutdown = nullptr;
  CreateAttributesFn create_attributes = nullptr;
};

template <class Fn>
Fn entry(HMODULE dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

// Loaded once; the module stays for the life of the process, as an import would.
const MfPlat* mfplat() {
  static const MfPlat loaded = [] {
    MfPlat p;
    HMODULE dll = LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (dll == nullptr) return p;
    p.startup = entry<MfPlat::StartupFn>(dll, "MFStartup");
    p.shutdown = entry<MfPlat::ShutdownFn>(dll, "MFShutdown");
    p.create_attributes = entry<MfPlat::CreateAttributesFn>(dll, "MFCreateAttributes");
    return p;
  }();
  return loaded.startup && loaded.shutdown && loaded.create_attributes ? &loaded : nullptr;
}

// Receives the engine's events on the engine's threads and only posts them to the message
// window; everything else happens on the UI thread. Deletes itself with the last reference
// (the engine may hold it past our own release).
class EngineNotify final : public IMFMediaEngineNotify {
 public:
  explicit EngineNotify(HWND window) : window_(window) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) noexcept override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(IMFMediaEngineNotify))) {
      *out = static_cast<IMFMediaEngineNotify*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return refs_.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE EventNotify(DWORD event, DWORD_PTR, DWORD) noexcept override {
    PostMessageW(window_, kMusicEventMessage, event, 0);
    return S_OK;
  }

 private:
  ~EngineNotify() = default;

  std::atomic<ULONG> refs_{1};
  HWND window_;
};

Failure hr_error(const char* what, HRESULT hr) {
  return fail(fmt::format("{}: {}", what, hresult_text(hr)), static_cast<int32_t>(hr));
}

// SetSource takes a BSTR; the engine copies it.
HRESULT set_source_text(IMFMediaEngine& engine, const std::wstring& source) {
  BSTR text = SysAllocStringLen(source.data(), static_cast<UINT>(source.size()));
  if (text == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = engine.SetSource(text);
  SysFreeString(text);
  return hr;
}

}  // namespace

MfMediaEngine::MfMediaEngine(HWND window, UrlFor url_for)
    : window_(window), url_for_(url_for ? std::move(url_for) : UrlFor(media_url)) {}

MfMediaEngine::~MfMediaEngine() { shutdown(); }

Result<void> MfMediaEngine::create() {
  if (engine_) return {};
  const MfPlat* mf = mfplat();
  if (mf == nullptr) return fail("Media Foundation is not installed (mfplat.dll)");
  if (!mf_started_) {
    const HRESULT hr = mf->startup(MF_VERSION, MFSTARTUP_FULL);
    if (FAILED(hr)) return hr_error("MFStartup", hr);
    mf_started_ = true;
  }
  Com<IMFMediaEngineClassFactory> factory;
  HRESULT hr = CoCreateInstance(sdk::kMediaEngineClassFactory, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IMFMediaEngineClassFactory), factory.put_void());
  if (FAILED(hr)) return hr_error("media engine class factory", hr);
  Com<IMFAttributes> attributes;
  hr = mf->create_attributes(attributes.put(), 2);
  if (FAILED(hr)) return hr_error("MFCreateAttributes", hr);
  auto* notify = new (std::nothrow) EngineNotify(window_);
  if (notify == nullptr) return fail("out of memory");
  const Com<IMFMediaEngineNotify> held = Com<IMFMediaEngineNotify>::attach(notify);
  hr = attributes->SetUnknown(sdk::kMediaEngineCallback, held.get());
  if (FAILED(hr)) return hr_error("media engine callback", hr);
  hr = factory->CreateInstance(sdk::kMediaEngineAudioOnly, attributes.get(), engine_.put());
  if (FAILED(hr)) {
    engine_.reset();
    return hr_error("CreateInstance", hr);
  }
  engine_->SetVolume(0.0);
  return {};
}

void MfMediaEngine::shutdown() {
  if (engine_) {
    engine_->Shutdown();
    engine_.reset();
  }
  fallback_.reset();
  retrying_ = false;
  play_requested_ = false;
  ready_ = false;
  if (mf_started_) {
    if (const MfPlat* mf = mfplat()) mf->shutdown();
    mf_started_ = false;
  }
}

void MfMediaEngine::load(const std::wstring& source) {
  // Failures show up as the engine's error event.
  set_source_text(*engine_.get(), source);
  engine_->Load();
  ready_ = false;
}

void MfMediaEngine::set_source(const std::filesystem::path& file) {
  if (!engine_) return;
  retrying_ = false;
  fallback_.reset();
  play_requested_ = false;
  const std::wstring plain = file.wstring();
  if (url_refused_) {
    load(plain);
    return;
  }
  const std::wstring url = to_wide(url_for_(file));
  if (FAILED(set_source_text(*engine_.get(), url))) {
    // Refused at once: the plain path is the only other form there is.
    retrying_ = true;
    load(plain);
    return;
  }
  engine_->Load();
  ready_ = false;
  fallback_ = plain;
}

bool MfMediaEngine::absorb_event(int64_t code) {
  if (!engine_) return false;
  switch (code) {
    case sdk::kMediaEngineEventError:
      if (fallback_) {
        const std::wstring plain = std::move(*fallback_);
        fallback_.reset();
        retrying_ = true;
        load(plain);
        return true;
      }
      retrying_ = false;
      return false;
    case sdk::kMediaEngineEventLoadedMetadata:
    case sdk::kMediaEngineEventCanPlay:
      if (retrying_) url_refused_ = true;
      retrying_ = false;
      fallback_.reset();
      if (code == sdk::kMediaEngineEventCanPlay && !ready_) {
        ready_ = true;
        if (play_requested_) start_playing();
      }
      return false;
    default: return false;
  }
}

void MfMediaEngine::play() {
  if (!engine_) return;
  play_requested_ = true;
  // Before the source can play, the request waits for CANPLAY: an engine asked to play a
  // source that then fails may keep waiting for that play and ignore the next one, so the
  // plain path that replaces a refused URL would never start.
  if (ready_) start_playing();
}

void MfMediaEngine::start_playing() { engine_->Play(); }

void MfMediaEngine::pause() {
  if (!engine_) return;
  play_requested_ = false;
  engine_->Pause();
}

void MfMediaEngine::set_volume(double volume) {
  if (engine_) engine_->SetVolume(std::clamp(volume, 0.0, 1.0));
}

double MfMediaEngine::current_time() {
  if (!engine_) return 0.0;
  const double t = engine_->GetCurrentTime();
  return std::isfinite(t) ? t : 0.0;
}

void MfMediaEngine::set_current_time(double seconds) { seek(seconds); }

HRESULT MfMediaEngine::seek(double seconds) {
  return engine_ ? engine_->SetCurrentTime(seconds) : E_POINTER;
}

}  // namespace glim::win
