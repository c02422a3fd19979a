// The window's fit to its screen (see screen_fit.h): the scale, the scaled
// lengths, the room on the screen and the frame the window manager adds.
#include "runtime/qt/screen_fit.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QThread>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace lq::qt {

double FitScale(QSize layout, QSize room, QMargins frame) {
  if (layout.width() <= 0 || layout.height() <= 0) return 1.0;
  const int width = room.width() - frame.left() - frame.right();
  const int height = room.height() - frame.top() - frame.bottom();
  const double s = std::min({1.0, static_cast<double>(width) / layout.width(),
                             static_cast<double>(height) / layout.height()});
  return std::max(s, kSmallestScale);
}

int Scaled(int length, double s) {
  return static_cast<int>(std::lround(static_cast<double>(length) * s));
}

QRect Scaled(const QRect& rect, double s) {
  const int left = Scaled(rect.x(), s);
  const int top = Scaled(rect.y(), s);
  return {left, top, Scaled(rect.x() + rect.width(), s) - left,
          Scaled(rect.y() + rect.height(), s) - top};
}

int ScaledFontPixels(int pixels, double s) {
  // The small term keeps a product such as 17 * 1.0 from flooring to 16.
  return std::max(1, static_cast<int>(std::floor(pixels * s + 1e-9)));
}

int ScaledLineWidth(int width, double s) {
  return width <= 0 ? 0 : std::max(1, Scaled(width, s));
}

QRect WindowRoom(const QScreen& screen) {
  const QRect available = screen.availableGeometry();
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) &&
      available == screen.geometry()) {
    return available.adjusted(0, 0, 0, -kPanelAllowance);
  }
  return available;
}

namespace {

// ---- X11: what the window manager says of the frame --------------------------

template <typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  const XReply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
          nullptr),
      &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The 32-bit values of a window's property, or nothing when it is not set.
std::optional<std::vector<std::uint32_t>> Property(xcb_connection_t* c, xcb_window_t window,
                                                   xcb_atom_t property, xcb_atom_t type) {
  const XReply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024),
                             nullptr),
      &std::free);
  if (!reply || reply->format != 32 || reply->type != type) return std::nullopt;
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  return std::vector<std::uint32_t>(values, values + count);
}

// A window manager that follows EWMH names its check window on the root,
// and the check window names itself.
bool ManagerRuns(xcb_connection_t* c, xcb_window_t root) {
  const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
  const auto on_root = Property(c, root, check, XCB_ATOM_WINDOW);
  if (!on_root || on_root->empty()) return false;
  const auto on_itself = Property(c, (*on_root)[0], check, XCB_ATOM_WINDOW);
  return on_itself && !on_itself->empty() && (*on_itself)[0] == (*on_root)[0];
}

// _NET_FRAME_EXTENTS of `window`: left, right, top, bottom.
std::optional<QMargins> FrameExtents(xcb_connection_t* c, xcb_window_t window,
                                     xcb_atom_t extents) {
  const auto v = Property(c, window, extents, XCB_ATOM_CARDINAL);
  if (!v || v->size() != 4) return std::nullopt;
  const auto side = [](std::uint32_t px) { return static_cast<int>(std::min(px, 4096u)); };
  return QMargins(side((*v)[0]), side((*v)[2]), side((*v)[1]), side((*v)[3]));
}

// Asks the window manager what frame it will give `window` once mapped.
// The manager answers at once when it answers at all; a second is waited
// at most.
std::optional<QMargins> AskTheManager(xcb_connection_t* c, xcb_window_t window) {
  const XReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
  if (!tree) return std::nullopt;
  const xcb_window_t root = tree->root;
  if (!ManagerRuns(c, root)) return QMargins();  // a bare X server frames nothing
  const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  const auto supported = Property(c, root, Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
  if (!supported ||
      std::find(supported->begin(), supported->end(), request) == supported->end()) {
    return std::nullopt;
  }
  const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = request;
  xcb_send_event(c, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(c);
  const QDeadlineTimer deadline(1000);
  for (;;) {
    if (const auto frame = FrameExtents(c, window, extents)) return frame;
    if (deadline.hasExpired()) return std::nullopt;
    QThread::msleep(5);
  }
}

}  // namespace

QMargins ExpectedFrame(QWidget& window) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return kFrameAllowance;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
  if (c == nullptr) return kFrameAllowance;
  const auto window_id = static_cast<xcb_window_t>(window.winId());
  return AskTheManager(c, window_id).value_or(kFrameAllowance);
}

}  // namespace lq::qt
