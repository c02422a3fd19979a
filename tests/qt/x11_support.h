// The tests' private X servers (Xvfb), a window manager on them (IceWM),
// the quiz started on them, and the X tools that drive and read them from
// outside (xdotool, xprop).
#pragma once

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

namespace lq::testing {

// Every wait polls for its outcome, bounded generously.
inline constexpr int kPatienceMs = 30000;

// The programs of `names` that are not on the PATH, for a skip message;
// empty when all are there.
std::string MissingPrograms(const QStringList& names);

// A private X server on a free display with one screen of `size`
// ("<width>x<height>"), for the life of the object.
class XServer {
 public:
  explicit XServer(const QString& size = "1280x1024");
  ~XServer();
  // ":<n>", or empty when the server did not start.
  QString display() const { return display_; }

 private:
  QProcess server_;
  QString display_;
};

// IceWM on `display`, with its own empty settings, for the life of the
// object: a title bar on each window and a taskbar at the bottom whose
// strip it keeps out of the work area.
class WindowManager {
 public:
  explicit WindowManager(const QString& display);
  ~WindowManager();
  // Polls until the manager runs and announces a work area that leaves
  // out the taskbar's strip; false when that does not happen.
  bool WaitUntilReady(QRect screen);

 private:
  QString display_;
  QTemporaryDir home_;
  QProcess wm_;
};

// xdotool (or another X client) with `args` on `display`; its output,
// trimmed.
QString XDo(const QString& display, const QStringList& args,
            const QString& program = QStringLiteral("xdotool"));

// The numbers of a property of `window` ("-root" for the root window) as
// xprop prints them; empty when it is not set.
std::vector<long> XProp(const QString& display, const QString& window, const char* property);

// The window's place (its inside, without the manager's frame) on the
// screen, as the X server has it; empty when the window is unknown.
QRect WindowRect(const QString& display, const QString& window);

// Polls until the window has `height`.
bool WaitForHeight(const QString& display, const QString& window, int height);

// The lines of a process's standard output, read as they come.
class OutputLines {
 public:
  explicit OutputLines(QProcess& process) : process_(process) {}
  // Polls until a line starts with `prefix`; that line, or an empty one
  // when the process ends without it.
  QString WaitFor(const QString& prefix);
  // Every line so far, once the process has ended: all it wrote.
  QStringList All();

 private:
  void Read();
  QProcess& process_;
  QString pending_;
  QStringList lines_;
};

// The test binary in `child_mode` on `display` (xcb), with a fonts folder
// and a runtime folder in `tmp` and no sound server.
void StartOnDisplay(QProcess& quiz, const QString& display, const QTemporaryDir& tmp,
                    const char* child_mode);

// The test binary in its ready mode (start_children.h) on `display`,
// started, for the life of the object: it says "ready <double-click
// interval>" once its window shows its first letter, and goes on writing
// what it sees.
class ReadyQuiz {
 public:
  // Starts it and waits for the line "ready ...".
  explicit ReadyQuiz(const QString& display);
  // That line, or empty when the program did not get so far.
  const QString& ready() const { return ready_; }
  // What it has written on stderr so far.
  std::string Errors() { return process_.readAllStandardError().toStdString(); }
  QProcess& process() { return process_; }
  OutputLines& out() { return out_; }

 private:
  QTemporaryDir tmp_;
  QProcess process_;
  OutputLines out_{process_};
  QString ready_;
};

// Ends the quiz: its window closed from outside, and a kill when it does
// not end by that.
void CloseQuiz(QProcess& quiz, const QString& display, const QString& window);

}  // namespace lq::testing
