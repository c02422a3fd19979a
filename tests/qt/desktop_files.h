// The desktop files read back, for the checks of the installed program
// and of its window: a file's bytes, a desktop entry's keys, and the
// icon.svg that the assets tool writes (an <svg> with a square viewBox,
// one rounded <rect>, the tile, and one <path> of absolute M, L, Q, C and
// Z commands, the letter, filled by the nonzero rule as SVG does by
// default) drawn with Qt.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <map>
#include <optional>
#include <string>

namespace lq::testing {

// The file's bytes; empty when it cannot be read.
QByteArray ReadAll(const QString& path);

// The keys of a desktop entry's [Desktop Entry] group.
std::map<QString, QString> ReadEntry(const QString& path);

struct SvgIcon {
  double side = 0;  // of the viewBox
  QRectF tile;
  double radius = 0;
  QColor tile_fill, tile_edge;
  double edge_width = 0;
  QPainterPath letter;
  QColor letter_fill;
};

// The icon, or nothing with *error saying why (not well-formed XML, not
// an SVG image, an element or a path command the tool does not write).
std::optional<SvgIcon> ReadSvgIcon(const QByteArray& svg, std::string* error);

// The icon drawn at `size` x `size` pixels, on transparency.
QImage DrawSvgIcon(const SvgIcon& icon, int size);

// The share of pixels (0 to 1) where two images of one size differ by more
// than a quarter of the range in any of alpha, red, green and blue.
double DifferingShare(const QImage& a, const QImage& b);

// How alike two shapes are, whatever their place and size: each is fitted
// by its bounds into the same square and filled; the filled pixels that
// both share over those that either has (1 when the same shape).
double Likeness(const QPainterPath& a, const QPainterPath& b);

}  // namespace lq::testing
