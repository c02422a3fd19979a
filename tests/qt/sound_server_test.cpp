// Playing recordings on a real sound server: a private PulseAudio server
// with a null sink whose monitor is recorded, so a test can tell what was
// heard.  The server is killed, stopped and started again under the quiz.
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>

#include "runtime/qt/wave.h"
#include "tests/qt/qt_fixture.h"
#include "tests/qt/sound_server.h"

namespace lq::testing {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// stderr held exactly one line, and it begins with `start`.
::testing::AssertionResult OneLine(const std::string& err, const std::string& start) {
  const std::vector<std::string> lines = Lines(err);
  if (lines.size() == 1 && lines[0].rfind(start, 0) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "expected one line beginning \"" << start
                                       << "\", stderr was:\n" << err;
}

const char* const kBack = "letter-quiz: the sound server is back; recordings are heard again";

std::vector<std::int16_t> Samples(const std::string& wave) {
  qt::DecodedWave pcm;
  std::string error;
  EXPECT_TRUE(qt::DecodeWave(wave, pcm, &error)) << error;
  return pcm.samples;
}

class SoundServerTest : public QtRuntimeTest {
 protected:
  void SetUp() override {
    const std::string missing = SoundServer::Missing();
    if (!missing.empty()) GTEST_SKIP() << "no private sound server here: " << missing << " missing";
    server_.emplace();
    QtRuntimeTest::SetUp();
  }

  void TearDown() override {
    QtRuntimeTest::TearDown();  // the runtime's client goes first
    server_.reset();
  }

  struct Play {
    int status = 0;
    std::chrono::nanoseconds took{};
    std::string err;  // what the runtime said on stderr
  };

  Play PlayRecording(const std::string& wave) {
    Play p;
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    p.status = runtime_->PlayWaveFromMemory(wave, 4);
    p.took = std::chrono::steady_clock::now() - start;
    p.err = ::testing::internal::GetCapturedStderr();
    return p;
  }

  // Plays `wave` while the sink is recorded; true when the recording's
  // samples were heard, whole.  The capture lags the sink a little, so it
  // is read until they show or a generous bound has passed.  `before` runs
  // once the capture records, just before the play.
  bool PlayHeard(const std::string& wave, Play* play,
                 const std::function<void()>& before = {}) {
    std::string error;
    if (!server_->StartCapture(&error)) {
      ADD_FAILURE() << error;
      return false;
    }
    if (before) before();
    *play = PlayRecording(wave);
    const std::vector<std::int16_t> samples = Samples(wave);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool heard = false;
    while (!heard && std::chrono::steady_clock::now() < deadline) {
      QThread::msleep(50);
      heard = Contains(server_->Captured(), samples);
    }
    server_->StopCapture();
    return heard;
  }

  // How many times the pipe sink has played `wave`'s samples whole.
  int TimesPlayed(const std::string& wave) const {
    const std::vector<std::int16_t> samples = Samples(wave);
    const std::vector<std::int16_t> out = server_->PipePlayed();
    int times = 0;
    for (auto from = out.begin();; ++times) {
      from = std::search(from, out.end(), samples.begin(), samples.end());
      if (from == out.end()) return times;
      from += static_cast<std::ptrdiff_t>(samples.size());
    }
  }
  // Waits, within a generous bound, until the pipe sink has played `wave`
  // whole `times` times in all.
  bool WaitPlayed(const std::string& wave, int times) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (TimesPlayed(wave) < times && std::chrono::steady_clock::now() < deadline) {
      QThread::msleep(50);
    }
    return TimesPlayed(wave) >= times;
  }

  // Starts the server with this process's sound on its pipe sink, and
  // plays `wave` there once; *clients are the clients connected then.
  ::testing::AssertionResult PlayedOnThePipe(const std::string& wave,
                                             std::vector<std::string>* clients) {
    std::string error;
    if (!server_->Start(&error) || !server_->UsePipe(&error)) {
      return ::testing::AssertionFailure() << error;
    }
    PlayRecording(wave);
    if (!WaitPlayed(wave, 1)) return ::testing::AssertionFailure() << "the pipe sink does not play";
    *clients = server_->Clients();
    if (clients->empty()) return ::testing::AssertionFailure() << "no client connected";
    return ::testing::AssertionSuccess();
  }

  // Plays `wave` on an output that sleeps when the stream comes and wakes
  // `asleep` after the stream has reached the server.  *woke is how long
  // after the call it woke: the sound cannot begin sooner.  Empty when the
  // stream never reached the server or the play ended first.
  Play PlayOnAWakingOutput(const std::string& wave, std::chrono::milliseconds asleep,
                           std::optional<std::chrono::nanoseconds>* woke) {
    using Clock = std::chrono::steady_clock;
    woke->reset();
    if (!server_->Suspend()) {
      ADD_FAILURE() << "the output cannot be suspended";
      return {};
    }
    const Clock::time_point call = Clock::now();
    std::optional<Clock::time_point> stream_seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (woke->has_value()) return;
      if (!stream_seen) {
        if (!server_->SinkInputs().empty()) stream_seen = Clock::now();
      } else if (Clock::now() - *stream_seen >= asleep) {
        *woke = Clock::now() - call;
        EXPECT_TRUE(server_->Resume());
      }
    });
    poll.start(20);
    Play play = PlayRecording(wave);
    poll.stop();
    if (!woke->has_value()) {
      EXPECT_TRUE(server_->Resume());
    }
    return play;
  }

  std::optional<SoundServer> server_;
};

std::chrono::nanoseconds LengthOf(const std::string& wave) {
  qt::DecodedWave pcm;
  EXPECT_TRUE(qt::DecodeWave(wave, pcm, nullptr));
  return std::chrono::nanoseconds(pcm.frames * 1'000'000'000 / pcm.sample_rate);
}

TEST_F(SoundServerTest, ARecordingIsPlayedWholeAndTheCallEndsAfterIt) {
  std::string error;
  ASSERT_TRUE(server_->Start(&error)) << error;
  const std::string hey = EmbeddedContent(":hey");
  for (int round = 0; round < 2; ++round) {
    Play play;
    EXPECT_TRUE(PlayHeard(hey, &play)) << "round " << round << ": not heard whole";
    EXPECT_EQ(play.status, kOk);
    EXPECT_GE(play.took, LengthOf(hey));
    EXPECT_LT(play.took, LengthOf(hey) + std::chrono::seconds(10));
    EXPECT_EQ(play.err, "") << "nothing is said per play";
  }
  // The stream is gone once the call has returned.
  EXPECT_EQ(server_->SinkInputs(), std::vector<std::string>{});
}

TEST_F(SoundServerTest, AServerKilledDuringAPlayEndsItAndTheNextPlayAfterItsReturnIsHeard) {
  std::string error;
  ASSERT_TRUE(server_->Start(&error)) << error;
  const std::string hey = EmbeddedContent(":hey");
  Play play;
  ASSERT_TRUE(PlayHeard(hey, &play));

  // Killed once the stream plays.
  const std::string shinsin = EmbeddedContent(":shinsin");
  bool killed = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!killed && !server_->SinkInputs().empty()) {
      server_->Kill();
      killed = true;
    }
  });
  poll.start(20);
  play = PlayRecording(shinsin);
  poll.stop();
  ASSERT_TRUE(killed) << "the stream never reached the server";
  EXPECT_EQ(play.status, kOk);
  EXPECT_GE(play.took, LengthOf(shinsin)) << "the rest of it is silence";
  EXPECT_EQ(runtime_->TestKeepRunning(), -1);
  EXPECT_TRUE(OneLine(play.err, "letter-quiz: the sound went away ("));

  // Without the server: silence of the recording's length, nothing said.
  play = PlayRecording(hey);
  EXPECT_EQ(play.status, kOk);
  EXPECT_GE(play.took, LengthOf(hey));
  EXPECT_EQ(play.err, "");

  // Back on the same socket: the first play is heard, and said so once.
  ASSERT_TRUE(server_->Start(&error)) << error;
  EXPECT_TRUE(PlayHeard(hey, &play));
  EXPECT_TRUE(OneLine(play.err, kBack));
  EXPECT_TRUE(PlayHeard(hey, &play));
  EXPECT_EQ(play.err, "");
}

TEST_F(SoundServerTest, NoServerAtStartIsSaidOnceAndOneThatComesLaterIsUsed) {
  const std::string hey = EmbeddedContent(":hey");
  Play play = PlayRecording(hey);
  EXPECT_EQ(play.status, kOk);
  EXPECT_GE(play.took, LengthOf(hey)) << "silence of the recording's length";
  EXPECT_TRUE(OneLine(play.err, "letter-quiz: no sound server ("));
  play = PlayRecording(hey);
  EXPECT_EQ(play.err, "");

  std::string error;
  ASSERT_TRUE(server_->Start(&error)) << error;
  EXPECT_TRUE(PlayHeard(hey, &play));
  EXPECT_TRUE(OneLine(play.err, kBack));
}

// A server stopped for good answers nothing: the play ends by its guard,
// the following ones do not wait on it, and once it runs again it is heard.
TEST_F(SoundServerTest, AServerThatStopsAnsweringDoesNotHoldTheQuiz) {
  std::string error;
  ASSERT_TRUE(server_->Start(&error)) << error;
  const std::string hey = EmbeddedContent(":hey");
  Play play;
  ASSERT_TRUE(PlayHeard(hey, &play));

  server_->Freeze();
  play = PlayRecording(hey);
  EXPECT_EQ(play.status, kOk);
  EXPECT_LT(play.took, LengthOf(hey) + std::chrono::seconds(30));
  EXPECT_EQ(runtime_->TestKeepRunning(), -1);
  EXPECT_TRUE(OneLine(play.err,
                      "letter-quiz: the sound went away (the sound server stopped answering)"));
  // Still stopped: the next plays keep the rhythm, without waiting on it
  // again, and say nothing more.
  for (int i = 0; i < 2; ++i) {
    play = PlayRecording(hey);
    EXPECT_EQ(play.status, kOk);
    EXPECT_GE(play.took, LengthOf(hey));
    EXPECT_LT(play.took, LengthOf(hey) + std::chrono::seconds(5));
    EXPECT_EQ(play.err, "");
  }

  server_->Thaw();
  EXPECT_TRUE(PlayHeard(hey, &play)) << "the first play after the server ran again";
  EXPECT_TRUE(OneLine(play.err, kBack));
}

// An output that wakes late (from suspend, from idle) while its server
// answers every question: the play waits for it, the recording is played
// whole, and the call returns only after the sound has ended.  The server
// never went away: the same connection plays on and stderr says nothing.
TEST_F(SoundServerTest, AnOutputThatBeginsLateIsWaitedForAndPlayedWhole) {
  const std::string hey = EmbeddedContent(":hey");
  std::vector<std::string> clients;
  ASSERT_TRUE(PlayedOnThePipe(hey, &clients));
  Play play;

  std::optional<std::chrono::nanoseconds> woke;
  play = PlayOnAWakingOutput(hey, std::chrono::seconds(2), &woke);
  ASSERT_TRUE(woke) << "the stream never reached the server, or the play ended while the "
                       "output slept; stderr: " << play.err;
  EXPECT_EQ(play.status, kOk);
  EXPECT_GE(play.took, *woke + LengthOf(hey)) << "returned before the sound ended";
  EXPECT_TRUE(WaitPlayed(hey, 2)) << "not played whole";
  EXPECT_EQ(play.err, "");
  EXPECT_EQ(server_->Clients(), clients) << "the connection was made again";
  EXPECT_EQ(runtime_->TestKeepRunning(), -1);
}

// A server that answers nothing for some seconds as a play begins, as one
// does while it wakes a suspended output (its main thread waits on the
// output's): it is busy, not gone.  The play waits for it, the recording
// is played whole, the connection stays and stderr says nothing.  (The
// sink's monitor tells what was played: a pipe sink that catches up on
// the time it was stopped overflows its pipe and drops samples.)
TEST_F(SoundServerTest, AServerBusyForSecondsIsWaitedForAndTheRecordingPlayedWhole) {
  std::string error;
  ASSERT_TRUE(server_->Start(&error)) << error;
  const std::string hey = EmbeddedContent(":hey");
  Play play;
  ASSERT_TRUE(PlayHeard(hey, &play));
  const std::vector<std::string> clients = server_->Clients();
  ASSERT_FALSE(clients.empty());

  for (const auto busy : {std::chrono::milliseconds(1500), std::chrono::milliseconds(4000)}) {
    SCOPED_TRACE(std::to_string(busy.count()) + " ms without an answer");
    using Clock = std::chrono::steady_clock;
    Clock::time_point stopped;
    std::optional<Clock::time_point> thawed;
    QTimer thaw;  // ends with this round, so it never fires into the next
    thaw.setSingleShot(true);
    QObject::connect(&thaw, &QTimer::timeout, [&] {
      server_->Thaw();
      thawed = Clock::now();
    });
    const bool heard = PlayHeard(hey, &play, [&] {
      stopped = Clock::now();
      server_->Freeze();
      thaw.start(busy);
    });
    if (!thawed) {
      server_->Thaw();
      ADD_FAILURE() << "the play ended while the server was stopped; stderr: " << play.err;
      continue;
    }
    EXPECT_EQ(play.status, kOk);
    EXPECT_GE(play.took, (*thawed - stopped) + LengthOf(hey))
        << "returned before the sound ended";
    EXPECT_TRUE(heard) << "not played whole";
    EXPECT_EQ(play.err, "");
    EXPECT_EQ(server_->Clients(), clients) << "the connection was made again";
  }
}

// An output that never wakes, while its server answers: the play ends some
// seconds after the recording's length, the connection stays, and stderr
// says so once.  While it stays asleep the quiz keeps its rhythm: each
// later play ends soon after its length.  Once it is back it is heard on
// that connection, and an output that then wakes late is waited for again.
TEST_F(SoundServerTest, AnOutputThatNeverPlaysEndsThePlayQuietlyAndLaterPlaysKeepTheRhythm) {
  const std::string hey = EmbeddedContent(":hey");
  std::vector<std::string> clients;
  ASSERT_TRUE(PlayedOnThePipe(hey, &clients));
  Play play;

  ASSERT_TRUE(server_->Suspend());
  play = PlayRecording(hey);
  EXPECT_EQ(play.status, kOk);
  EXPECT_GE(play.took, LengthOf(hey) + std::chrono::seconds(5)) << "not waited for";
  EXPECT_LT(play.took, LengthOf(hey) + std::chrono::seconds(40));
  EXPECT_TRUE(OneLine(play.err, "letter-quiz: the sound server did not finish playing"));
  EXPECT_EQ(server_->SinkInputs(), std::vector<std::string>{}) << "the stream was left behind";
  EXPECT_EQ(server_->Clients(), clients);

  // Still asleep: no more waiting past the length, and nothing more said.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("play " + std::to_string(i + 2) + " on the sleeping output");
    play = PlayRecording(hey);
    EXPECT_EQ(play.status, kOk);
    EXPECT_GE(play.took, LengthOf(hey));
    EXPECT_LT(play.took, LengthOf(hey) + std::chrono::seconds(5)) << "held as if it might wake";
    EXPECT_EQ(play.err, "");
    EXPECT_EQ(server_->SinkInputs(), std::vector<std::string>{});
  }
  EXPECT_EQ(TimesPlayed(hey), 1);

  ASSERT_TRUE(server_->Resume());
  play = PlayRecording(hey);
  EXPECT_TRUE(WaitPlayed(hey, 2)) << "not heard once the output is back";
  EXPECT_EQ(play.err, "") << "the server never went away";
  EXPECT_EQ(server_->Clients(), clients);

  // Playing again: the full allowance for a late start is back.
  std::optional<std::chrono::nanoseconds> woke;
  play = PlayOnAWakingOutput(hey, std::chrono::seconds(2), &woke);
  ASSERT_TRUE(woke) << "the play ended while the output slept; stderr: " << play.err;
  EXPECT_GE(play.took, *woke + LengthOf(hey)) << "returned before the sound ended";
  EXPECT_TRUE(WaitPlayed(hey, 3)) << "not played whole";
  EXPECT_EQ(play.err, "");
}

}  // namespace
}  // namespace lq::testing
