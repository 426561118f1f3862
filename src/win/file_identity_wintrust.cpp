#include "win/file_identity_wintrust.hpp"

#include <windows.h>
// windows.h first.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstddef>
#include <string>
#include <vector>

#include "win/wide.hpp"

namespace glim::win {
namespace {

// The WINTRUST_DATA of current SDKs ends with pSignatureSettings, which MinGW's header lacks;
// the structure is handed over at its full size (88 bytes) with that member empty.
struct FullTrustData {
  WINTRUST_DATA data;
  void* signature_settings;
};
constexpr DWORD kTrustDataSize = 88;
static_assert(offsetof(FullTrustData, signature_settings) + sizeof(void*) == kTrustDataSize);

}  // namespace

std::optional<FileVersion> WinFileIdentity::file_version(const std::filesystem::path& file) {
  const std::wstring path = file.wstring();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<uint8_t> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return std::nullopt;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
      info == nullptr || length < sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  FileVersion v;
  v.version = std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
              std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
              std::to_string(HIWORD(info->dwFileVersionLS));
  v.build = LOWORD(info->dwFileVersionLS);
  return v;
}

std::optional<std::string> WinFileIdentity::file_signer(const std::filesystem::path& file) {
  const std::wstring path = file.wstring();
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof(WINTRUST_FILE_INFO);  // 32
  file_info.pcwszFilePath = path.c_str();
  file_info.hFile = nullptr;

  FullTrustData trust{};
  trust.data.cbStruct = kTrustDataSize;
  trust.data.dwUIChoice = WTD_UI_NONE;
  trust.data.fdwRevocationChecks = WTD_REVOKE_NONE;
  trust.data.dwUnionChoice = WTD_CHOICE_FILE;
  trust.data.pFile = &file_info;
  trust.data.dwStateAction = WTD_STATEACTION_VERIFY;

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG verdict =
      WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust.data);
  std::optional<std::string> signer;
  if (verdict == 0) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(trust.data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* sgnr =
        provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (sgnr != nullptr && sgnr->csCertChain > 0 && sgnr->pasCertChain != nullptr &&
        sgnr->pasCertChain[0].pCert != nullptr) {
      wchar_t name[256] = {};
      const DWORD n = CertGetNameStringW(sgnr->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE,
                                         0, nullptr, name, 256);
      // n counts the terminator: 1 means an empty name.
      if (n >= 2) signer = to_utf8(std::wstring_view(name, n - 1));
    }
  }
  trust.data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust.data);
  return signer;
}

}  // namespace glim::win
