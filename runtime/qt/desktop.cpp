// The application id, the window class and the window icon (desktop.h).
#include "runtime/qt/desktop.h"

#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QRawFont>
#include <QTransform>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/qt/report.h"

#ifndef LQ_APP_ID
#error "the build sets LQ_APP_ID"
#endif

namespace lq::qt {

namespace {

// The icon's measures, in the 256-unit square of assets/icon.svg (made by
// tools/make_assets.py, which has the same figures).
constexpr double kSquare = 256.0;
constexpr QRectF kTile(10.0, 10.0, 236.0, 236.0);
constexpr double kTileRadius = 36.0;
constexpr double kTileStroke = 4.0;
constexpr double kLetterBox = 176.0;  // the letter's longer side
const QColor kTileFill(0xc0, 0xc0, 0xc0);
const QColor kTileEdge(0x80, 0x80, 0x80);
const QColor kLetterFill(0x00, 0x00, 0x00);
constexpr char kIconFont[] = ":OldHebrew";
constexpr char16_t kIconCode = u'A';  // alef in PCFrank

// The alef's outline, fitted into the square: its longer side kLetterBox,
// its middle the square's.  Empty when the font cannot give it.
QPainterPath FittedLetter(const ResourceSet& resources) {
  const ResourceEntry* entry = resources.Find(kIconFont);
  std::vector<std::uint8_t> content;
  std::string error;
  if (entry == nullptr || !ResourceSet::Content(*entry, content, &error)) return {};
  const QByteArray data(reinterpret_cast<const char*>(content.data()),
                        static_cast<qsizetype>(content.size()));
  // The outline as drawn, unhinted, at a size where rounding is lost.
  const QRawFont font(data, 1000.0, QFont::PreferNoHinting);
  if (!font.isValid()) return {};
  const QList<quint32> glyphs = font.glyphIndexesForString(QString(QChar(kIconCode)));
  if (glyphs.size() != 1 || glyphs[0] == 0) return {};
  QPainterPath letter = font.pathForGlyph(glyphs[0]);
  const QRectF bounds = letter.boundingRect();
  if (letter.isEmpty() || bounds.isEmpty()) return {};
  const double scale = kLetterBox / std::max(bounds.width(), bounds.height());
  QTransform fit;
  fit.translate(kSquare / 2, kSquare / 2);
  fit.scale(scale, scale);
  fit.translate(-bounds.center().x(), -bounds.center().y());
  letter = fit.map(letter);
  letter.setFillRule(Qt::WindingFill);  // TrueType outlines fill by winding
  return letter;
}

}  // namespace

const char* AppId() { return LQ_APP_ID; }

QList<int> IconSizes() { return {16, 22, 24, 32, 48, 64, 128, 256}; }

QIcon LetterIcon(const ResourceSet& resources) {
  const QPainterPath letter = FittedLetter(resources);
  if (letter.isEmpty()) return {};
  QIcon icon;
  for (const int size : IconSizes()) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / kSquare, size / kSquare);
    painter.setPen(QPen(kTileEdge, kTileStroke));
    painter.setBrush(kTileFill);
    painter.drawRoundedRect(kTile, kTileRadius, kTileRadius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kLetterFill);
    painter.drawPath(letter);
    painter.end();
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

void ShowAsDesktopProgram() {
  // The X window class comes from the application's name; the desktop
  // entry's name is also the Wayland app id.
  QCoreApplication::setApplicationName(QString::fromLatin1(AppId()));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(AppId()));
}

void GiveWindowsTheIcon(const ResourceSet& resources) {
  const QIcon icon = LetterIcon(resources);
  if (icon.isNull()) {
    Report("cannot draw the window's icon from the program's font; the window has none");
    return;
  }
  // Every window that has no icon of its own takes it, shown or not.
  QGuiApplication::setWindowIcon(icon);
}

}  // namespace lq::qt
