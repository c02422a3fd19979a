// The program on a real X server (Xvfb), driven from outside with xdotool,
// for what the offscreen platform cannot show: real double clicks, and a
// window that another X client destroys.  Skipped where Xvfb or xdotool
// is missing.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <string>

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
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());

  QProcess quiz;
  StartOnDisplay(quiz, x.display(), tmp, kChildProgramReady);
  ASSERT_TRUE(quiz.waitForStarted(kPatienceMs));
  OutputLines out(quiz);
  const QString ready = out.WaitFor("ready ");
  ASSERT_FALSE(ready.isEmpty()) << quiz.readAllStandardError().toStdString();
  const int interval_ms = ready.mid(6).toInt();  // the quiz's double-click interval
  ASSERT_GT(interval_ms, 0) << ready.toStdString();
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
  const bool ended = quiz.waitForFinished(kPatienceMs);
  EXPECT_TRUE(ended) << "the program runs on without its window";
  if (!ended) {
    quiz.kill();
    quiz.waitForFinished();
    return;
  }
  EXPECT_EQ(quiz.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(quiz.exitCode(), 0) << quiz.readAllStandardError().toStdString();
  // The whole run, now that it has ended: two toggles, one for each
  // click; the second press of the double click toggled nothing back.
  const QStringList heights = out.All().filter(QRegularExpression("^height "));
  EXPECT_EQ(heights.join(", ").toStdString(), "height 753, height 790");
}

}  // namespace
}  // namespace lq::testing
