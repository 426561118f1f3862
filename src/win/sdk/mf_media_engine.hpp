// The Media Foundation media engine (mfmediaengine.h, Windows 8 and later): MinGW-w64 ships no
// declaration of it. Only what the music player uses is named; the rest of each interface is
// declared so the vtable slots line up.
//
// Written from the documented interface facts and checked against two independent public
// descriptions: the Windows SDK's mfmediaengine.h as recompiled in microsoft/win32metadata
// (generation/WinSDK/RecompiledIdlHeaders/um/mfmediaengine.h) and the hand-written
// declarations of the Media Foundation .NET library (MediaFoundationLib: mfmediaengine.cs for
// the interfaces, event and creation-flag values; its class list for the class id and the
// MF_MEDIA_ENGINE_* attribute keys). Both give the same method order, interface ids, class
// id, attribute key and constant values.
#pragma once

#include <windows.h>
// windows.h first.
#include <mfobjects.h>
#include <oaidl.h>

// winbase.h defines GetCurrentTime() as GetTickCount(), which would rename the engine's method.
#undef GetCurrentTime

namespace glim::win::sdk {

// MF_MEDIA_ENGINE_CREATEFLAGS
inline constexpr DWORD kMediaEngineAudioOnly = 0x1;  // MF_MEDIA_ENGINE_AUDIOONLY

// MF_MEDIA_ENGINE_CALLBACK {c60381b8-83a4-41f8-a3d0-de05076849a9}: the IMFMediaEngineNotify.
inline constexpr GUID kMediaEngineCallback = {
    0xc60381b8, 0x83a4, 0x41f8, {0xa3, 0xd0, 0xde, 0x05, 0x07, 0x68, 0x49, 0xa9}};

// CLSID_MFMediaEngineClassFactory {b44392da-499b-446b-a4cb-005fead0e6d5}
inline constexpr GUID kMediaEngineClassFactory = {
    0xb44392da, 0x499b, 0x446b, {0xa4, 0xcb, 0x00, 0x5f, 0xea, 0xd0, 0xe6, 0xd5}};

// MF_MEDIA_ENGINE_EVENT values the adapter looks at (the App has the full list).
inline constexpr DWORD kMediaEngineEventError = 5;
inline constexpr DWORD kMediaEngineEventLoadedMetadata = 10;
inline constexpr DWORD kMediaEngineEventCanPlay = 14;

}  // namespace glim::win::sdk

struct IMFMediaError;
struct IMFMediaTimeRange;
struct IMFMediaEngineSrcElements;
struct MFVideoNormalizedRect;

struct DECLSPEC_UUID("fee7c112-e776-42b5-9bbf-0048524e2bd5") DECLSPEC_NOVTABLE IMFMediaEngineNotify
    : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EventNotify(DWORD event, DWORD_PTR param1, DWORD param2) = 0;
};

struct DECLSPEC_UUID("98a1b0bb-03eb-4935-ae7c-93c1fa0e1c93") DECLSPEC_NOVTABLE IMFMediaEngine
    : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetError(IMFMediaError** error) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetErrorCode(int error) = 0;  // MF_MEDIA_ENGINE_ERR
  virtual HRESULT STDMETHODCALLTYPE SetSourceElements(IMFMediaEngineSrcElements* elements) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSource(BSTR url) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentSource(BSTR* url) = 0;
  virtual USHORT STDMETHODCALLTYPE GetNetworkState() = 0;
  virtual int STDMETHODCALLTYPE GetPreload() = 0;  // MF_MEDIA_ENGINE_PRELOAD
  virtual HRESULT STDMETHODCALLTYPE SetPreload(int preload) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBuffered(IMFMediaTimeRange** buffered) = 0;
  virtual HRESULT STDMETHODCALLTYPE Load() = 0;
  virtual HRESULT STDMETHODCALLTYPE CanPlayType(BSTR type, int* answer) = 0;
  virtual USHORT STDMETHODCALLTYPE GetReadyState() = 0;
  virtual BOOL STDMETHODCALLTYPE IsSeeking() = 0;
  virtual double STDMETHODCALLTYPE GetCurrentTime() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentTime(double seconds) = 0;
  virtual double STDMETHODCALLTYPE GetStartTime() = 0;
  virtual double STDMETHODCALLTYPE GetDuration() = 0;
  virtual BOOL STDMETHODCALLTYPE IsPaused() = 0;
  virtual double STDMETHODCALLTYPE GetDefaultPlaybackRate() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultPlaybackRate(double rate) = 0;
  virtual double STDMETHODCALLTYPE GetPlaybackRate() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPlaybackRate(double rate) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPlayed(IMFMediaTimeRange** played) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSeekable(IMFMediaTimeRange** seekable) = 0;
  virtual BOOL STDMETHODCALLTYPE IsEnded() = 0;
  virtual BOOL STDMETHODCALLTYPE GetAutoPlay() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAutoPlay(BOOL autoplay) = 0;
  virtual BOOL STDMETHODCALLTYPE GetLoop() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLoop(BOOL loop) = 0;
  virtual HRESULT STDMETHODCALLTYPE Play() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  virtual BOOL STDMETHODCALLTYPE GetMuted() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMuted(BOOL muted) = 0;
  virtual double STDMETHODCALLTYPE GetVolume() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVolume(double volume) = 0;
  virtual BOOL STDMETHODCALLTYPE HasVideo() = 0;
  virtual BOOL STDMETHODCALLTYPE HasAudio() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNativeVideoSize(DWORD* cx, DWORD* cy) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVideoAspectRatio(DWORD* cx, DWORD* cy) = 0;
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
  virtual HRESULT STDMETHODCALLTYPE TransferVideoFrame(IUnknown* surface,
                                                       const MFVideoNormalizedRect* source,
                                                       const RECT* target,
                                                       const MFARGB* border) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnVideoStreamTick(LONGLONG* pts) = 0;
};

struct DECLSPEC_UUID("4d645ace-26aa-4688-9be1-df3516990b93")
    DECLSPEC_NOVTABLE IMFMediaEngineClassFactory : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(DWORD flags, IMFAttributes* attributes,
                                                   IMFMediaEngine** engine) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTimeRange(IMFMediaTimeRange** range) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateError(IMFMediaError** error) = 0;
};

__CRT_UUID_DECL(IMFMediaEngineNotify, 0xfee7c112, 0xe776, 0x42b5, 0x9b, 0xbf, 0x00, 0x48, 0x52,
                0x4e, 0x2b, 0xd5)
__CRT_UUID_DECL(IMFMediaEngine, 0x98a1b0bb, 0x03eb, 0x4935, 0xae, 0x7c, 0x93, 0xc1, 0xfa, 0x0e,
                0x1c, 0x93)
__CRT_UUID_DECL(IMFMediaEngineClassFactory, 0x4d645ace, 0x26aa, 0x4688, 0x9b, 0xe1, 0xdf, 0x35,
                0x16, 0x99, 0x0b, 0x93)
