// The window on screens too small for it: the scale chosen for a screen's
// room; the window built at that scale on the offscreen platform (every
// control, font and frame at the one scale; sizes set later too); and the
// program on small X screens, bare and under IceWM with its taskbar,
// driven from outside.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QScreen>
#include <QThread>

#include <cmath>
#include <memory>
#include <string>

#include "runtime/form_def.h"
#include "runtime/qt/fonts.h"
#include "runtime/qt/screen_fit.h"
#include "tests/qt/qt_fixture.h"
#include "tests/qt/start_children.h"
#include "tests/qt/x11_support.h"

namespace lq::testing {
namespace {

using qt::FitScale;
using qt::kSmallestScale;

const QSize kLayout(1180, 790);
const QMargins kNoFrame;
const QMargins kIceWMFrame(5, 24, 5, 5);  // IceWM's title bar and borders

// Whether the layout at scale `s`, with `frame`, lies inside `room`.
bool Fits(double s, QSize room, QMargins frame) {
  return qt::Scaled(kLayout.width(), s) + frame.left() + frame.right() <= room.width() &&
         qt::Scaled(kLayout.height(), s) + frame.top() + frame.bottom() <= room.height();
}

TEST(FitScaleTest, ExactlyOneWhereTheWindowFitsElseTheLargestScaleThatFits) {
  const struct {
    QSize room;
    QMargins frame;
    double scale;
  } cases[] = {
      {{1600, 1000}, kNoFrame, 1.0},
      {{1180, 790}, kNoFrame, 1.0},  // to the pixel
      {{1190, 819}, kIceWMFrame, 1.0},
      {{1920, 1050}, kIceWMFrame, 1.0},
      {{1189, 819}, kIceWMFrame, 1179.0 / 1180},  // one pixel short
      {{1190, 818}, kIceWMFrame, 789.0 / 790},
      {{1180, 790}, kIceWMFrame, 761.0 / 790},
      {{1366, 742}, kIceWMFrame, 713.0 / 790},  // a laptop's work area
      {{1024, 742}, kIceWMFrame, 1014.0 / 1180},
      {{1024, 768}, kNoFrame, 1024.0 / 1180},
      {{800, 600}, kNoFrame, 800.0 / 1180},
      {{800, 574}, kIceWMFrame, 790.0 / 1180},
      {{1280, 624}, qt::kFrameAllowance, 576.0 / 790},  // wide and low
      {{640, 480}, kNoFrame, 640.0 / 1180},
      {{560, 800}, kNoFrame, kSmallestScale},  // below the smallest: cut
      {{320, 240}, kIceWMFrame, kSmallestScale},
      {{0, 0}, kNoFrame, kSmallestScale},
      {{-5, 100}, kIceWMFrame, kSmallestScale},
  };
  for (const auto& c : cases) {
    const double s = FitScale(kLayout, c.room, c.frame);
    SCOPED_TRACE(std::to_string(c.room.width()) + "x" + std::to_string(c.room.height()) +
                 " frame " + std::to_string(c.frame.top()));
    if (c.scale == 1.0) {
      EXPECT_EQ(s, 1.0);
    } else {
      EXPECT_NEAR(s, c.scale, 1e-12);
    }
    if (s > kSmallestScale) {
      EXPECT_TRUE(Fits(s, c.room, c.frame)) << s;
      if (s < 1.0) {
        EXPECT_FALSE(Fits(s + 0.002, c.room, c.frame)) << s << " is not the largest";
      }
    }
  }
}

// ---- the window built at its scale (offscreen) --------------------------------

// The suite's offscreen screen has room for the window; the small-screen
// runs of tests/CMakeLists.txt give it less.  The offscreen platform has
// no window manager to tell the frame, so the runtime allows for one.
class ScaledWindowTest : public QtRuntimeTest {
 protected:
  void SetUp() override {
    QtRuntimeTest::SetUp();
    std::string error;
    const std::string text = EmbeddedContent(":{frm1");
    const auto form = ParseFormDef(text, &error);
    ASSERT_TRUE(form) << error;
    form_ = *form;
    s_ = runtime_->scale();
  }

  // Where a length `full` of the layout lands at the window's scale: the
  // nearest pixel.
  void ExpectScaled(int drawn, int full, const std::string& what) const {
    EXPECT_NEAR(drawn, full * s_, 0.5) << what << " at scale " << s_;
  }
  // A font's pixel size: the largest whole size within the scaled one.
  void ExpectFontScaled(const QWidget* w, float points) const {
    const double full = qt::PixelsForPoints(points) * s_;
    const int drawn = w->font().pixelSize();
    EXPECT_LE(drawn, full + 1e-9) << w->objectName().toStdString();
    EXPECT_GT(drawn, full - 1.0) << w->objectName().toStdString();
  }
  void ExpectLineScaled(const QWidget* w, int full) const {
    const auto* frame = qobject_cast<const QFrame*>(w);
    ASSERT_NE(frame, nullptr);
    if (full == 0) {
      EXPECT_EQ(frame->lineWidth(), 0);
    } else {
      EXPECT_NEAR(frame->lineWidth(), std::max(1.0, full * s_), 0.5)
          << w->objectName().toStdString();
    }
  }

  FormDef form_;
  double s_ = 1.0;
};

TEST_F(ScaledWindowTest, OnlyAScreenWithoutRoomScalesTheWindowAndThenToItsRoom) {
  const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
  const QMargins frame = qt::kFrameAllowance;
  const QSize window = runtime_->window()->size();
  if (Fits(1.0, room, frame)) {
    EXPECT_EQ(s_, 1.0);
    EXPECT_EQ(window, kLayout);
    return;
  }
  EXPECT_LT(s_, 1.0);
  if (s_ == kSmallestScale) return;  // cut by the screen
  const QSize outside = window.grownBy(frame);
  EXPECT_LE(outside.width(), room.width());
  EXPECT_LE(outside.height(), room.height());
  EXPECT_TRUE(outside.width() >= room.width() - 1 || outside.height() >= room.height() - 1)
      << "a larger window would fit";
}

TEST_F(ScaledWindowTest, EveryControlFontAndFrameAtTheOneScale) {
  ExpectScaled(runtime_->window()->width(), form_.width, "the window's width");
  ExpectScaled(runtime_->window()->height(), form_.height(), "the window's height");
  const QRect inside = runtime_->window()->rect();
  QHash<QString, QRect> drawn;
  for (const ControlDef& def : form_.controls) {
    const QWidget* w = W(def.name);
    ASSERT_NE(w, nullptr) << def.name;
    const QRect g = w->geometry();
    ExpectScaled(g.x(), def.x, def.name + " left");
    ExpectScaled(g.y(), def.y, def.name + " top");
    ExpectScaled(g.x() + g.width(), def.x + def.width, def.name + " right");
    ExpectScaled(g.y() + g.height(), def.y + def.height, def.name + " bottom");
    EXPECT_TRUE(inside.contains(g)) << def.name;
    ExpectFontScaled(w, def.font_size);
    if (def.kind == ControlKind::kLabel) ExpectLineScaled(w, def.frame);
    drawn.insert(QString::fromStdString(def.name), g);
  }
  // Controls apart in the layout stay apart: no label runs into the next.
  for (const ControlDef& a : form_.controls) {
    for (const ControlDef& b : form_.controls) {
      const QRect ra(a.x, a.y, a.width, a.height), rb(b.x, b.y, b.width, b.height);
      if (a.name == b.name || ra.intersects(rb)) continue;
      EXPECT_FALSE(drawn[QString::fromStdString(a.name)].intersects(
          drawn[QString::fromStdString(b.name)]))
          << a.name << " runs into " << b.name;
    }
  }
}

TEST_F(ScaledWindowTest, LaterFontSizesFramesAndViewsAtTheSameScale) {
  const ControlRef big = Ref("lbl55"), frm1 = Ref("frm1");
  for (float points : {100.0f, 80.0f, 190.0f, 7.5f}) {
    ASSERT_EQ(runtime_->SetFontSize(big, points), kOk);
    ExpectFontScaled(W("lbl55"), points);
  }
  ASSERT_EQ(runtime_->SetFontSize(Ref("lbl2"), 13.0f), kOk);
  ExpectFontScaled(W("lbl2"), 13.0f);
  // The font's face changes, its size stays.
  ASSERT_EQ(runtime_->SetFontName(big, u"PCMiriam"), kOk);
  ExpectFontScaled(W("lbl55"), 7.5f);

  ASSERT_EQ(runtime_->SetStyleValue(big, 6), kOk);
  for (int width : {2, 0, 1, 20}) {
    ASSERT_EQ(runtime_->SetSecondStyleValue(big, width), kOk);
    ExpectLineScaled(W("lbl55"), width);
  }
  ASSERT_EQ(runtime_->SetStyleValue(big, 7), kOk);
  ExpectLineScaled(W("lbl55"), 20);

  const std::pair<float, int> views[] = {{11295.0f, 753}, {11850.0f, 790}, {11295.0f, 753}};
  for (const auto& [extent, height] : views) {
    ASSERT_EQ(runtime_->SetExtent(frm1, extent), kOk);
    float back = 0.0f;
    ASSERT_EQ(runtime_->GetExtent(frm1, back), kOk);
    EXPECT_EQ(back, extent);
    ExpectScaled(runtime_->window()->height(), height, "the view's height");
    ExpectScaled(runtime_->window()->width(), 1180, "the window's width");
  }
  EXPECT_EQ(runtime_->scale(), s_) << "chosen once";
}

// ---- the program on small X screens -------------------------------------------

struct Screen {
  const char* size;
  bool manager;    // under IceWM
  QSize expected;  // the window's inside, where known in advance
};

QRect ScreenRect(const char* size) {
  const QStringList wh = QString::fromLatin1(size).split('x');
  return {0, 0, wh[0].toInt(), wh[1].toInt()};
}

// The quiz on `screen`, seen and driven from outside: its window with the
// manager's frame inside the work area and as large as fits, every control
// on the screen, the view switch giving the two heights at the scale, and
// a click on the right label judged right.
void ExpectTheQuizFitsAndWorks(const Screen& screen) {
  SCOPED_TRACE(screen.size);
  const QRect whole = ScreenRect(screen.size);
  XServer x(screen.size);
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  std::unique_ptr<WindowManager> wm;
  QRect room = whole;
  if (screen.manager) {
    wm = std::make_unique<WindowManager>(x.display());
    ASSERT_TRUE(wm->WaitUntilReady(whole)) << "IceWM announced no work area without its taskbar";
    const std::vector<long> area = XProp(x.display(), "-root", "_NET_WORKAREA");
    room = QRect(static_cast<int>(area[0]), static_cast<int>(area[1]),
                 static_cast<int>(area[2]), static_cast<int>(area[3]));
  }
  ReadyQuiz quiz(x.display());
  ASSERT_FALSE(quiz.ready().isEmpty()) << quiz.Errors();
  OutputLines& out = quiz.out();
  const int interval_ms = quiz.ready().mid(6).toInt();
  const double s = out.WaitFor("scale ").mid(6).toDouble();
  ASSERT_GT(s, 0.0);
  const QString right = out.WaitFor("right ").mid(6);
  ASSERT_FALSE(right.isEmpty());
  QHash<QString, QRect> controls;
  for (const QString& line : out.All()) {
    const QStringList f = line.split(' ');
    if (f.size() == 6 && f[0] == "control") {
      controls.insert(f[1], QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt()));
    }
  }
  ASSERT_TRUE(controls.contains("lbl55") && controls.contains(right)) << quiz.ready().toStdString();

  const QString window = XDo(x.display(), {"search", "--name", "^Hebrew Letters$"});
  ASSERT_FALSE(window.isEmpty());
  QMargins frame;
  if (screen.manager) {
    // The manager frames the window once it has mapped it.
    std::vector<long> extents;
    const QDeadlineTimer deadline(kPatienceMs);
    while ((extents = XProp(x.display(), window, "_NET_FRAME_EXTENTS")).size() != 4 &&
           !deadline.hasExpired()) {
      QThread::msleep(50);
    }
    ASSERT_EQ(extents.size(), 4u) << "IceWM gave the window no frame";
    frame = QMargins(static_cast<int>(extents[0]), static_cast<int>(extents[2]),
                     static_cast<int>(extents[1]), static_cast<int>(extents[3]));
  }
  ASSERT_TRUE(WaitForHeight(x.display(), window, static_cast<int>(std::lround(790 * s))))
      << "the full view is not 790 x " << s;
  const QRect inside = WindowRect(x.display(), window);
  EXPECT_NEAR(inside.width(), 1180 * s, 0.5);
  if (!screen.expected.isEmpty()) {
    EXPECT_EQ(inside.size(), screen.expected);
  }
  const QRect outside = inside.marginsAdded(frame);
  EXPECT_TRUE(room.contains(outside))
      << "the window with its title bar and frame, " << outside.x() << "," << outside.y()
      << " " << outside.width() << "x" << outside.height() << ", leaves the work area "
      << room.width() << "x" << room.height();
  EXPECT_TRUE(outside.width() >= room.width() - 1 || outside.height() >= room.height() - 1)
      << "a larger window would fit: " << outside.width() << "x" << outside.height() << " in "
      << room.width() << "x" << room.height();
  for (auto c = controls.cbegin(); c != controls.cend(); ++c) {
    const QRect on_screen = c.value().translated(inside.topLeft());
    EXPECT_TRUE(inside.contains(on_screen)) << c.key().toStdString();
    EXPECT_TRUE(room.contains(on_screen)) << c.key().toStdString() << " is off the work area";
  }

  const auto click = [&](const QString& name) {
    const QPoint at = controls[name].center() + inside.topLeft();
    XDo(x.display(), {"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                      "1"});
  };
  // The view switch: the compact view and back, at the scale.
  click("lbl55");
  EXPECT_TRUE(WaitForHeight(x.display(), window, static_cast<int>(std::lround(753 * s))))
      << "the compact view is not 753 x " << s;
  QThread::msleep(static_cast<unsigned long>(2 * interval_ms));  // no double click
  click("lbl55");
  EXPECT_TRUE(WaitForHeight(x.display(), window, static_cast<int>(std::lround(790 * s))));
  // The right answer, clicked where the learner sees it: the bar moves up.
  QThread::msleep(static_cast<unsigned long>(2 * interval_ms));
  click(right);
  EXPECT_FALSE(out.WaitFor("bar 1").isEmpty()) << right.toStdString() << " was not judged right";

  CloseQuiz(quiz.process(), x.display(), window);
}

TEST(SmallScreenTest, TheWindowFitsABareScreenAndWorks) {
  if (const std::string missing = MissingPrograms({"Xvfb", "xdotool"}); !missing.empty()) {
    GTEST_SKIP() << "needs " << missing;
  }
  ExpectTheQuizFitsAndWorks({"800x600", false, QSize(800, 536)});
}

TEST(SmallScreenTest, TheWindowAndItsTitleBarStandAboveIceWMsTaskbar) {
  if (const std::string missing = MissingPrograms({"Xvfb", "xdotool", "xprop", "icewm"});
      !missing.empty()) {
    GTEST_SKIP() << "needs " << missing << " (Debian packages xvfb, xdotool, x11-utils, icewm)";
  }
  ExpectTheQuizFitsAndWorks({"1366x768", true, {}});
  ExpectTheQuizFitsAndWorks({"1024x768", true, {}});
}

}  // namespace
}  // namespace lq::testing
