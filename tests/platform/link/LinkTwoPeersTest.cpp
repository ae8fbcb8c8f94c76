// Two Link sessions on two "machines": this program runs twice, each time in a network
// namespace of its own joined to the other by a veth pair (link-two-namespaces.sh sets them
// up; a Link peer never runs in the machine's own network namespace).
//
//   link_two_peers_tests --peer DIR DEV   the other side: it follows a script of its own,
//                                        answering what it sees of this side over Link
//   link_two_peers_tests DIR              the checks (gtest), in order
//
// The two share only the veth and a folder (DIR) through which they swap host time stamps
// and beats, and the checker tells the peer when to cut its network (DEV). Each wait is a
// poll with a generous time limit; nothing depends on a thread waking on time. Beats are
// compared for the same stamp of CLOCK_MONOTONIC_RAW, which both namespaces share.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/app/Looper.h"
#include "platform/app/Message.h"
#include "platform/kernel/MonotonicClock.h"
#include "platform/kernel/AppIdentity.h"
#include "platform/link/LinkSession.h"
#include "tests/support/MessageRecorder.h"

// Counts allocations and blocking locks on the thread that asks (the audio thread's stand-in).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ORLO_COUNTS_ALLOCATIONS 1
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}
namespace {
thread_local bool tCounting = false;
thread_local long tAllocations = 0;
thread_local long tLocks = 0;
int (*gRealLock)(pthread_mutex_t*) = nullptr;
// Found before main, while one thread runs (dlsym may lock on its way: that lock is let by).
__attribute__((constructor(101))) void FindRealLock() {
  gRealLock = reinterpret_cast<int (*)(pthread_mutex_t*)>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
}
}  // namespace
extern "C" {
void* malloc(size_t n) {
  if (tCounting) ++tAllocations;
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  if (tCounting) ++tAllocations;
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  if (tCounting) ++tAllocations;
  return __libc_realloc(p, n);
}
void free(void* p) {
  if (tCounting && p) ++tAllocations;
  __libc_free(p);
}
int pthread_mutex_lock(pthread_mutex_t* m) {
  if (tCounting) ++tLocks;
  return gRealLock ? gRealLock(m) : 0;
}
}
#endif

namespace {

constexpr uint32 kPeers = FourCC("lpee"), kTempo = FourCC("ltem"), kPlaying = FourCC("lply");
const double kTimeLimit = getenv("ORLO_LINK_TEST_LIMIT") ? atof(getenv("ORLO_LINK_TEST_LIMIT")) : 60;  // seconds for any one wait

std::string gDir;

bool PollUntil(const std::function<bool()>& ready, double seconds = kTimeLimit) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool Near(double a, double b) { return std::fabs(a - b) < 0.005; }

void WriteFile(const std::string& name, const std::string& text) {
  const std::string path = gDir + "/" + name;
  { std::ofstream(path + ".part") << text; }
  std::rename((path + ".part").c_str(), path.c_str());
}

bool ReadFile(const std::string& name, std::string* text) {
  std::ifstream in(gDir + "/" + name);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

bool Exists(const std::string& name) { return access((gDir + "/" + name).c_str(), F_OK) == 0; }

// The phase at quantum 4 of a beat, and the shortest distance between two phases.
double PhaseGap(double a, double b) {
  double d = std::fmod(a - b, 4.0);
  if (d < -2) d += 4;
  if (d >= 2) d -= 4;
  return std::fabs(d);
}

double AudioBeat(const LinkSession& session, double linkMicros) {
  LinkPeriod period;
  session.CapturePeriodAtLinkTime(linkMicros, 1, 48000, &period);
  return period.beat;
}

// The other side's script.
int RunPeer(const std::string& device) {
  LinkSession session(LinkSession::Notices{});
  session.EnableStartStopSync(true);
  session.Enable(true);
  // The peer's waits outlast any of the checker's, and end when it is done.
  auto wait = [](const std::function<bool()>& ready) {
    return PollUntil([&] { return ready() || Exists("done"); }, 5 * kTimeLimit) && !Exists("done");
  };
  auto step = [&](const char* what, bool done) {
    if (!done)
      std::fprintf(stderr, "peer: gave up waiting for %s (peers %d, %.3f BPM, %s, sync %s)\n",
                   what, int(session.Peers()), session.Tempo(),
                   session.IsPlaying() ? "playing" : "stopped",
                   session.IsStartStopSyncEnabled() ? "on" : "off");
    return done;
  };
  if (!step("a peer", wait([&] { return session.Peers() == 1; }))) return 1;
  if (!step("133 BPM", wait([&] { return Near(session.Tempo(), 133); }))) return 1;
  session.SetTempo(87);
  if (!step("the start", wait([&] { return session.IsPlaying(); }))) return 1;
  session.SetPlaying(false);
  std::string stamps;
  if (!step("stamps", wait([&] { return ReadFile("stamps", &stamps); }))) return 1;
  std::istringstream in(stamps);
  std::ostringstream beats;
  beats.precision(17);
  for (double stamp; in >> stamp;) beats << stamp << ' ' << AudioBeat(session, stamp) << '\n';
  WriteFile("peer-beats", beats.str());
  // What no tempo is never leaves this side; a tempo past Link's range arrives as 999.
  if (!step("the bad tempo turn", wait([&] { return Exists("bad-tempo"); }))) return 1;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const bool refused = !session.SetTempo(0) && !session.SetTempo(nan) &&
                       !session.SetTempo(std::numeric_limits<double>::infinity());
  WriteFile("peer-refused", refused && Near(session.Tempo(), 87) ? "yes" : "no");
  session.SetTempo(10000);
  if (!step("the cut", wait([&] { return Exists("cut"); }))) return 1;
  const std::string down = "ip link set dev " + device + " down";
  if (std::system(down.c_str()) != 0) std::fprintf(stderr, "peer: could not run %s\n", down.c_str());
  PollUntil([&] { return Exists("done"); }, 2 * kTimeLimit);
  return 0;
}

class RecordingLooper : public BLooper {
public:
  explicit RecordingLooper(MessageRecorder* log) : fLog(log) {}
  void MessageReceived(BMessage* message) override { fLog->Add(*message); }

private:
  MessageRecorder* fLog;
};

// One session for the whole run: the checks below follow the peer's script, in order.
class LinkTwoPeersTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    looper = new RecordingLooper(&log);
    looper->Run();
    session = new LinkSession(LinkSession::Notices{BMessenger(looper), kPeers, kTempo, kPlaying});
  }
  static void TearDownTestSuite() {
    WriteFile("done", "");
    delete session;
    looper->Quit();
  }
  // Whether a notice with this value came (a tempo within 0.005 BPM: Link carries it as
  // whole microseconds a beat).
  // The checks follow one script: after a failure the rest would only wait out their limits.
  void SetUp() override {
    if (broken) GTEST_SKIP() << "an earlier step failed";
  }
  void TearDown() override {
    if (HasFailure()) broken = true;
  }
  static bool Heard(uint32 what, const char* field, int64 value) {
    return log.WaitUntil(
        [&](const std::vector<MessageRecorder::Entry>& entries) {
          for (const auto& e : entries)
            if (e.message.what == what &&
                (what == kTempo ? std::llabs(e.message.FindInt64(field) - value) < 5000
                                : e.message.FindInt32(field) == value))
              return true;
          return false;
        },
        bigtime_t(kTimeLimit * 1e6));
  }
  static inline bool broken = false;
  static MessageRecorder log;
  static RecordingLooper* looper;
  static LinkSession* session;
};
MessageRecorder LinkTwoPeersTest::log;
RecordingLooper* LinkTwoPeersTest::looper = nullptr;
LinkSession* LinkTwoPeersTest::session = nullptr;

TEST_F(LinkTwoPeersTest, IsOffUntilEnabledAndThenSeesOnePeer) {
  EXPECT_FALSE(session->IsEnabled());
  EXPECT_FALSE(session->IsStartStopSyncEnabled());
  session->EnableStartStopSync(true);
  session->Enable(true);
  ASSERT_TRUE(PollUntil([] { return session->Peers() == 1; })) << "no peer within the time limit";
  EXPECT_TRUE(Heard(kPeers, LinkSession::kPeersField, 1));
}

TEST_F(LinkTwoPeersTest, TempoCrossesBothWays) {
  ASSERT_TRUE(session->SetTempo(133));
  // The peer answers 133 with 87.
  ASSERT_TRUE(PollUntil([] { return Near(session->Tempo(), 87); })) << session->Tempo();
  EXPECT_TRUE(Heard(kTempo, LinkSession::kTempoField, 87'000'000));
}

TEST_F(LinkTwoPeersTest, StartAndStopCrossBothWays) {
  session->SetPlaying(true);
  EXPECT_TRUE(Heard(kPlaying, LinkSession::kPlayingField, 1) || session->IsPlaying());
  // The peer answers the start with a stop.
  ASSERT_TRUE(PollUntil([] { return !session->IsPlaying(); }));
  EXPECT_TRUE(Heard(kPlaying, LinkSession::kPlayingField, 0));
}

TEST_F(LinkTwoPeersTest, BothSidesGiveOnePhaseForOneHostTime) {
  const double now = LinkHostClock::RawNow();
  std::ostringstream stamps;
  stamps.precision(17);
  for (int k = -4; k < 4; ++k) stamps << now + k * 250'000.0 + 0.37 << '\n';
  WriteFile("stamps", stamps.str());
  std::string text;
  ASSERT_TRUE(PollUntil([&] { return ReadFile("peer-beats", &text); }));
  std::istringstream in(text);
  int compared = 0;
  for (double stamp, theirs; in >> stamp >> theirs; ++compared) {
    const double ours = AudioBeat(*session, stamp);
    // 0.01 beat at 87 BPM is 7 ms: far beyond Link's agreement on one host, and the same
    // on a loaded machine, as nothing here depends on when either side looked.
    EXPECT_LT(PhaseGap(ours, theirs), 0.01) << "ours " << ours << ", theirs " << theirs;
    EXPECT_NEAR(session->BeatAt(stamp), ours, 1e-6) << "the owner's and the audio thread's";
  }
  EXPECT_EQ(compared, 8);
}

TEST_F(LinkTwoPeersTest, CapturingAPeriodAllocatesAndLocksNothing) {
#ifdef ORLO_COUNTS_ALLOCATIONS
  LinkPeriod period;
  // As a JACK process callback would: its first frame's moment on CLOCK_MONOTONIC.
  const double start = MonotonicClock::PreciseNow();
  session->CapturePeriod(start, 256, 48000, &period);  // anything made once is made now
  tCounting = true;
  int sixteenths = 0;
  for (int i = 0; i < 2000; ++i) {
    session->CapturePeriod(start + i * 256 * 1e6 / 48000, 256, 48000, &period);
    sixteenths += period.count;
  }
  tCounting = false;
  EXPECT_EQ(tAllocations, 0);
  EXPECT_EQ(tLocks, 0);
  // 2000 periods of 256 frames at 87 BPM hold about 154 sixteenths.
  EXPECT_NEAR(sixteenths, 2000 * 256 / (48000 * 60 / 87.0 / 4), 2);
  EXPECT_TRUE(Near(period.tempo, 87));
  EXPECT_EQ(period.peers, 1);
#else
  GTEST_SKIP() << "the sanitizer owns the allocator here";
#endif
}

TEST_F(LinkTwoPeersTest, WhatIsNoTempoNeverArrivesAndTooFastArrivesAs999) {
  WriteFile("bad-tempo", "");
  std::string refused;
  ASSERT_TRUE(PollUntil([&] { return ReadFile("peer-refused", &refused); }));
  EXPECT_EQ(refused, "yes") << "the peer took 0, NaN or infinity as a tempo";
  ASSERT_TRUE(PollUntil([] { return Near(session->Tempo(), 999); })) << session->Tempo();
  EXPECT_TRUE(Heard(kTempo, LinkSession::kTempoField, 999'000'000));
  EXPECT_FALSE(session->SetTempo(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(Near(session->Tempo(), 999));
}

TEST_F(LinkTwoPeersTest, TheNetworkGoneKeepsTheLastTempoAndSaysSoOnce) {
  // What the session reports goes to a file meanwhile; it says it before it posts the notice.
  std::fflush(stderr);
  const int saved = dup(2);
  const std::string reportPath = gDir + "/reports";
  FILE* reports = std::fopen(reportPath.c_str(), "w");
  ASSERT_NE(reports, nullptr);
  dup2(fileno(reports), 2);
  WriteFile("cut", "");
  const bool gone = PollUntil([] { return session->Peers() == 0; }, 2 * kTimeLimit);
  const bool heard = Heard(kPeers, LinkSession::kPeersField, 0);
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(reports);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(heard);
  std::string text;
  ReadFile("reports", &text);
  EXPECT_EQ(text, "link-test: Link: no peers left; keeping 999.00 BPM\n");
  EXPECT_TRUE(session->IsEnabled());
  EXPECT_TRUE(Near(session->Tempo(), 999)) << session->Tempo();
  LinkPeriod period;
  session->CapturePeriod(MonotonicClock::PreciseNow(), 256, 48000, &period);
  EXPECT_TRUE(Near(period.tempo, 999));
  EXPECT_EQ(period.peers, 0);
}

}  // namespace

int main(int argc, char** argv) {
  AppIdentity::Tell({"", "link-test", "link-test"});
  ::testing::InitGoogleTest(&argc, argv);
  if (argc == 4 && std::string(argv[1]) == "--peer") {
    gDir = argv[2];
    return RunPeer(argv[3]);
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR | --peer DIR DEV (run by link-two-namespaces.sh)\n", argv[0]);
    return 2;
  }
  gDir = argv[1];
  return RUN_ALL_TESTS();
}
