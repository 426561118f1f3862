#include "sim/preview_rig.hpp"

#include "app/host_skeleton.hpp"
#include "app/log.hpp"
#include "app/ports/system.hpp"
#include "app/store.hpp"

namespace glim {

PreviewRig::PreviewRig(Clock& c, int monitors, bool echo_log, PanelHost* panel, MediaEngine* media,
                       FadeTimer* fade_timer)
    : clock(&c), desktop(monitors), overlays(c), store(Store(native_system(), process_log())) {
  app = std::make_unique<App>(HostPorts(native_system(), c, desktop, overlays, store)
                                  .panel(panel)
                                  .music(media, fade_timer)
                                  .diagnosis(&diagnosis)
                                  .log(host_log(echo_log ? Echo::Yes : Echo::No))
                                  .build(),
                              host_app_options(native_system()));
}

}  // namespace glim
