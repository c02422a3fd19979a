/*
 * Runs a private PulseAudio server from a temporary directory for the tests, points this process's
 * sound client at it, and reads back what was played. Start launches the server with a null sink
 * and a pipe sink. StartCapture records the null sink's monitor with parec into a raw file, and
 * UsePipe moves the client to the pipe sink and drains its FIFO on a thread. Pactl runs pactl with
 * the same environment for the listings and for suspend and resume. The constructor overrides the
 * PULSE_* variables, and the destructor stops the reader, the capture and the server before
 * restoring them.
 */
#include "tests/qt/sound_server.h"

#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

namespace lq::testing {

namespace {

// Clients play to kSink by default through PULSE_SINK, and its monitor is what parec records;
// kPipeSink writes into the FIFO named pipe in the server's directory.
constexpr const char* kSink = "lqtest";
constexpr const char* kPipeSink = "lqpipe";

// Polls `done` every 20 ms until it holds or `seconds` have passed.
bool WaitUntil(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The condition is checked before the deadline, so one that already holds returns true without
  // sleeping.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QThread::msleep(20);
  }
  return true;
}

}  // namespace

std::string SoundServer::Missing() {
  std::string missing;
  for (const char* tool : {"pulseaudio", "pactl", "parec"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      // The absent tools are joined by ", ", for example "pactl, parec" when only pulseaudio is
      // found; the result is empty when all three are there.
      missing += missing.empty() ? tool : std::string(", ") + tool;
    }
  }
  return missing;
}

SoundServer::SoundServer() {
  const QString d = dir_.path();
  // Failures of mkdir are ignored. Setting autospawn to no keeps a client from starting a server
  // of its own while the private one is down.
  for (const char* sub : {"/run", "/state", "/config"}) mkdir(qPrintable(d + sub), 0700);
  mkdir(qPrintable(d + "/xdg"), 0700);
  QFile conf(d + "/client.conf");
  if (conf.open(QIODevice::WriteOnly)) conf.write("autospawn = no\n");
  conf.close();
  // This process's sound client connects here from now on.
  for (const auto& [name, value] : ClientEnvironment()) {
    const char* old = std::getenv(name.c_str());
    // "\x01" marks a variable that was unset, so the destructor unsets it again instead of setting
    // it.
    saved_env_.emplace_back(name, old != nullptr ? old : std::string("\x01"));
    setenv(name.c_str(), qPrintable(value), 1);
  }
}

std::vector<std::pair<std::string, QString>> SoundServer::ClientEnvironment() const {
  const QString d = dir_.path();
  return {
      {"PULSE_SERVER", "unix:" + d + "/native"},
      {"PULSE_COOKIE", d + "/cookie"},
      {"PULSE_CLIENTCONFIG", d + "/client.conf"},
      {"PULSE_RUNTIME_PATH", d + "/run"},
      {"PULSE_STATE_PATH", d + "/state"},
      {"PULSE_SINK", QString::fromLatin1(kSink)},
  };
}

SoundServer::~SoundServer() {
  // The reader thread is joined and parec stopped before the server goes. Thaw comes before Kill
  // so that a server stopped by Freeze gets a SIGCONT first.
  StopPipeReader();
  if (capture_ != nullptr) StopCapture();
  Thaw();
  Kill();
  for (const auto& [name, value] : saved_env_) {
    if (value == "\x01") {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
}

QProcessEnvironment SoundServer::Environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QString d = dir_.path();
  for (const auto& [name, value] : ClientEnvironment()) {
    env.insert(QString::fromStdString(name), value);
  }
  env.insert("XDG_CONFIG_HOME", d + "/config");
  env.insert("XDG_RUNTIME_DIR", d + "/xdg");
  // The session bus address names a path in the directory that nothing here creates.
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + d + "/no-session-bus");
  return env;
}

bool SoundServer::Pactl(const QStringList& args, QByteArray* out) {
  QProcess pactl;
  pactl.setProcessEnvironment(Environment());
  pactl.start("pactl", args);
  // A pactl that does not finish within 20 s is killed and counts as a failure, and `out` is then
  // left as it was.
  if (!pactl.waitForFinished(20000)) {
    pactl.kill();
    pactl.waitForFinished();
    return false;
  }
  if (out != nullptr) *out = pactl.readAllStandardOutput();
  return pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
}

bool SoundServer::Start(std::string* error) {
  // Any earlier server is killed first, so Start can be called again on the same object.
  Kill();
  const QString d = dir_.path();
  server_ = std::make_unique<QProcess>();
  server_->setProcessEnvironment(Environment());
  server_->setStandardOutputFile(QProcess::nullDevice());
  server_->setStandardErrorFile(d + "/pulseaudio.log", QIODevice::Append);
  // Modules come only from the -L options, because loading is disallowed later. The server never
  // exits when idle, and its socket accepts anonymous clients, so no cookie is needed.
  server_->start(
      "pulseaudio",
      {"-n", "--daemonize=no", "--system=no", "--use-pid-file=no", "--exit-idle-time=-1",
       "--disallow-exit=yes", "--disallow-module-loading=yes", "--realtime=no",
       "--high-priority=no", "--disable-shm=yes", "--log-target=stderr",
       "--log-level=notice", "-L",
       // Without rewinds: the null sink would take back audio its monitor
       // was already given, and its drains come late.
       QString("module-null-sink sink_name=%1 rate=22050 channels=1 format=s16le "
               "norewinds=1")
           .arg(QString::fromLatin1(kSink)),
       "-L",
       QString("module-pipe-sink sink_name=%1 file=%2/pipe rate=22050 channels=1 "
               "format=s16le use_system_clock_for_timing=yes")
           .arg(QString::fromLatin1(kPipeSink), d),
       "-L", "module-native-protocol-unix socket=" + d + "/native auth-anonymous=1"});
  if (!server_->waitForStarted(20000)) {
    if (error != nullptr) *error = "pulseaudio does not start";
    return false;
  }
  // The server counts as up once its process runs and pactl lists kSink among the sinks; the match
  // is on a substring of pactl's output.
  const bool up = WaitUntil(
      [&] {
        QByteArray out;
        return server_->state() == QProcess::Running &&
               Pactl({"list", "short", "sinks"}, &out) && out.contains(kSink);
      },
      30);
  if (!up && error != nullptr) {
    // The log is opened for appending at every Start, so the error text also holds earlier runs'
    // output.
    QFile log(d + "/pulseaudio.log");
    log.open(QIODevice::ReadOnly);
    *error = "the private sound server did not come up: " + log.readAll().toStdString();
  }
  return up;
}

void SoundServer::Kill() {
  if (server_ == nullptr) return;
  if (server_->state() != QProcess::NotRunning) {
    ::kill(static_cast<pid_t>(server_->processId()), SIGKILL);
    server_->waitForFinished(20000);
  }
  server_.reset();
}

void SoundServer::Freeze() {
  // SIGSTOP leaves the server's socket open but unanswered until Thaw sends SIGCONT.
  if (server_ != nullptr) ::kill(static_cast<pid_t>(server_->processId()), SIGSTOP);
}

void SoundServer::Thaw() {
  if (server_ != nullptr) ::kill(static_cast<pid_t>(server_->processId()), SIGCONT);
}

bool SoundServer::StartCapture(std::string* error) {
  const QString file = dir_.path() + "/capture.raw";
  // The old file is removed so the capture holds only this run's samples.
  QFile::remove(file);
  capture_ = std::make_unique<QProcess>();
  capture_->setProcessEnvironment(Environment());
  capture_->setStandardOutputFile(file);
  capture_->setStandardErrorFile(QProcess::nullDevice());
  capture_->start("parec", {"--device=" + QString::fromLatin1(kSink) + ".monitor", "--raw",
                            "--format=s16le", "--rate=22050", "--channels=1",
                            "--latency-msec=20"});
  if (!capture_->waitForStarted(20000)) {
    if (error != nullptr) *error = "parec does not start";
    return false;
  }
  const bool recording = WaitUntil(
      [&] {
        QByteArray out;
        // parec counts as recording once the server lists any source output.
        return capture_->state() == QProcess::Running &&
               Pactl({"list", "short", "source-outputs"}, &out) && !out.trimmed().isEmpty();
      },
      30);
  if (!recording && error != nullptr) *error = "parec does not record the sink";
  return recording;
}

std::vector<std::int16_t> SoundServer::StopCapture() {
  if (capture_ != nullptr) {
    // terminate comes first; kill follows only if parec is still running after 20 s.
    capture_->terminate();
    if (!capture_->waitForFinished(20000)) {
      capture_->kill();
      capture_->waitForFinished();
    }
    capture_.reset();
  }
  // With no capture running, this still reads whatever capture.raw holds, or returns nothing if
  // the file is absent.
  return Captured();
}

std::vector<std::int16_t> SoundServer::Captured() const {
  QFile file(dir_.path() + "/capture.raw");
  std::vector<std::int16_t> samples;
  if (!file.open(QIODevice::ReadOnly)) return samples;
  const QByteArray bytes = file.readAll();
  // The samples are 16-bit little-endian, and an odd last byte is dropped. Bytes 0x34 0x12 give
  // 0x1234, and 0xFF 0xFF give -1.
  samples.resize(static_cast<std::size_t>(bytes.size()) / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto lo = static_cast<unsigned char>(bytes[static_cast<qsizetype>(2 * i)]);
    const auto hi = static_cast<unsigned char>(bytes[static_cast<qsizetype>(2 * i + 1)]);
    samples[i] = static_cast<std::int16_t>(lo | hi << 8);
  }
  return samples;
}

std::vector<std::string> SoundServer::ShortList(const char* what) {
  QByteArray out;
  std::vector<std::string> lines;
  if (!Pactl({"list", "short", QString::fromLatin1(what)}, &out)) return lines;
  for (const QByteArray& line : out.split('\n')) {
    // The newline after pactl's last line yields an empty piece, which is skipped.
    if (!line.trimmed().isEmpty()) lines.push_back(line.toStdString());
  }
  return lines;
}

std::vector<std::string> SoundServer::SinkInputs() { return ShortList("sink-inputs"); }

std::vector<std::string> SoundServer::Clients() {
  std::vector<std::string> clients = ShortList("clients");
  // Not pactl itself, which is a new client each time it asks, nor the
  // capture's parec (a link to pacat), which the server may list a moment
  // after it ended.
  std::erase_if(clients, [](const std::string& line) {
    // Each short client line ends with a tab and the program's name, so the match is on that
    // suffix.
    for (const std::string tool : {"\tpactl", "\tparec", "\tpacat"}) {
      if (line.size() >= tool.size() &&
          line.compare(line.size() - tool.size(), tool.size(), tool) == 0) {
        return true;
      }
    }
    return false;
  });
  return clients;
}

// Sink follows UsePipe, and Suspend and Resume act on whichever sink it names.
const char* SoundServer::Sink() const { return use_pipe_ ? kPipeSink : kSink; }

bool SoundServer::Suspend() {
  return Pactl({"suspend-sink", QString::fromLatin1(Sink()), "1"});
}

bool SoundServer::Resume() {
  return Pactl({"suspend-sink", QString::fromLatin1(Sink()), "0"});
}

bool SoundServer::UsePipe(std::string* error) {
  // A second call returns true without opening the pipe again or starting a second reader.
  if (use_pipe_) return true;
  // The server made the pipe and holds it open for writing, so this does
  // not block.
  const int fd = open(qPrintable(dir_.path() + "/pipe"), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = "the pipe sink's pipe cannot be opened";
    return false;
  }
  use_pipe_ = true;
  // Only clients that connect from now on play to the pipe sink. The destructor restores
  // PULSE_SINK from the value saved in the constructor.
  setenv("PULSE_SINK", kPipeSink, 1);
  pipe_stop_ = false;
  pipe_reader_ = std::thread([this, fd] {
    std::uint8_t buffer[8192];
    while (!pipe_stop_) {
      pollfd p{fd, POLLIN, 0};
      // The 50 ms poll lets the thread see pipe_stop_ soon after it is set. Reads that return
      // nothing or fail are simply retried.
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) continue;
      // pipe_mutex_ guards pipe_bytes_ against PipePlayed, which reads it from the test's thread.
      const std::lock_guard<std::mutex> lock(pipe_mutex_);
      pipe_bytes_.insert(pipe_bytes_.end(), buffer, buffer + n);
    }
    close(fd);
  });
  return true;
}

void SoundServer::StopPipeReader() {
  pipe_stop_ = true;
  if (pipe_reader_.joinable()) pipe_reader_.join();
}

std::vector<std::int16_t> SoundServer::PipePlayed() const {
  const std::lock_guard<std::mutex> lock(pipe_mutex_);
  std::vector<std::int16_t> samples(pipe_bytes_.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // This is decoded as in Captured; the bytes are unsigned, so only the final cast gives the
    // sign.
    samples[i] = static_cast<std::int16_t>(pipe_bytes_[2 * i] | pipe_bytes_[2 * i + 1] << 8);
  }
  return samples;
}

bool Contains(const std::vector<std::int16_t>& capture,
              const std::vector<std::int16_t>& samples) {
  // An empty run is found anywhere. Otherwise the whole run must appear contiguously and in order
  // within the capture.
  if (samples.empty()) return true;
  return std::search(capture.begin(), capture.end(),
                     std::boyer_moore_horspool_searcher(samples.begin(), samples.end())) !=
         capture.end();
}

}  // namespace lq::testing
