// libFuzzer target for the panel page's commands: any text either is no command or yields one
// whose "set" applied to the settings leaves every field in its range, and the state document
// built afterwards is valid JSON that the strict reader accepts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "app/panel_protocol.hpp"
#include "core/json_strict.hpp"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool in(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto command = glim::parse_panel_command(text);
  if (!command) return 0;
  glim::PanelState state;
  state.today = "2026-12-14";
  if (command->cmd == glim::PanelCmd::Set) {
    // Only scalars ever come through.
    require(command->value.is_null() || command->value.is_boolean() || command->value.is_number() ||
            command->value.is_string());
    state.settings.set_by_key(command->key, command->value);
    for (const glim::SettingRow& row : glim::setting_rows()) {
      if (const auto* f = std::get_if<double glim::Settings::*>(&row.field))
        require(in(state.settings.**f, row.lo, row.hi));
    }
  }
  if (command->cmd == glim::PanelCmd::Size && command->height) {
    require(std::isfinite(*command->height));
  }
  state.music.title = command->key;  // arbitrary bytes must still make valid JSON
  const auto doc = glim::parse_json_strict(glim::build_state_json(state));
  require(doc && doc->is_object() && (*doc)["type"] == "state");
  return 0;
}
