// Constants the MinGW-w64 headers lack or declare without a definition we can link against:
// the high-resolution flag of CreateWaitableTimerExW (winbase.h, Windows 10 1803+) and the
// power-setting identifiers the program registers for (winnt.h, Windows SDK values).
#pragma once

#include <windows.h>

#include <algorithm>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace glim::win::sdk {

// {6fe69556-704a-47a0-8f24-c28d936fda47}
inline constexpr GUID kGuidConsoleDisplayState = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
// {5d3e9a59-e9d5-4b00-a6bd-ff34ff516548}
inline constexpr GUID kGuidAcDcPowerSource = {
    0x5d3e9a59, 0xe9d5, 0x4b00, {0xa6, 0xbd, 0xff, 0x34, 0xff, 0x51, 0x65, 0x48}};
// {550e8400-e29b-41d4-a716-446655440000}
inline constexpr GUID kGuidEnergySaverStatus = {
    0x550e8400, 0xe29b, 0x41d4, {0xa7, 0x16, 0x44, 0x66, 0x55, 0x44, 0x00, 0x00}};
// {e00958c0-c213-4ace-ac77-fecced2eeea5}
inline constexpr GUID kGuidPowerSavingStatus = {
    0xe00958c0, 0xc213, 0x4ace, {0xac, 0x77, 0xfe, 0xcc, 0xed, 0x2e, 0xee, 0xa5}};

inline bool same_guid(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::equal(a.Data4, a.Data4 + 8, b.Data4);
}

}  // namespace glim::win::sdk
