#include "x11/desktop_x11.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace glim::x11 {
namespace {

std::string read_text_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::string s;
  std::getline(in, s);
  return s;
}

}  // namespace

Atoms::Atoms(Display* d, int screen) {
  auto a = [d](const char* name) { return XInternAtom(d, name, False); };
  client_list_stacking = a("_NET_CLIENT_LIST_STACKING");
  client_list = a("_NET_CLIENT_LIST");
  active_window = a("_NET_ACTIVE_WINDOW");
  frame_extents = a("_NET_FRAME_EXTENTS");
  wm_state = a("_NET_WM_STATE");
  wm_state_hidden = a("_NET_WM_STATE_HIDDEN");
  wm_state_fullscreen = a("_NET_WM_STATE_FULLSCREEN");
  wm_state_max_vert = a("_NET_WM_STATE_MAXIMIZED_VERT");
  wm_state_max_horz = a("_NET_WM_STATE_MAXIMIZED_HORZ");
  wm_state_above = a("_NET_WM_STATE_ABOVE");
  window_type = a("_NET_WM_WINDOW_TYPE");
  type_normal = a("_NET_WM_WINDOW_TYPE_NORMAL");
  type_dialog = a("_NET_WM_WINDOW_TYPE_DIALOG");
  type_dock = a("_NET_WM_WINDOW_TYPE_DOCK");
  type_desktop = a("_NET_WM_WINDOW_TYPE_DESKTOP");
  wm_pid = a("_NET_WM_PID");
  strut_partial = a("_NET_WM_STRUT_PARTIAL");
  strut = a("_NET_WM_STRUT");
  const std::string cm = "_NET_WM_CM_S" + std::to_string(screen);
  cm_s0 = a(cm.c_str());
  utf8_string = a("UTF8_STRING");
}

std::vector<long> read_cardinals(Display* d, Window w, Atom property, Atom type) {
  Atom actual = kNone;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(d, w, property, 0, 4096, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    if (format == 32 && actual == type) {
      const long* items = reinterpret_cast<const long*>(data);
      out.assign(items, items + count);
    }
    XFree(data);
  }
  return out;
}

X11Desktop::X11Desktop(Display* display, const Atoms& atoms)
    : d_(display), atoms_(&atoms), root_(DefaultRootWindow(display)) {
  int event_base = 0, error_base = 0;
  xss_ = XScreenSaverQueryExtension(d_, &event_base, &error_base) != 0;
  // Raw motion reaches root-window listeners whatever window the pointer is over and whoever
  // grabs it (since input 2.1), so it can say when the cached position went stale.
  int opcode = 0, major = 2, minor = 2;
  if (XQueryExtension(d_, "XInputExtension", &opcode, &event_base, &error_base) &&
      XIQueryVersion(d_, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 1))) {
    xi_opcode_ = opcode;
  }
}

void X11Desktop::listen_to_motion(bool on) {
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  if (on) XISetMask(bits, XI_RawMotion);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(d_, root_, &mask, 1);
  listening_ = on;
  pointer_moved_ = true;
}

bool X11Desktop::take_event(const XEvent& e) {
  if (xi_opcode_ < 0 || e.type != GenericEvent || e.xcookie.extension != xi_opcode_) return false;
  if (e.xcookie.evtype != XI_RawMotion) return true;
  pointer_moved_ = true;
  // Nobody has asked for the pointer for a while (no frames): stop waking up for its every
  // move; the next question listens again.
  if (listening_ && std::chrono::steady_clock::now() - pointer_asked_ > std::chrono::seconds(2)) {
    listen_to_motion(false);
  }
  return true;
}

uint32_t X11Desktop::own_process_id() { return static_cast<uint32_t>(getpid()); }

std::vector<MonitorInfo> X11Desktop::monitors() {
  std::vector<MonitorInfo> out;
  const int screen = DefaultScreen(d_);
  const int root_w = DisplayWidth(d_, screen), root_h = DisplayHeight(d_, screen);
  char* db = XResourceManagerString(d_);
  const double scale = scale_from_resources(db ? db : "");
  int count = 0;
  if (XRRMonitorInfo* list = XRRGetMonitors(d_, root_, True, &count)) {
    for (int i = 0; i < count; ++i) {
      const XRRMonitorInfo& m = list[i];
      MonitorInfo info;
      info.handle = static_cast<uint64_t>(m.name);
      info.rect = PxRect{m.x, m.y, m.x + m.width, m.y + m.height};
      info.scale = scale;
      info.primary = m.primary != 0;
      out.push_back(info);
    }
    XRRFreeMonitors(list);
  }
  if (out.empty()) {  // no RandR: the whole screen is one monitor
    out.push_back(MonitorInfo{1, PxRect{0, 0, root_w, root_h}, {}, scale, true});
  }
  apply_work_areas(out, read_clients(true), root_w, root_h);
  monitors_ = out;
  return out;
}

std::vector<Window> X11Desktop::stacking() {
  std::vector<long> ids = read_cardinals(d_, root_, atoms_->client_list_stacking, XA_WINDOW);
  if (ids.empty()) ids = read_cardinals(d_, root_, atoms_->client_list, XA_WINDOW);
  std::vector<Window> out(ids.begin(), ids.end());
  return out;
}

ClientFacts X11Desktop::read_facts(Window w) {
  ClientFacts c;
  c.id = w;
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d_, w, &attrs)) return c;
  c.viewable = attrs.map_state == IsViewable;
  int rx = 0, ry = 0;
  Window child = kNone;
  if (XTranslateCoordinates(d_, w, root_, 0, 0, &rx, &ry, &child)) {
    c.client = PxRect{rx, ry, rx + attrs.width, ry + attrs.height};
  }
  auto cached = properties_.find(w);
  if (cached == properties_.end()) {
    // Listen first, so that a change while reading is not missed.
    XSelectInput(d_, w, PropertyChangeMask);
    ClientFacts p;
    read_properties(w, p);
    cached = properties_.emplace(w, std::move(p)).first;
  }
  const ClientFacts& p = cached->second;
  c.type = p.type;
  c.hidden = p.hidden;
  c.fullscreen = p.fullscreen;
  c.max_vert = p.max_vert;
  c.max_horz = p.max_horz;
  c.above = p.above;
  c.frame_extents = p.frame_extents;
  c.pid = p.pid;
  c.wm_class = p.wm_class;
  c.strut = p.strut;
  return c;
}

void X11Desktop::read_properties(Window w, ClientFacts& c) {
  for (long t : read_cardinals(d_, w, atoms_->window_type, XA_ATOM)) {
    const Atom type = static_cast<Atom>(t);
    if (type == atoms_->type_normal)
      c.type = WindowType::Normal;
    else if (type == atoms_->type_dialog)
      c.type = WindowType::Dialog;
    else if (type == atoms_->type_dock)
      c.type = WindowType::Dock;
    else if (type == atoms_->type_desktop)
      c.type = WindowType::Desktop;
    else
      c.type = WindowType::Other;
    break;  // the first type the window names is the one that counts
  }
  for (long s : read_cardinals(d_, w, atoms_->wm_state, XA_ATOM)) {
    const Atom state = static_cast<Atom>(s);
    c.hidden |= state == atoms_->wm_state_hidden;
    c.fullscreen |= state == atoms_->wm_state_fullscreen;
    c.max_vert |= state == atoms_->wm_state_max_vert;
    c.max_horz |= state == atoms_->wm_state_max_horz;
    c.above |= state == atoms_->wm_state_above;
  }
  c.frame_extents = frame_extents_from(read_cardinals(d_, w, atoms_->frame_extents, XA_CARDINAL));
  const std::vector<long> pid = read_cardinals(d_, w, atoms_->wm_pid, XA_CARDINAL);
  if (pid.size() == 1) c.pid = static_cast<uint32_t>(pid[0]);
  XClassHint hint{};
  if (XGetClassHint(d_, w, &hint)) {
    if (hint.res_class) c.wm_class = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  std::vector<long> strut = read_cardinals(d_, w, atoms_->strut_partial, XA_CARDINAL);
  if (strut.size() != 12) {
    strut = read_cardinals(d_, w, atoms_->strut, XA_CARDINAL);
    if (strut.size() == 4) strut.resize(12, 0);
  }
  if (strut.size() == 12) {
    std::array<int64_t, 12> s{};
    std::copy(strut.begin(), strut.end(), s.begin());
    c.strut = s;
  }
}

std::vector<ClientFacts> X11Desktop::read_clients(bool with_docks) {
  std::vector<ClientFacts> out;
  for (Window w : stacking()) {
    ClientFacts c = read_facts(w);
    if (!with_docks && c.type == WindowType::Dock) continue;
    out.push_back(std::move(c));
  }
  return out;
}

void X11Desktop::enumerate_windows(std::vector<RawWindow>& out) {
  out.clear();
  const std::vector<Window> order = stacking();
  // Windows that left the list without a DestroyNotify reaching us.
  std::erase_if(properties_, [&](const auto& entry) {
    return std::find(order.begin(), order.end(), entry.first) == order.end();
  });
  const int screen = DefaultScreen(d_);
  const PxRect root{0, 0, DisplayWidth(d_, screen), DisplayHeight(d_, screen)};
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    out.push_back(raw_window(read_facts(*it), root));
}

bool X11Desktop::window_shows(uint64_t handle) {
  const std::vector<Window> order = stacking();
  if (std::find(order.begin(), order.end(), static_cast<Window>(handle)) == order.end()) {
    return false;
  }
  const ClientFacts c = read_facts(static_cast<Window>(handle));
  return c.viewable && !c.hidden;
}

std::vector<Taskbar> X11Desktop::taskbars() {
  if (monitors_.empty()) monitors();
  const int screen = DefaultScreen(d_);
  return bottom_panels(read_clients(true), monitors_, DisplayHeight(d_, screen));
}

ForegroundInfo X11Desktop::foreground() {
  if (monitors_.empty()) monitors();
  const std::vector<long> active = read_cardinals(d_, root_, atoms_->active_window, XA_WINDOW);
  std::optional<ClientFacts> facts;
  if (active.size() == 1 && active[0] != 0) facts = read_facts(static_cast<Window>(active[0]));
  return x11::foreground(facts, own_process_id(), monitors_);
}

std::optional<CursorPos> X11Desktop::cursor() {
  // A warp (XWarpPointer) makes no raw motion, so the position is read again at least this
  // often even when nothing moved.
  constexpr auto kLongest = std::chrono::milliseconds(250);
  const auto now = std::chrono::steady_clock::now();
  pointer_asked_ = now;
  if (xi_opcode_ >= 0 && !listening_) listen_to_motion(true);
  if (xi_opcode_ >= 0 && !pointer_moved_ && now - pointer_read_ < kLongest) return pointer_;
  Window root_return = kNone, child = kNone;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  pointer_moved_ = false;
  pointer_read_ = now;
  if (!XQueryPointer(d_, root_, &root_return, &child, &rx, &ry, &wx, &wy, &mask)) {
    pointer_.reset();
  } else {
    pointer_ = CursorPos{rx, ry};
  }
  return pointer_;
}

std::optional<uint32_t> X11Desktop::idle_milliseconds() {
  if (!xss_) return std::nullopt;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (!info) return std::nullopt;
  std::optional<uint32_t> idle;
  if (XScreenSaverQueryInfo(d_, root_, info)) idle = static_cast<uint32_t>(info->idle);
  XFree(info);
  return idle;
}

std::optional<PowerStatus> X11Desktop::power_status() {
  // On battery: the machine has a battery and no mains supply is online.
  namespace fs = std::filesystem;
  std::error_code ec;
  bool battery = false, mains_online = false;
  for (const auto& entry : fs::directory_iterator("/sys/class/power_supply", ec)) {
    const std::string type = read_text_file(entry.path() / "type");
    if (type == "Battery") battery = true;
    if (type == "Mains" && read_text_file(entry.path() / "online") == "1") mains_online = true;
  }
  if (ec) return std::nullopt;
  return PowerStatus{battery && !mains_online, false};
}

void X11Desktop::hook_window_events(Tracking tracking) {
  const bool on = tracking == Tracking::On;
  // Changes of the window list, the active window, the work area and each frame's
  // configuration arrive as events on the root window.
  XSelectInput(d_, root_, on ? PropertyChangeMask | SubstructureNotifyMask : NoEventMask);
}

}  // namespace glim::x11
