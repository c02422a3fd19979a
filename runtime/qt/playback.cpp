// Playback and pauses: the Qt runtime's busy time.
//
// Everything that makes the program wait lives here, so its timing can be
// read in one place.  Each wait is a nested event loop that keeps the
// window painted and drops user input (see QtRuntime::eventFilter).  A
// wait ends on its own condition, re-checked every time a timer wakes it
// or the sound thread has news; a timer that wakes early only re-arms for
// the rest.  All timers are precise: a coarse Qt timer may fire up to 5 %
// early.
//
// - Pause: until a deadline `units` milliseconds after the call.
// - PlayWaveFromMemory: the whole recording is handed to the sound server,
//   which is then asked to drain the stream; the play ends when the drain
//   has completed and the latency the server reports then (what the output
//   still holds) has passed, so the last sample has been played out before
//   the stream goes.  An output that begins late (waking from idle or
//   suspend) only moves that end.  Meanwhile the server is asked how far it
//   got every few tenths of a second.  A server may answer nothing for
//   seconds and still be there: while it wakes a suspended output its main
//   thread waits on the output's (a Bluetooth headset, a USB or network
//   sink: one or two seconds, five at worst).  Only one that has answered
//   nothing for eight seconds has stopped (or hung); the connection is
//   dropped and made again later.  One that answers but does not play the
//   recording out is given the recording's length and ten seconds, and the
//   play ends quietly there.  From then on its output counts as stuck: a
//   play whose samples the output has not begun to take ends half a second
//   after the recording's length, until a play's samples are taken again;
//   that play gets the full allowance, and one that is played out ends the
//   stuck time.
// - No sound server (none at start, lost, or not answering): the
//   recording's length in silence, counted from the call, so the quiz
//   keeps its rhythm.  Every play tries to connect again first; a refused
//   connection costs no waiting, and once the sound is known to be gone an
//   attempt that is not answered holds no play past its length.  stderr
//   says once that the sound is gone and once that it is back.
// - The first paint: LoadForm waits, briefly, until the window has been
//   painted once, so the window shows before the first sound's output is
//   opened.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <climits>

#include "runtime/qt/qt_runtime.h"
#include "runtime/qt/report.h"
#include "runtime/qt/sound_output.h"
#include "runtime/qt/wave.h"

namespace lq::qt {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
// How often a play asks the server how far it got.
constexpr std::int64_t kPollNs = 150 * kNsPerMs;
// A server that leaves a question (a connection, a stream's set-up, a
// report) unanswered this long, with no other word either, has stopped
// answering.  Waking an output stops a server's answers for up to five
// seconds (a Bluetooth headset that acquires its transport, a USB or
// network sink that opens its device); eight is well past that, and a
// server that is stopped for good holds the quiz that long once.
constexpr std::int64_t kSilentNs = 8000 * kNsPerMs;
// Past the recording's length, counted from the call: a server that
// answers but does not play it out is no longer waited for.
constexpr std::int64_t kUnfinishedNs = 10'000 * kNsPerMs;
// Past the recording's length, counted from the call, while the output is
// stuck: the most a play whose samples it has not begun to take is held.
constexpr std::int64_t kStuckMarginNs = 500 * kNsPerMs;
// How long the start waits for the window's first paint at most.
constexpr std::int64_t kFirstPaintGuardMs = 500;

// Whole milliseconds, rounded up, so a wake never comes before its time.
std::int64_t CeilMs(std::int64_t ns) { return (ns + 999'999) / 1'000'000; }

}  // namespace

void QtRuntime::RunBusy(const std::function<std::int64_t()>& step,
                        std::function<void()>* poke) {
  if (closed_) return;
  QEventLoop loop;
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  bool over = false;
  bool running = false;
  const std::function<void()> check = [&] {
    if (over) return;
    const std::int64_t wait_ms = closed_ ? -1 : step();
    if (wait_ms < 0) {
      over = true;
      wake.stop();
      if (running) loop.quit();
      return;
    }
    wake.start(static_cast<int>(std::min<std::int64_t>(wait_ms, INT_MAX)));
  };
  connect(&wake, &QTimer::timeout, &loop, [&check] { check(); });
  check();
  if (over) return;
  if (poke != nullptr) *poke = check;
  QEventLoop* outer = busy_loop_;
  busy_loop_ = &loop;
  ++busy_;
  running = true;
  loop.exec();
  running = false;
  --busy_;
  busy_loop_ = outer;
  if (poke != nullptr) *poke = nullptr;
}

void QtRuntime::BusyFor(std::int64_t ms) {
  if (closed_ || ms <= 0) return;
  const QDeadlineTimer deadline(std::chrono::milliseconds(ms), Qt::PreciseTimer);
  RunBusy([&]() -> std::int64_t {
    const std::int64_t left = deadline.remainingTimeNSecs();
    return left <= 0 ? -1 : CeilMs(left);
  });
}

void QtRuntime::Pause(std::int32_t units) { BusyFor(units); }

void QtRuntime::WaitForFirstPaint() {
  if (painted_ || window_ == nullptr || closed_) return;
  QElapsedTimer clock;
  clock.start();
  RunBusy(
      [&]() -> std::int64_t {
        if (painted_) return -1;
        const std::int64_t left = kFirstPaintGuardMs - clock.elapsed();
        return left <= 0 ? -1 : left;
      },
      &on_paint_);
}

SoundOutput& QtRuntime::Sound() {
  if (sound_ == nullptr) {
    // News from the sound thread re-checks the wait that runs, if any, on
    // this thread.
    sound_ = std::make_unique<SoundOutput>([this] {
      QMetaObject::invokeMethod(
          this, [this] { if (sound_poke_) sound_poke_(); }, Qt::QueuedConnection);
    });
  }
  return *sound_;
}

void QtRuntime::SoundIsUp() {
  if (heard_ == Heard::kDown) {
    Report("the sound server is back; recordings are heard again");
  }
  heard_ = Heard::kUp;
}

void QtRuntime::SoundIsDown(const std::string& why) {
  if (heard_ == Heard::kUnknown) {
    Report("no sound server (" + why +
           "); recordings are replaced by silence of the same length");
  } else if (heard_ == Heard::kUp) {
    Report("the sound went away (" + why +
           "); recordings are replaced by silence of the same length until it is back");
  }
  heard_ = Heard::kDown;
  // A server that comes back comes with its outputs afresh.
  output_stuck_ = false;
}

int QtRuntime::PlayWaveFromMemory(const std::string& wave, std::int32_t flags) {
  if (flags != 4) return kErrInvalidArgument;  // from memory, waiting
  DecodedWave pcm;
  std::string error;
  if (!DecodeWave(wave, pcm, &error)) {
    Report("cannot play a recording: " + error);
    return kErrAudio;
  }
  if (closed_ || pcm.frames == 0) return kOk;
  const std::int64_t length_ns =
      (pcm.frames * 1'000'000'000 + pcm.sample_rate - 1) / pcm.sample_rate;

  // One clock for this call and the sound thread's reports.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point call = Clock::now();
  const auto since_call = [call](Clock::time_point t) -> std::int64_t {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t - call).count();
  };
  SoundOutput& out = Sound();
  // An attempt that the server took but never answered is given up for a
  // fresh one, which the server may answer by now.
  if (out.link() == SoundOutput::Link::kConnecting &&
      connecting_since_.nsecsElapsed() >= kSilentNs) {
    out.Drop();
  }
  const bool was_connecting = out.link() == SoundOutput::Link::kConnecting;
  if (out.Connect() == SoundOutput::Link::kConnecting && !was_connecting) {
    connecting_since_.start();
  }

  enum class Phase { kConnect, kPlay, kPlayOut, kSilence } phase = Phase::kConnect;
  std::int64_t end_ns = 0;  // kPlayOut: when the output has played it all
  // The latest a play may end while the server answers: the full allowance
  // for an output that begins late, unless the output is stuck and has not
  // begun to take this recording.
  const auto bound_ns = [&]() -> std::int64_t {
    if (output_stuck_ && !out.began()) return length_ns + kStuckMarginNs;
    return length_ns + kUnfinishedNs;
  };
  const auto step = [&]() -> std::int64_t {
    const std::int64_t now = since_call(Clock::now());
    if (phase == Phase::kConnect) {
      const SoundOutput::Link link = out.link();
      if (link == SoundOutput::Link::kUp) {
        SoundIsUp();
        std::string why;
        if (out.Start(pcm, &why)) {
          phase = Phase::kPlay;
        } else {
          if (!said_unplayable_) {
            said_unplayable_ = true;
            Report("the sound server cannot play a recording (" + why +
                   "); it is replaced by silence of the same length");
          }
          phase = Phase::kSilence;
        }
      } else if (link == SoundOutput::Link::kDown) {
        SoundIsDown(out.why_down());
        phase = Phase::kSilence;
      } else if (heard_ == Heard::kDown) {
        // Gone already: the attempt may hold this play no longer than the
        // recording's length, and goes on for the next play if need be.
        if (now >= length_ns) return -1;
        return CeilMs(std::min(kPollNs, length_ns - now));
      } else if (connecting_since_.nsecsElapsed() >= kSilentNs) {
        SoundIsDown("the sound server takes the connection but does not answer");
        phase = Phase::kSilence;
      } else {
        return CeilMs(kSilentNs - connecting_since_.nsecsElapsed());
      }
    }
    if (phase == Phase::kPlay) {
      out.Poll(std::chrono::nanoseconds(kPollNs));
      const SoundOutput::Play play = out.play();
      if (play == SoundOutput::Play::kFailed) {
        if (out.link() == SoundOutput::Link::kUp) {
          if (!said_unplayable_) {
            said_unplayable_ = true;
            Report("the sound server could not play a recording (" + out.why_failed() +
                   "); it is replaced by silence of the same length");
          }
        } else {
          SoundIsDown(out.why_down());
        }
        out.Stop();
        phase = Phase::kSilence;
      } else if (play == SoundOutput::Play::kDrained) {
        // The server has played the last sample into the output, and told
        // how long the output takes to sound it.  Nothing has sounded
        // sooner than the recording's length after the server took it.
        end_ns = since_call(*out.played_out());
        const auto began = out.began();
        if (began) end_ns = std::max(end_ns, since_call(*began) + length_ns);
        end_ns = std::min(end_ns, length_ns + kUnfinishedNs);
        output_stuck_ = false;  // it plays
        phase = Phase::kPlayOut;
      } else {
        const std::int64_t silent_ns = out.silent_for().count();
        const std::int64_t bound = bound_ns();
        if (silent_ns >= kSilentNs) {
          // The server stopped answering (stopped, or hung): drop the
          // connection, so the next play makes a new one, and keep the
          // rhythm in silence.
          out.Drop();
          SoundIsDown("the sound server stopped answering");
          phase = Phase::kSilence;
        } else if (now >= bound) {
          // It answers but has not played it out: go on without it, and
          // keep the connection.  Until the output plays again, plays are
          // held no longer than their length.
          if (!output_stuck_) {
            output_stuck_ = true;
            Report("the sound server did not finish playing a recording; until its output "
                   "plays again, the quiz waits no longer than each recording's length");
          }
          return -1;
        } else {
          std::int64_t wait_ns = std::min(kPollNs, bound - now);
          if (silent_ns > 0) wait_ns = std::min(wait_ns, kSilentNs - silent_ns);
          return CeilMs(wait_ns);
        }
      }
    }
    if (phase == Phase::kPlayOut) return now >= end_ns ? -1 : CeilMs(end_ns - now);
    // Silence: the recording's length, counted from the call.
    return now >= length_ns ? -1 : CeilMs(length_ns - now);
  };
  RunBusy(step, &sound_poke_);
  out.Stop();
  return kOk;
}

}  // namespace lq::qt
