// A private PulseAudio server for the tests: its own folders and socket in a
// temporary folder, one null sink at 22,050 Hz mono (the letter recordings'
// own format, so what the sink plays is the recordings' samples as they
// are), no hardware, no session bus, never the desktop's own server.
// Beside it, a pipe sink in the same format, which plays in real time into
// a pipe that this process reads: what it played, exactly, also across a
// suspend and a resume (a monitor loses the first moments after a resume).  The
// test process is pointed at it through PULSE_SERVER and friends, which the
// sound client reads whenever it connects.
#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lq::testing {

class SoundServer {
 public:
  // Empty when pulseaudio, pactl and parec are all there; else what is
  // missing, for a skip message.
  static std::string Missing();

  SoundServer();
  ~SoundServer();

  // Starts the server (again, on the same socket) and waits until its sink
  // answers.  False, with *error, when it does not come up.
  bool Start(std::string* error);
  // SIGKILL, as a crash; waits until the process is gone.
  void Kill();
  // SIGSTOP and SIGCONT: a server that stops answering, and comes back.
  void Freeze();
  void Thaw();

  // Records the sink's monitor until StopCapture, which returns the
  // samples recorded (22,050 Hz mono 16-bit).
  bool StartCapture(std::string* error);
  std::vector<std::int16_t> StopCapture();
  // What the capture holds so far; it goes on.
  std::vector<std::int16_t> Captured() const;

  // The streams playing on the server now (pactl's sink-input lines).
  std::vector<std::string> SinkInputs();
  // The clients connected now (pactl's client lines, less pactl's and
  // the capture's own).
  std::vector<std::string> Clients();

  // From now on this process's sound clients play on the pipe sink (those
  // that connect from now on), and what it plays is read.
  bool UsePipe(std::string* error);
  // What the pipe sink has played so far (22,050 Hz mono 16-bit).
  std::vector<std::int16_t> PipePlayed() const;

  // Suspends the sink in use, as an output that has gone to sleep: the
  // server answers on, takes new streams and their samples, and plays
  // nothing until Resume.
  bool Suspend();
  bool Resume();

 private:
  // Where a sound client finds this server: for this process, and for
  // the server and the tools (Environment).
  std::vector<std::pair<std::string, QString>> ClientEnvironment() const;
  QProcessEnvironment Environment() const;
  bool Pactl(const QStringList& args, QByteArray* out = nullptr);
  std::vector<std::string> ShortList(const char* what);

  const char* Sink() const;
  void StopPipeReader();

  QTemporaryDir dir_;
  bool use_pipe_ = false;
  std::thread pipe_reader_;
  std::atomic<bool> pipe_stop_{false};
  mutable std::mutex pipe_mutex_;
  std::vector<std::uint8_t> pipe_bytes_;
  std::unique_ptr<QProcess> server_;
  std::unique_ptr<QProcess> capture_;
  std::vector<std::pair<std::string, std::string>> saved_env_;
};

// Whether `samples` stand in `capture`, whole and in order.
bool Contains(const std::vector<std::int16_t>& capture,
              const std::vector<std::int16_t>& samples);

}  // namespace lq::testing
