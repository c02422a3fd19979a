// The control operations: captions, colours, visibility, label frames and
// fonts, the buttons' flag, the progress bar's value and text, and the
// form's extent.  An unknown reference or one of the wrong kind is
// kErrInvalidControl; a value out of range is kErrInvalidArgument.
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "runtime/form_def.h"
#include "runtime/qt/colours.h"
#include "runtime/qt/fonts.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/qt/screen_fit.h"
#include "runtime/qt/widgets.h"

namespace lq::qt {

// Accepts a label or a button, and sets the text on whichever widget that kind has; any other kind
// or an unknown reference fails before the text is converted.
int QtRuntime::SetCaption(ControlRef ref, const std::u16string& text) {
  Control* c = Find(ref, ControlKind::kLabel, ControlKind::kButton);
  if (c == nullptr) return kErrInvalidControl;
  const QString caption = QString::fromStdU16String(text);
  if (c->kind == ControlKind::kLabel) {
    c->label()->setText(caption);
  } else {
    c->button()->setText(caption);
  }
  return kOk;
}

int QtRuntime::SetBackColor(ControlRef ref, Colour colour) {
  Control* c = Find(ref, ControlKind::kLabel);
  if (c == nullptr) return kErrInvalidControl;
  QColor q;
  // A colour that ToQColor cannot turn into a QColor is rejected here, so the palette is only
  // touched on success.
  if (!ToQColor(colour, q)) return kErrInvalidArgument;
  // The colour goes to the Window palette role, which fills the label's background; SetForeColor
  // below uses WindowText for its text instead.
  SetRole(c->widget, QPalette::Window, q);
  return kOk;
}

int QtRuntime::SetForeColor(ControlRef ref, Colour colour) {
  Control* c = Find(ref, ControlKind::kLabel);
  if (c == nullptr) return kErrInvalidControl;
  QColor q;
  if (!ToQColor(colour, q)) return kErrInvalidArgument;
  SetRole(c->widget, QPalette::WindowText, q);
  return kOk;
}

int QtRuntime::SetVisible(ControlRef ref, std::int16_t flag) {
  Control* c = Find(ref, ControlKind::kLabel, ControlKind::kProgress);
  if (c == nullptr) return kErrInvalidControl;
  // Any flag other than kFalse shows the control, so both 1 and -1 make it visible.
  c->widget->setVisible(flag != kFalse);
  return kOk;
}

int QtRuntime::SetStyleValue(ControlRef ref, std::int32_t value) {
  Control* c = Find(ref, ControlKind::kLabel);
  if (c == nullptr) return kErrInvalidControl;
  // Only these three styles are accepted; any other value returns before the stored style changes.
  if (value != kStyleNoFrame && value != kStyleRaised && value != kStyleSunken) {
    return kErrInvalidArgument;
  }
  // The value is stored first because ShowFrame takes the whole control and draws the frame from
  // it.
  c->style = value;
  ShowFrame(*c);
  return kOk;
}

int QtRuntime::SetSecondStyleValue(ControlRef ref, std::int32_t value) {
  Control* c = Find(ref, ControlKind::kLabel);
  if (c == nullptr) return kErrInvalidControl;
  // The range is inclusive at both ends, so 0 and kMaxFrameWidth are both valid widths.
  if (value < 0 || value > kMaxFrameWidth) return kErrInvalidArgument;
  c->frame = value;
  ShowFrame(*c);
  return kOk;
}

int QtRuntime::SetFontName(ControlRef ref, const std::u16string& face) {
  Control* c = Find(ref, ControlKind::kLabel);
  if (c == nullptr) return kErrInvalidControl;
  // An empty face is rejected; otherwise only the family changes, and the font's size and other
  // settings are kept.
  if (face.empty()) return kErrInvalidArgument;
  QFont font = c->widget->font();
  font.setFamily(QString::fromStdU16String(face));
  c->widget->setFont(font);
  return kOk;
}

int QtRuntime::SetFontSize(ControlRef ref, float size) {
  Control* c = Find(ref, ControlKind::kLabel);
  if (c == nullptr) return kErrInvalidControl;
  if (!ValidFontSize(size)) return kErrInvalidArgument;
  QFont font = c->widget->font();
  // The size is converted to pixels and then scaled with a floor and a floor of 1; for example, 16
  // px at scale 0.8 becomes floor(12.8) = 12.
  font.setPixelSize(ScaledFontPixels(PixelsForPoints(size), scale_));
  c->widget->setFont(font);
  return kOk;
}

int QtRuntime::GetCaption(ControlRef ref, std::u16string& out) {
  // Only a button's caption can be read back; a label reference yields kErrInvalidControl.
  Control* c = Find(ref, ControlKind::kButton);
  if (c == nullptr) return kErrInvalidControl;
  out = c->button()->text().toStdU16String();
  return kOk;
}

int QtRuntime::SetButtonFlag(ControlRef ref, std::int16_t flag) {
  Control* c = Find(ref, ControlKind::kButton);
  if (c == nullptr) return kErrInvalidControl;
  c->widget->setEnabled(flag != kFalse);
  return kOk;
}

int QtRuntime::GetValue(ControlRef ref, float& out) {
  Control* c = Find(ref, ControlKind::kProgress);
  if (c == nullptr) return kErrInvalidControl;
  // This returns the stored value exactly, even when it lies outside what the bar can show.
  out = c->value;
  return kOk;
}

int QtRuntime::SetValue(ControlRef ref, float value) {
  Control* c = Find(ref, ControlKind::kProgress);
  if (c == nullptr) return kErrInvalidControl;
  c->value = value;  // kept exactly; the bar shows it inside its range
  c->ShowValue();
  return kOk;
}

int QtRuntime::SetProgressText(ControlRef ref, const std::u16string& text) {
  Control* c = Find(ref, ControlKind::kProgress);
  if (c == nullptr) return kErrInvalidControl;
  c->bar()->SetText(QString::fromStdU16String(text));
  return kOk;
}

int QtRuntime::GetExtent(ControlRef ref, float& out) {
  if (Find(ref, ControlKind::kForm) == nullptr) return kErrInvalidControl;
  out = extent_;
  return kOk;
}

int QtRuntime::SetExtent(ControlRef ref, float extent) {
  if (Find(ref, ControlKind::kForm) == nullptr) return kErrInvalidControl;
  // NaN, infinities, zero and negative extents are rejected before any pixel conversion.
  if (!std::isfinite(extent) || extent <= 0.0f) return kErrInvalidArgument;
  const int height = PixelsForExtent(extent);
  // The unscaled height is checked before extent_ is stored, so a rejected extent leaves both the
  // window and extent_ unchanged.
  if (height < 1 || height > QWIDGETSIZE_MAX) return kErrInvalidArgument;
  extent_ = extent;  // kept as set; the window takes the height at its scale
  // Width and height are scaled the same way; max keeps a rounded height of 0 at 1, as when
  // Scaled(1, 0.4) gives 0.
  window_->setFixedSize(Scaled(form_width_, scale_), std::max(1, Scaled(height, scale_)));
  return kOk;
}

}  // namespace lq::qt
