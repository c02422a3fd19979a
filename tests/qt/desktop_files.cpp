/*
 * Reads back the files that an install and the assets tool produce, and compares pictures and
 * shapes drawn from them. ReadSvgIcon walks the SVG with QXmlStreamReader, keeps the one <rect> as
 * the tile, and turns the one <path>'s data into a QPainterPath through ParsePath. DrawSvgIcon
 * paints that SvgIcon so DifferingShare can compare it pixel by pixel with another image. Likeness
 * compares two outlines through FittedMask, so their place and size do not matter.
 */
#include "tests/qt/desktop_files.h"

#include <QFile>
#include <QPainter>
#include <QPen>
#include <QRegularExpression>
#include <QTransform>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace lq::testing {

namespace {

constexpr char kSvgNamespace[] = "http://www.w3.org/2000/svg";

// A path's data: absolute M, L, Q, C and Z; coordinates separated by
// spaces or commas.  A command's letter may be left out when it repeats.
bool ParsePath(const QString& data, QPainterPath* path, std::string* error) {
  // Every SVG command letter is matched, lowercase and unsupported ones included, so that they are
  // refused with their own message instead of being reported as stray text.
  static const QRegularExpression token(
      QStringLiteral("([MLQCZmlqczHhVvSsTtAa])|([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)"));
  std::vector<double> numbers;
  QChar command;
  bool open = false;
  // Emits the numbers gathered since the last command letter, in groups of that command's arity.
  // "M 1 2 3 4" gives moveTo(1,2) then lineTo(3,4), as SVG reads extra pairs after M; "L 1 2 3"
  // fails because 3 is not a multiple of 2.
  auto flush = [&]() -> bool {
    const int arity = command == 'M' || command == 'L' ? 2 : command == 'Q' ? 4
                    : command == 'C' ? 6 : 0;
    if (command == 'Z') {
      if (!numbers.empty()) return false;
      path->closeSubpath();
      // After Z a new M is needed before any L, Q or C.
      open = false;
      return true;
    }
    if (arity == 0 || numbers.empty() || numbers.size() % arity != 0) return false;
    for (std::size_t i = 0; i < numbers.size(); i += arity) {
      const double* n = &numbers[i];
      if (command == 'M' && i == 0) {
        path->moveTo(n[0], n[1]);
        open = true;
      } else if (!open) {
        return false;  // a drawing command with no current point
      } else if (command == 'M' || command == 'L') {
        path->lineTo(n[0], n[1]);
      } else if (command == 'Q') {
        path->quadTo(n[0], n[1], n[2], n[3]);
      } else {
        path->cubicTo(n[0], n[1], n[2], n[3], n[4], n[5]);
      }
    }
    numbers.clear();
    return true;
  };
  qsizetype at = 0;
  for (auto it = token.globalMatch(data); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const QString gap = data.mid(at, m.capturedStart() - at);
    // Text between two tokens may only be whitespace and commas; anything else, such as "x" in "M
    // 1 x 2", fails.
    if (!gap.trimmed().remove(',').trimmed().isEmpty()) {
      *error = "path data holds \"" + gap.trimmed().toStdString() + "\"";
      return false;
    }
    at = m.capturedEnd();
    if (m.capturedLength(1) > 0) {
      // A new letter closes the previous command, so its numbers are checked before the letter
      // changes.
      if (!command.isNull() && !flush()) {
        *error = std::string("path command ") + command.toLatin1() + " has wrong arguments";
        return false;
      }
      command = m.captured(1)[0];
      if (QStringLiteral("MLQCZ").indexOf(command) < 0) {
        *error = std::string("path command ") + command.toLatin1() +
                 " is not one the tool writes";
        return false;
      }
    } else {
      if (command.isNull()) {
        *error = "path data begins with a number";
        return false;
      }
      numbers.push_back(m.captured(2).toDouble());
    }
  }
  // Text after the last token would otherwise be dropped without notice.
  if (!data.mid(at).trimmed().isEmpty()) {
    *error = "path data ends with \"" + data.mid(at).trimmed().toStdString() + "\"";
    return false;
  }
  // The last command has no following letter to flush it, so it is flushed here; empty data ends
  // here too.
  if (command.isNull() || !flush()) {
    *error = "path data is empty or its last command has wrong arguments";
    return false;
  }
  // Winding is Qt's name for SVG's default nonzero fill rule.
  path->setFillRule(Qt::WindingFill);
  return true;
}

// A missing or non-numeric attribute leaves ok false, so the caller fails.
bool Number(const QXmlStreamAttributes& attributes, const char* name, double* out) {
  bool ok = false;
  *out = attributes.value(QLatin1String(name)).toDouble(&ok);
  return ok;
}

// An absent attribute gives an empty string, which makes an invalid QColor.
bool Colour(const QXmlStreamAttributes& attributes, const char* name, QColor* out) {
  *out = QColor(attributes.value(QLatin1String(name)).toString());
  return out->isValid();
}

// A mask of `path` fitted by its bounds into a square of `side` pixels.
QImage FittedMask(const QPainterPath& path, int side) {
  QImage mask(side, side, QImage::Format_Grayscale8);
  mask.fill(0);
  const QRectF bounds = path.boundingRect();
  // A path with no width or no height leaves the mask all black, so Likeness treats it as having
  // no filled pixels.
  if (bounds.isEmpty()) return mask;
  // The longer side fills the square. Bounds of 50 by 100 at side 128 give scale 1.28, so the
  // shape is 64 by 128, centred.
  const double scale = side / std::max(bounds.width(), bounds.height());
  QTransform fit;
  fit.translate(side / 2.0, side / 2.0);
  fit.scale(scale, scale);
  fit.translate(-bounds.center().x(), -bounds.center().y());
  QPainterPath fitted = fit.map(path);
  fitted.setFillRule(Qt::WindingFill);
  QPainter painter(&mask);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(fitted, Qt::white);
  return mask;
}

}  // namespace

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::map<QString, QString> ReadEntry(const QString& path) {
  std::map<QString, QString> keys;
  bool in_group = false;
  for (const QByteArray& raw : ReadAll(path).split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    // A new group header ends the previous group. Only keys under [Desktop Entry] are kept, and a
    // repeated key keeps its last value.
    if (line.startsWith('[')) {
      in_group = line == "[Desktop Entry]";
    } else if (in_group && line.contains('=') && !line.startsWith('#')) {
      // The first '=' splits key from value, so a value may itself hold '='.
      const qsizetype eq = line.indexOf('=');
      keys[line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
    }
  }
  return keys;
}

std::optional<SvgIcon> ReadSvgIcon(const QByteArray& svg, std::string* error) {
  QXmlStreamReader xml(svg);
  SvgIcon icon;
  // An XML error takes priority over the given reason, because the reader stops at the first error
  // it finds.
  auto fail = [&](const std::string& why) {
    *error = xml.hasError() ? "not well-formed XML, line " + std::to_string(xml.lineNumber()) +
                                  ": " + xml.errorString().toStdString()
                            : why;
    return std::nullopt;
  };
  if (!xml.readNextStartElement()) return fail("no root element");
  const QStringList box =
      xml.attributes().value(QLatin1String("viewBox")).toString().split(' ');
  // The viewBox is split on single spaces and compared as text, so only "0 0 s s" with the same s
  // written twice passes.
  if (xml.name() != QLatin1String("svg") || xml.namespaceUri() != QLatin1String(kSvgNamespace) ||
      box.size() != 4 || box[0] != "0" || box[1] != "0" || box[2] != box[3] ||
      box[2].toDouble() <= 0) {
    return fail("the root is not an SVG <svg> with a square viewBox from 0 0");
  }
  icon.side = box[2].toDouble();
  int rects = 0, paths = 0;
  while (xml.readNextStartElement()) {
    const QXmlStreamAttributes a = xml.attributes();
    const std::string name = xml.name().toString().toStdString();
    if (xml.namespaceUri() != QLatin1String(kSvgNamespace)) {
      return fail("<" + name + "> is not in SVG's namespace");
    }
    if (name == "rect") {
      ++rects;
      double x, y, w, h;
      // rx alone gives the corner radius; both corner radii of drawRoundedRect use it.
      if (!Number(a, "x", &x) || !Number(a, "y", &y) || !Number(a, "width", &w) ||
          !Number(a, "height", &h) || !Number(a, "rx", &icon.radius) ||
          !Colour(a, "fill", &icon.tile_fill) || !Colour(a, "stroke", &icon.tile_edge) ||
          !Number(a, "stroke-width", &icon.edge_width)) {
        return fail("the <rect> lacks a measure or a colour");
      }
      icon.tile = QRectF(x, y, w, h);
    } else if (name == "path") {
      ++paths;
      if (!Colour(a, "fill", &icon.letter_fill)) return fail("the <path> has no fill colour");
      std::string why;
      if (!ParsePath(a.value(QLatin1String("d")).toString(), &icon.letter, &why)) {
        return fail(why);
      }
    } else {
      return fail("unexpected element <" + name + ">");
    }
    // Anything nested inside a rect or path is skipped unchecked.
    xml.skipCurrentElement();
  }
  while (!xml.atEnd()) xml.readNext();  // the rest, for its well-formedness
  // The empty reason is never shown, because fail reports the XML error instead.
  if (xml.hasError()) return fail("");
  // A second rect or path has already overwritten the first by now, so the counts are what reject
  // it.
  if (rects != 1 || paths != 1) return fail("the <svg> holds not one <rect> and one <path>");
  return icon;
}

QImage DrawSvgIcon(const SvgIcon& icon, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // This maps viewBox units to pixels: a side of 512 drawn at 16 pixels scales by 1/32.
  painter.scale(size / icon.side, size / icon.side);
  painter.setPen(QPen(icon.tile_edge, icon.edge_width));
  painter.setBrush(icon.tile_fill);
  painter.drawRoundedRect(icon.tile, icon.radius, icon.radius);
  painter.setPen(Qt::NoPen);
  painter.setBrush(icon.letter_fill);
  painter.drawPath(icon.letter);
  return image;
}

double DifferingShare(const QImage& a, const QImage& b) {
  // Images of different sizes, or null ones, count as differing everywhere.
  if (a.size() != b.size() || a.isNull()) return 1.0;
  // ARGB32 stores unpremultiplied values, so a translucent pixel is compared by its colour and not
  // by colour times alpha.
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  long long differing = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      const int d = std::max({std::abs(qAlpha(p[col]) - qAlpha(q[col])),
                              std::abs(qRed(p[col]) - qRed(q[col])),
                              std::abs(qGreen(p[col]) - qGreen(q[col])),
                              std::abs(qBlue(p[col]) - qBlue(q[col]))});
      // Of 255, 64 is about a quarter. Red 200 against 130 differs by 70 and counts; 200 against
      // 140 does not.
      if (d > 64) ++differing;
    }
  }
  return static_cast<double>(differing) / (static_cast<double>(x.width()) * x.height());
}

double Likeness(const QPainterPath& a, const QPainterPath& b) {
  constexpr int kSide = 128;
  const QImage x = FittedMask(a, kSide), y = FittedMask(b, kSide);
  long long both = 0, either = 0;
  for (int row = 0; row < kSide; ++row) {
    const uchar* p = x.constScanLine(row);
    const uchar* q = y.constScanLine(row);
    for (int col = 0; col < kSide; ++col) {
      // A pixel counts as filled when antialiasing covered at least half of it.
      both += p[col] >= 128 && q[col] >= 128;
      either += p[col] >= 128 || q[col] >= 128;
    }
  }
  // This is filled area shared divided by filled area in either. Two empty masks give 0, not 1.
  return either == 0 ? 0.0 : static_cast<double>(both) / static_cast<double>(either);
}

}  // namespace lq::testing
