// Direct2D interfaces newer than the MinGW-w64 headers know: the Windows 8.1 factory, device
// and context (ID2D1Factory2, ID2D1Device1, ID2D1DeviceContext1), the Windows 10 contexts
// (ID2D1DeviceContext2, ID2D1DeviceContext3) and the sprite batch.
//
// Written from the documented interface facts (method order, IIDs, enum values). Each vtable
// was checked against two independent public descriptions of the SDK metadata: the
// AutoHotkey Win32 projection (holy-tao/AhkWin32Projection, which gives each interface's
// vtable offset: ID2D1Factory2::CreateDevice at 27, ID2D1Device1 from 9, ID2D1DeviceContext1
// from 92, ID2D1DeviceContext2 from 95, ID2D1DeviceContext3 from 106, ID2D1SpriteBatch from 4)
// and the generated C# interfaces of smourier/DirectNAot (same order, same IIDs).
//
// Methods this program never calls are declared with opaque arguments: only their slots
// matter. None of them returns a structure, so the GCC and MSVC calling conventions agree.
#pragma once

#include <d2d1_1.h>

// Forward declarations, so the methods below can name the types they return before those structs
// are defined further down.
struct ID2D1Device1;
struct ID2D1DeviceContext1;
struct ID2D1SpriteBatch;

// The last argument of DrawSpriteBatch; fixing the underlying type at UINT32 gives the enum the
// four-byte width that slot's signature passes.
enum D2D1_SPRITE_OPTIONS : UINT32 {
  D2D1_SPRITE_OPTIONS_NONE = 0,
  D2D1_SPRITE_OPTIONS_CLAMP_TO_SOURCE_RECTANGLE = 1,
};

// ID2D1Factory1 + CreateDevice returning an ID2D1Device1 (Windows 8.1).
struct DECLSPEC_UUID("94f81a73-9212-4376-9c58-b16a3a0d3992") DECLSPEC_NOVTABLE ID2D1Factory2
    : public ID2D1Factory1 {
  using ID2D1Factory1::CreateDevice;
  // The using declaration keeps ID2D1Factory1's CreateDevice overload callable through an
  // ID2D1Factory2 pointer, which the new overload would otherwise hide; the new one takes the next
  // slot after every inherited method.
  virtual HRESULT STDMETHODCALLTYPE CreateDevice(IDXGIDevice* dxgi_device,
                                                 ID2D1Device1** device) = 0;
};

struct DECLSPEC_UUID("d21768e1-23a4-4823-a14b-7c3eba85d658") DECLSPEC_NOVTABLE ID2D1Device1
    : public ID2D1Device {
  // Typed as a plain UINT32 instead of the named enum; only the slot's position and the value's
  // size matter here.
  virtual UINT32 STDMETHODCALLTYPE GetRenderingPriority() = 0;  // D2D1_RENDERING_PRIORITY
  virtual void STDMETHODCALLTYPE SetRenderingPriority(UINT32 priority) = 0;
  using ID2D1Device::CreateDeviceContext;
  // Same hiding rule as ID2D1Factory2: the base overload stays callable, and this one hands back
  // an ID2D1DeviceContext1 so callers reach the realization methods without a QueryInterface.
  virtual HRESULT STDMETHODCALLTYPE CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS options,
                                                        ID2D1DeviceContext1** context) = 0;
};

// Geometry realizations (Windows 8.1).
struct DECLSPEC_UUID("d37f57e4-6908-459f-a199-e72f24f79987") DECLSPEC_NOVTABLE ID2D1DeviceContext1
    : public ID2D1DeviceContext {
  // Realizations travel as opaque IUnknown pointers; a caller keeps the one made here and passes
  // that same pointer to DrawGeometryRealization.
  virtual HRESULT STDMETHODCALLTYPE CreateFilledGeometryRealization(ID2D1Geometry* geometry,
                                                                    FLOAT flattening_tolerance,
                                                                    IUnknown** realization) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateStrokedGeometryRealization(ID2D1Geometry* geometry,
                                                                     FLOAT flattening_tolerance,
                                                                     FLOAT stroke_width,
                                                                     ID2D1StrokeStyle* stroke_style,
                                                                     IUnknown** realization) = 0;
  // Returns nothing, like the other Draw methods, so a failure surfaces only when the drawing is
  // ended.
  virtual void STDMETHODCALLTYPE DrawGeometryRealization(IUnknown* realization,
                                                         ID2D1Brush* brush) = 0;
};

// Ink, gradient meshes, image sources (Windows 10). Eleven slots, none used here.
struct DECLSPEC_UUID("394ea6a3-0c34-4321-950b-6ca20f0be6c7") DECLSPEC_NOVTABLE ID2D1DeviceContext2
    : public ID2D1DeviceContext1 {
  // Arguments are opaque pointers or plain integers: each declaration only has to hold one slot in
  // the right position so that ID2D1DeviceContext3's methods land after all eleven.
  virtual HRESULT STDMETHODCALLTYPE CreateInk(const void* start_point, IUnknown** ink) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateInkStyle(const void* properties,
                                                   IUnknown** ink_style) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateGradientMesh(const void* patches, UINT32 count,
                                                       IUnknown** mesh) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateImageSourceFromWic(IUnknown* source, UINT32 options,
                                                             UINT32 alpha_mode,
                                                             IUnknown** image_source) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateLookupTable3D(UINT32 precision, const UINT32* extents,
                                                        const BYTE* data, UINT32 data_count,
                                                        const UINT32* strides,
                                                        IUnknown** table) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateImageSourceFromDxgi(IUnknown** surfaces, UINT32 count,
                                                              UINT32 color_space, UINT32 options,
                                                              IUnknown** image_source) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGradientMeshWorldBounds(IUnknown* mesh,
                                                               D2D1_RECT_F* bounds) = 0;
  virtual void STDMETHODCALLTYPE DrawInk(IUnknown* ink, ID2D1Brush* brush, IUnknown* ink_style) = 0;
  virtual void STDMETHODCALLTYPE DrawGradientMesh(IUnknown* mesh) = 0;
  using ID2D1DeviceContext::DrawGdiMetafile;
  // This overload sits here in ID2D1DeviceContext2's own slot order, not beside the base's
  // DrawGdiMetafile; the using declaration keeps the base's form callable.
  virtual void STDMETHODCALLTYPE DrawGdiMetafile(ID2D1GdiMetafile* metafile,
                                                 const D2D1_RECT_F* destination,
                                                 const D2D1_RECT_F* source) = 0;
  // The last ID2D1DeviceContext2 slot; adding, dropping or reordering any method above shifts
  // CreateSpriteBatch and DrawSpriteBatch onto the wrong entries.
  virtual HRESULT STDMETHODCALLTYPE CreateTransformedImageSource(IUnknown* image_source,
                                                                 const void* properties,
                                                                 IUnknown** transformed) = 0;
};

// Sprite batches (Windows 10 Anniversary Update).
struct DECLSPEC_UUID("235a7496-8351-414c-bcd4-6672ab2d8e00") DECLSPEC_NOVTABLE ID2D1DeviceContext3
    : public ID2D1DeviceContext2 {
  // Makes an empty batch on this context; sprites are then added through the batch and drawn with
  // DrawSpriteBatch.
  virtual HRESULT STDMETHODCALLTYPE CreateSpriteBatch(ID2D1SpriteBatch** batch) = 0;
  // Draws sprite_count sprites starting at start_index, all sampling the one bitmap with the same
  // interpolation and options.
  virtual void STDMETHODCALLTYPE DrawSpriteBatch(ID2D1SpriteBatch* batch, UINT32 start_index,
                                                 UINT32 sprite_count, ID2D1Bitmap* bitmap,
                                                 D2D1_BITMAP_INTERPOLATION_MODE interpolation,
                                                 D2D1_SPRITE_OPTIONS options) = 0;
};

// Deriving from ID2D1Resource puts its own methods after IUnknown's three slots and GetFactory.
struct DECLSPEC_UUID("4dc583bf-3a10-438a-8722-e9765224f1f1") DECLSPEC_NOVTABLE ID2D1SpriteBatch
    : public ID2D1Resource {
  // Each array is stepped by its own stride in bytes, so the four can be fields of one interleaved
  // array as well as separate packed arrays.
  virtual HRESULT STDMETHODCALLTYPE AddSprites(UINT32 count, const D2D1_RECT_F* destinations,
                                               const D2D1_RECT_U* sources,
                                               const D2D1_COLOR_F* colors,
                                               const D2D1_MATRIX_3X2_F* transforms,
                                               UINT32 destination_stride, UINT32 source_stride,
                                               UINT32 color_stride, UINT32 transform_stride) = 0;
  // Takes a start_index and the same arrays and strides as AddSprites, so it rewrites a run of
  // count sprites already in the batch.
  virtual HRESULT STDMETHODCALLTYPE SetSprites(
      UINT32 start_index, UINT32 count, const D2D1_RECT_F* destinations, const D2D1_RECT_U* sources,
      const D2D1_COLOR_F* colors, const D2D1_MATRIX_3X2_F* transforms, UINT32 destination_stride,
      UINT32 source_stride, UINT32 color_stride, UINT32 transform_stride) = 0;
  // Takes no strides, so each output array is read back tightly packed.
  virtual HRESULT STDMETHODCALLTYPE GetSprites(UINT32 start_index, UINT32 count,
                                               D2D1_RECT_F* destinations, D2D1_RECT_U* sources,
                                               D2D1_COLOR_F* colors,
                                               D2D1_MATRIX_3X2_F* transforms) = 0;
  virtual UINT32 STDMETHODCALLTYPE GetSpriteCount() = 0;
  virtual void STDMETHODCALLTYPE Clear() = 0;
};

// __CRT_UUID_DECL lets __uuidof, and so the IID_PPV_ARGS-style QueryInterface calls, find each
// interface's IID under MinGW-w64; each entry must match the DECLSPEC_UUID string on its struct
// above.
__CRT_UUID_DECL(ID2D1Factory2, 0x94f81a73, 0x9212, 0x4376, 0x9c, 0x58, 0xb1, 0x6a, 0x3a, 0x0d, 0x39,
                0x92)
__CRT_UUID_DECL(ID2D1Device1, 0xd21768e1, 0x23a4, 0x4823, 0xa1, 0x4b, 0x7c, 0x3e, 0xba, 0x85, 0xd6,
                0x58)
__CRT_UUID_DECL(ID2D1DeviceContext1, 0xd37f57e4, 0x6908, 0x459f, 0xa1, 0x99, 0xe7, 0x2f, 0x24, 0xf7,
                0x99, 0x87)
__CRT_UUID_DECL(ID2D1DeviceContext2, 0x394ea6a3, 0x0c34, 0x4321, 0x95, 0x0b, 0x6c, 0xa2, 0x0f, 0x0b,
                0xe6, 0xc7)
__CRT_UUID_DECL(ID2D1DeviceContext3, 0x235a7496, 0x8351, 0x414c, 0xbc, 0xd4, 0x66, 0x72, 0xab, 0x2d,
                0x8e, 0x00)
__CRT_UUID_DECL(ID2D1SpriteBatch, 0x4dc583bf, 0x3a10, 0x438a, 0x87, 0x22, 0xe9, 0x76, 0x52, 0x24,
                0xf1, 0xf1)
