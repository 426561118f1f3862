// Data built into the executable: the panel page and, when the build was given one, Microsoft's
// WebView2 loader library. Generated at build time from the files CMake names.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace glim::win {

// The panel page, UTF-8 HTML.
std::string_view embedded_panel_page();
// The loader library's bytes; empty when the build carries none.
std::span<const uint8_t> embedded_webview2_loader();

}  // namespace glim::win
