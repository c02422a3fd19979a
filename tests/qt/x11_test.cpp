// The program on a real X server (Xvfb), driven from outside with xdotool,
// for what the offscreen platform cannot show: real double clicks, a
// window that another X client destroys, and the class and icon that the
// window gives the desktop (read with xprop).  Skipped where Xvfb, xdotool
// or xprop is missing.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <optional>
#include <string>
#include <vector>

#include "tests/qt/desktop_files.h"
#include "tests/qt/start_children.h"
#include "tests/qt/x11_support.h"

namespace lq::testing {
namespace {

TEST(X11Test, DoubleClicksAndAWindowDestroyedFromOutside) {
  if (const std::string missing = MissingPrograms({"Xvfb", "xdotool"}); !missing.empty()) {
    GTEST_SKIP() << "needs " << missing;
  }
  XServer x;
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  ReadyQuiz quiz(x.display());
  ASSERT_FALSE(quiz.ready().isEmpty()) << quiz.Errors();
  // The quiz's double-click interval.
  const int interval_ms = quiz.ready().mid(6).toInt();
  ASSERT_GT(interval_ms, 0) << quiz.ready().toStdString();
  const QString window = XDo(x.display(), {"search", "--name", "^Hebrew Letters$"});
  ASSERT_FALSE(window.isEmpty());
  ASSERT_TRUE(WaitForHeight(x.display(), window, 790)) << "not the full view";

  // A double click on the big letter, its two presses well inside the
  // interval: one toggle to the compact view, not there and back.
  XDo(x.display(), {"mousemove", "--window", window, "640", "150", "click", "--repeat", "2",
                    "--delay", QString::number(interval_ms / 4), "1"});
  EXPECT_TRUE(WaitForHeight(x.display(), window, 753));
  // A single click toggles back; it comes after the interval, so that it
  // is not taken for a part of the double click.
  QThread::msleep(static_cast<unsigned long>(2 * interval_ms));
  XDo(x.display(), {"click", "1"});
  EXPECT_TRUE(WaitForHeight(x.display(), window, 790));

  // Another X client destroys the window: the run ends as a close ends it.
  XDo(x.display(), {"windowclose", window});
  QProcess& program = quiz.process();
  const bool ended = program.waitForFinished(kPatienceMs);
  EXPECT_TRUE(ended) << "the program runs on without its window";
  if (!ended) {
    program.kill();
    program.waitForFinished();
    return;
  }
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << quiz.Errors();
  // The whole run, now that it has ended: two toggles, one for each
  // click; the second press of the double click toggled nothing back.
  const QStringList heights = quiz.out().All().filter(QRegularExpression("^height "));
  EXPECT_EQ(heights.join(", ").toStdString(), "height 753, height 790");
}

// The images of a _NET_WM_ICON property as xprop prints it in decimal
// ("_NET_WM_ICON=16, 16, <16 x 16 ARGB pixels>, 22, 22, ..."); nothing
// when the list is cut short or holds anything else.
std::optional<std::vector<QImage>> IconImages(const QString& printed) {
  const qsizetype eq = printed.indexOf('=');
  if (eq < 0) return std::nullopt;
  std::vector<quint32> values;
  for (const QString& field : printed.mid(eq + 1).split(',')) {
    bool ok = false;
    values.push_back(field.trimmed().toUInt(&ok));
    if (!ok) return std::nullopt;
  }
  std::vector<QImage> images;
  for (std::size_t at = 0; at < values.size();) {
    if (values.size() - at < 2) return std::nullopt;
    const quint32 width = values[at], height = values[at + 1];
    at += 2;
    if (width == 0 || height == 0 || width > 1024 || height > 1024 ||
        values.size() - at < std::size_t{width} * height) {
      return std::nullopt;
    }
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) line[x] = values[at++];
    }
    images.push_back(image);
  }
  return images;
}

TEST(X11Test, TheWindowHasTheClassItsEntryNamesAndTheInstalledIconsPicture) {
  if (const std::string missing = MissingPrograms({"Xvfb", "xdotool", "xprop"});
      !missing.empty()) {
    GTEST_SKIP() << "needs " << missing << " (xprop: Debian package x11-utils)";
  }
  // The desktop entry and the icon that `cmake --install` installs.
  const QStringList entries = QDir(LQ_BUILD_DIR).entryList({"*.desktop"}, QDir::Files);
  ASSERT_EQ(entries.size(), 1) << entries.join(", ").toStdString();
  const auto entry = ReadEntry(QStringLiteral(LQ_BUILD_DIR "/") + entries[0]);
  const auto wm_class = entry.find("StartupWMClass");
  ASSERT_TRUE(wm_class != entry.end() && !wm_class->second.isEmpty());
  std::string why;
  const auto svg = ReadSvgIcon(ReadAll(LQ_SOURCE_DIR "/assets/icon.svg"), &why);
  ASSERT_TRUE(svg) << why;

  XServer x;
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  ReadyQuiz quiz(x.display());
  ASSERT_FALSE(quiz.ready().isEmpty()) << quiz.Errors();
  const QString window = XDo(x.display(), {"search", "--name", "^Hebrew Letters$"});
  ASSERT_FALSE(window.isEmpty());

  // WM_CLASS = "<instance>", "<class>": the class is the one the entry
  // names, so that task bars tie the window to it.
  const QString classes = XDo(x.display(), {"-id", window, "-notype", "WM_CLASS"}, "xprop");
  const QRegularExpressionMatch m =
      QRegularExpression(R"re(^WM_CLASS = "[^"]*", "([^"]*)"$)re").match(classes);
  ASSERT_TRUE(m.hasMatch()) << classes.toStdString();
  EXPECT_EQ(m.captured(1), wm_class->second);

  // The icon: every size it comes in, from 16 to 256 pixels, is the
  // installed SVG's picture.  The window gets it right after its first
  // paint; it is read until it is there, within a generous bound.
  QString printed;
  std::optional<std::vector<QImage>> images;
  const QDeadlineTimer patience(kPatienceMs);
  while (!images && !patience.hasExpired()) {
    printed = XDo(x.display(),
                  {"-len", "16000000", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c",
                   "=$0+\n", "_NET_WM_ICON"},
                  "xprop");
    images = IconImages(printed);
    if (!images) QThread::msleep(50);
  }
  ASSERT_TRUE(images) << "no whole _NET_WM_ICON: " << printed.left(200).toStdString();
  QList<int> sizes;
  for (const QImage& image : *images) {
    sizes << image.width();
    EXPECT_EQ(image.width(), image.height());
    EXPECT_LT(DifferingShare(image, DrawSvgIcon(*svg, image.width())), 0.01)
        << image.width() << " px";
  }
  EXPECT_TRUE(sizes.contains(16) && sizes.contains(256));

  XDo(x.display(), {"windowclose", window});
  if (!quiz.process().waitForFinished(kPatienceMs)) {
    quiz.process().kill();
    quiz.process().waitForFinished();
    FAIL() << "the program runs on without its window";
  }
}

}  // namespace
}  // namespace lq::testing
