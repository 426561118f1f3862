// DirectComposition pieces the MinGW-w64 headers lack: IDCompositionVisual3 (opacity,
// visibility; Windows 8.1) and the __uuidof declarations of the interfaces they declare
// without one.
//
// Written from the documented interface facts. The vtable was checked against two
// independent public descriptions of the SDK metadata: the AutoHotkey Win32 projection
// (holy-tao/AhkWin32Projection: IDCompositionVisual3's slots start at 26, right after
// IDCompositionVisualDebug) and the generated C# interfaces of smourier/DirectNAot (same
// order, same IID). As with every DirectComposition overload pair, the compiler that built
// the system puts the animation overload before the value overload; GCC keeps declaration
// order, so they are declared in vtable order here.
#pragma once

#include <dcomp.h>

struct DECLSPEC_UUID("2775f462-b6c1-4015-b0be-b3e7d6a4976d") DECLSPEC_NOVTABLE IDCompositionVisual3
    : public IDCompositionVisualDebug {
  virtual HRESULT STDMETHODCALLTYPE SetDepthMode(UINT32 mode) = 0;  // DCOMPOSITION_DEPTH_MODE
  virtual HRESULT STDMETHODCALLTYPE SetOffsetZ(IDCompositionAnimation* animation) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOffsetZ(float offset) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOpacity(IDCompositionAnimation* animation) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOpacity(float opacity) = 0;
  using IDCompositionVisual::SetTransform;
  virtual HRESULT STDMETHODCALLTYPE SetTransform(IDCompositionTransform3D* transform) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTransform(const D2D_MATRIX_4X4_F& matrix) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVisible(BOOL visible) = 0;
};

__CRT_UUID_DECL(IDCompositionVisual3, 0x2775f462, 0xb6c1, 0x4015, 0xb0, 0xbe, 0xb3, 0xe7, 0xd6,
                0xa4, 0x97, 0x6d)
__CRT_UUID_DECL(IDCompositionVisual, 0x4d93059d, 0x097b, 0x4651, 0x9a, 0x60, 0xf0, 0xf2, 0x51, 0x16,
                0xe2, 0xf3)
__CRT_UUID_DECL(IDCompositionSurface, 0xbb8a4953, 0x2c99, 0x4f5a, 0x96, 0xf5, 0x48, 0x19, 0x02,
                0x7f, 0xa3, 0xac)
__CRT_UUID_DECL(IDCompositionTarget, 0xeacdd04c, 0x117e, 0x4e17, 0x88, 0xf4, 0xd1, 0xb1, 0x2b, 0x0e,
                0x3d, 0x89)
