// The Qt runtime's tests run on Qt's offscreen platform.  Before the tests
// the two fonts are written, from the embedded set, into a temporary fonts
// folder, as after a first start; no test writes to the user's own, nor
// plays on the user's sound server.
//
// Run with a child mode as its first argument, the binary instead starts
// the runtime the way the program does (see start_test.cpp).
//
// The offscreen platform's screen is LQ_TEST_SCREEN ("<width>x<height>"
// logical px), 1600x1000 when unset: room for the whole window, so the
// window is drawn at its full size unless a test run asks for a small
// screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/files.h"
#include "tests/qt/qt_fixture.h"
#include "tests/qt/start_children.h"

namespace {

// Describes the test screen to the offscreen platform, in a file in `dir`.
bool UseTestScreen(const QTemporaryDir& dir) {
  if (qgetenv("QT_QPA_PLATFORM") != "offscreen") return true;
  const QString asked = qEnvironmentVariable("LQ_TEST_SCREEN", "1600x1000");
  const auto size = QRegularExpression("^([0-9]{2,5})x([0-9]{2,5})$").match(asked);
  if (!size.hasMatch() || !dir.isValid()) {
    std::fprintf(stderr, "LQ_TEST_SCREEN is not <width>x<height>: %s\n", qPrintable(asked));
    return false;
  }
  const QString path = dir.filePath("screen.json");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QStringLiteral("{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, "
                            "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, "
                            "\"logicalBaseDpi\": 96, \"dpr\": 1}]}\n")
                 .arg(size.captured(1), size.captured(2))
                 .toUtf8());
  file.close();
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + path.toLocal8Bit());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const QTemporaryDir screen_dir;
  if (!UseTestScreen(screen_dir)) return 2;

  if (argc > 1) {
    const int child = lq::testing::RunChildMode(argc, argv);
    if (child >= 0) return child;
  }

  QTemporaryDir fonts;
  if (!fonts.isValid()) return 2;
  setenv("LETTER_QUIZ_FONTS_DIR", fonts.path().toLocal8Bit().constData(), 1);
  for (const char* name : {"NewHebrew", "OldHebrew"}) {
    const std::string content = lq::testing::EmbeddedContent(std::string(":") + name);
    std::string error;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
    if (content.empty() ||
        lq::WriteProgramFile(std::string(lq::kWindowsFontsFolder) + "\\" + name + ".ttf",
                             {bytes, content.size()}, &error) < 0) {
      std::fprintf(stderr, "cannot write the font %s: %s\n", name, error.c_str());
      return 2;
    }
  }

  // No test plays on the desktop's own sound server: the sound client
  // finds none, unless a test starts its own (sound_server.h).
  const std::string no_server = "unix:" + fonts.path().toStdString() + "/no-sound-server";
  setenv("PULSE_SERVER", no_server.c_str(), 1);
  setenv("PULSE_COOKIE", (fonts.path().toStdString() + "/no-cookie").c_str(), 1);

  // Offscreen also when run by hand or when ctest lists the tests.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!UseTestScreen(screen_dir)) return 2;
  }
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
