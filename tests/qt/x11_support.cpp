/*
 * Runs the X tools the tests need as child processes on a chosen display, reads their text output,
 * and starts the test binary itself in a child mode on that display. XServer learns its display
 * from Xvfb's own output. WindowManager is then started on that display, and WaitUntilReady polls
 * the root window's work area through XProp. ReadyQuiz joins StartOnDisplay to OutputLines so it
 * can wait for the child's "ready" line. CloseQuiz ends a quiz with xdotool's windowclose, and
 * kills it if that does not end it. Every wait polls and gives up after kPatienceMs.
 */
#include "tests/qt/x11_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include "tests/qt/start_children.h"

namespace lq::testing {

std::string MissingPrograms(const QStringList& names) {
  std::string missing;
  for (const QString& name : names) {
    if (QStandardPaths::findExecutable(name).isEmpty()) {
      // The separator goes only between names, so with both missing {"Xvfb", "xprop"} gives "Xvfb,
      // xprop".
      missing += (missing.empty() ? "" : ", ") + name.toStdString();
    }
  }
  return missing;
}

XServer::XServer(const QString& size) {
  server_.setProcessChannelMode(QProcess::SeparateChannels);
  // -displayfd 1 makes Xvfb pick a free display and write its number to stdout, which is read
  // below. Separate channels keep stderr out of that text.
  server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", size + "x24", "-nolisten", "tcp",
                         "-noreset"});
  // If Xvfb does not start, display_ stays empty, and display() reports that.
  if (!server_.waitForStarted(kPatienceMs)) return;
  const QDeadlineTimer deadline(kPatienceMs);
  while (display_.isEmpty() && !deadline.hasExpired()) {
    server_.waitForReadyRead(100);
    const QByteArray out = server_.readAllStandardOutput().trimmed();
    // Output of "99" becomes ":99".
    if (!out.isEmpty()) display_ = ":" + QString::fromLatin1(out);
  }
}

XServer::~XServer() {
  server_.terminate();
  // terminate asks for a normal exit first; kill follows only after 5 s.
  if (!server_.waitForFinished(5000)) server_.kill();
}

WindowManager::WindowManager(const QString& display) : display_(display) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  // A fresh temporary HOME and private config folder keep the user's IceWM settings out.
  env.insert("HOME", home_.path());
  env.insert("ICEWM_PRIVCFG", home_.path() + "/icewm");
  QDir(home_.path()).mkpath("icewm");
  wm_.setProcessEnvironment(env);
  wm_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  wm_.setStandardOutputFile(QProcess::nullDevice());
  wm_.start("icewm", {});
}

WindowManager::~WindowManager() {
  wm_.terminate();
  if (!wm_.waitForFinished(5000)) wm_.kill();
}

bool WindowManager::WaitUntilReady(QRect screen) {
  if (!wm_.waitForStarted(kPatienceMs)) return false;
  const QDeadlineTimer deadline(kPatienceMs);
  for (;;) {
    const std::vector<long> area = XProp(display_, "-root", "_NET_WORKAREA");
    // The work area's fourth number is its height. For example, 0, 0, 1280, 990 on a 1024-pixel
    // screen passes, because the taskbar's strip is left out.
    if (area.size() >= 4 && area[3] > 0 && area[3] < screen.height()) return true;
    // The wait also ends when IceWM has exited.
    if (deadline.hasExpired() || wm_.state() == QProcess::NotRunning) return false;
    QThread::msleep(50);
  }
}

QString XDo(const QString& display, const QStringList& args, const QString& program) {
  QProcess xdo;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  xdo.setProcessEnvironment(env);
  xdo.start(program, args);
  // A tool that hangs is killed and reaped, and the result is the same empty string as no output.
  if (!xdo.waitForFinished(kPatienceMs)) {
    xdo.kill();
    xdo.waitForFinished();
    return {};
  }
  return QString::fromLatin1(xdo.readAllStandardOutput()).trimmed();
}

std::vector<long> XProp(const QString& display, const QString& window, const char* property) {
  QProcess xprop;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  xprop.setProcessEnvironment(env);
  QStringList args = {"-notype"};
  // The text "-root" stands for the root window; any other value is passed as a window id.
  if (window == "-root") {
    args << "-root";
  } else {
    args << "-id" << window;
  }
  xprop.start("xprop", args << property);
  if (!xprop.waitForFinished(kPatienceMs)) {
    xprop.kill();
    xprop.waitForFinished();
    return {};
  }
  // "NAME = 1, 2, 3" when set; "NAME:  not found." when not.
  const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
  const qsizetype equals = out.indexOf('=');
  // Without '=', as in "NAME:  not found.", the property counts as unset.
  if (equals < 0) return {};
  std::vector<long> values;
  for (const QString& part : out.mid(equals + 1).split(',')) {
    bool ok = false;
    // Base 0 accepts decimal and 0x-prefixed numbers. One field that does not parse empties the
    // whole result, so a partial list is never returned.
    const long v = part.trimmed().toLong(&ok, 0);
    if (!ok) return {};
    values.push_back(v);
  }
  return values;
}

QRect WindowRect(const QString& display, const QString& window) {
  const QString shell = XDo(display, {"getwindowgeometry", "--shell", window});
  // The -1 starting values make missing WIDTH or HEIGHT lines, as with an unknown window, give an
  // empty rect.
  int x = 0, y = 0, width = -1, height = -1;
  for (const QString& line : shell.split('\n')) {
    // The argument is the prefix length, so "HEIGHT=790" read from 7 gives 790.
    const auto number = [&line](qsizetype at) { return line.mid(at).toInt(); };
    if (line.startsWith("X=")) x = number(2);
    if (line.startsWith("Y=")) y = number(2);
    if (line.startsWith("WIDTH=")) width = number(6);
    if (line.startsWith("HEIGHT=")) height = number(7);
  }
  if (width < 0 || height < 0) return {};
  return {x, y, width, height};
}

bool WaitForHeight(const QString& display, const QString& window, int height) {
  const QDeadlineTimer deadline(kPatienceMs);
  // An unknown window reads as height 0, so polling continues.
  while (WindowRect(display, window).height() != height) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
  return true;
}

QString OutputLines::WaitFor(const QString& prefix) {
  const QDeadlineTimer deadline(kPatienceMs);
  for (;;) {
    // The state is taken before reading, so output written just before exit is still scanned once
    // more.
    const bool ended = process_.state() == QProcess::NotRunning;
    Read();
    // Lines are never consumed, so a line that matched earlier matches again.
    for (const QString& line : lines_) {
      if (line.startsWith(prefix)) return line;
    }
    if (ended || deadline.hasExpired()) return {};
    process_.waitForReadyRead(100);
  }
}

QStringList OutputLines::All() {
  Read();
  return lines_;
}

void OutputLines::Read() {
  // pending_ holds a partial line until its newline arrives. Text after the last newline never
  // reaches lines_.
  pending_ += QString::fromLatin1(process_.readAllStandardOutput());
  for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
    lines_ << pending_.left(end);
    pending_.remove(0, end + 1);
  }
}

void StartOnDisplay(QProcess& quiz, const QString& display, const QTemporaryDir& tmp,
                    const char* child_mode) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("DISPLAY", display);
  env.insert("LETTER_QUIZ_FONTS_DIR", tmp.path() + "/fonts");
  env.insert("XDG_RUNTIME_DIR", tmp.path());
  env.insert("PULSE_SERVER", "unix:" + tmp.path() + "/no-sound-server");
  quiz.setProcessEnvironment(env);
  // The binary reruns itself with the mode as argv[1], for RunChildMode.
  quiz.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(child_mode)});
}

ReadyQuiz::ReadyQuiz(const QString& display) {
  // With no temporary folder nothing starts, and ready_ stays empty.
  if (!tmp_.isValid()) return;
  StartOnDisplay(process_, display, tmp_, kChildProgramReady);
  if (process_.waitForStarted(kPatienceMs)) ready_ = out_.WaitFor("ready ");
}

void CloseQuiz(QProcess& quiz, const QString& display, const QString& window) {
  // An empty window skips windowclose and goes straight to waiting.
  if (quiz.state() == QProcess::NotRunning) return;
  if (!window.isEmpty()) XDo(display, {"windowclose", window});
  if (!quiz.waitForFinished(kPatienceMs)) {
    quiz.kill();
    quiz.waitForFinished();
  }
}

}  // namespace lq::testing
