// How the window fits the screen it opens on.  The layout is drawn at one
// scale s: 1 where the window, with the frame that the window manager adds,
// fits the room the screen gives windows; else the largest s below 1 at
// which it fits, but never below kSmallestScale.  Positions, sizes, font
// sizes and frame line widths are all drawn at that scale; the lengths are
// logical pixels, so the desktop's own scaling applies on top as before.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace lq::qt {

// Below this the window is drawn no smaller: on a screen with less room it
// stays at this scale and the screen cuts it.  At half size the answer
// captions are set in 8 px type and still fit their labels; smaller type
// is hard to read.
inline constexpr double kSmallestScale = 0.5;

// The title bar and frame allowed for when the window manager does not
// tell its own: a 40 px title bar, 8 px borders.
inline constexpr QMargins kFrameAllowance{8, 40, 8, 8};

// Where the platform tells no work area (Wayland): the room allowed for the
// desktop's panels, taken off the screen's height.  GNOME's top bar is 32
// px, KDE Plasma's panel 44 px.
inline constexpr int kPanelAllowance = 48;

// The scale at which a window of `layout` logical pixels, with `frame`
// around it, fits in `room`: exactly 1 where it fits as it is, else the
// largest s < 1 that fits, but no less than kSmallestScale.
double FitScale(QSize layout, QSize room, QMargins frame);

// A length, a position or a rectangle of the layout at scale `s`, rounded
// to the nearest pixel.  Rectangles are scaled by their edges, so controls
// that touch or line up in the layout still do.
int Scaled(int length, double s);
QRect Scaled(const QRect& rect, double s);
// A font's pixel size at scale `s`: never larger than the scaled size, so a
// caption that fits its control keeps fitting; at least 1.
int ScaledFontPixels(int pixels, double s);
// A frame line width at scale `s`: a frame that has a line keeps one.
int ScaledLineWidth(int width, double s);

// The room that `screen` gives a window: the work area that the window
// manager announces (the screen less its panels).  Where the platform
// tells none (Wayland), the screen's size less kPanelAllowance.
QRect WindowRoom(const QScreen& screen);

// The title bar and frame that the window manager will put around
// `window`, a top-level window not yet shown.  On X11 the manager is asked
// (EWMH's _NET_REQUEST_FRAME_EXTENTS); where no manager runs, there is no
// frame; where the manager does not answer, and on other platforms, it is
// kFrameAllowance.
QMargins ExpectedFrame(QWidget& window);

}  // namespace lq::qt
