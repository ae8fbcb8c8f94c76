// The built-in synthesizer, rendered offline and measured.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/AppIdentity.h"
#include "platform/midi/FluidSynthBackend.h"
#include "platform/midi/MidiEvent.h"

namespace {

constexpr double kRate = 48000.0;

MidiEvent Event(MidiEvent::Kind kind, uint8 channel, uint8 data1, uint8 data2 = 0) {
  MidiEvent event;
  event.kind = kind;
  event.channel = channel;
  event.data1 = data1;
  event.data2 = data2;
  event.when = logical_time();
  return event;
}

class FluidSynthTest : public ::testing::Test {
protected:
  // A failed assertion here keeps the test body from running, so the tests below can take a loaded
  // soundfont for granted. The limit is in microseconds: 30 seconds.
  void SetUp() override {
    synth.Start();
    ASSERT_TRUE(synth.WaitUntilLoaded(30'000'000));
    ASSERT_TRUE(synth.HasSoundFont()) << "no General MIDI soundfont installed";
  }
  // Renders `seconds` of sound; returns the left channel.
  std::vector<float> Render(double seconds) {
    // Successive calls carry on the same sound, which the tests use to let time pass. 0.5 seconds
    // is 24000 frames.
    std::vector<float> left(size_t(seconds * kRate)), right(left.size());
    synth.Render(left.data(), right.data(), int32(left.size()));
    return left;
  }
  // Measures the half-open range from `from` to `to`, with `to` cut to the length of the sound; an
  // empty range gives 0 rather than a division by zero.
  static double Rms(const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, samples.size());
    double sum = 0;
    for (size_t i = from; i < to; i++) sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
  }
  // The fundamental by autocorrelation, searched between 80 Hz and 1 kHz.
  static double Pitch(const std::vector<float>& samples, size_t from, size_t length) {
    int bestLag = 0;
    double best = 0;
    // The lags run from 48 to 600 samples, so `samples` must reach 600 past `from + length`.
    // Middle C has a period of about 183.5 samples: lag 183 gives 262.3 Hz and 184 gives 260.9 Hz,
    // both well inside the 3% the test allows.
    for (int lag = int(kRate / 1000); lag <= int(kRate / 80); lag++) {
      double sum = 0;
      for (size_t i = from; i < from + length; i++) sum += double(samples[i]) * samples[i + lag];
      if (sum > best) {
        best = sum;
        bestLag = lag;
      }
    }
    return bestLag > 0 ? kRate / bestLag : 0;
  }

  // gtest builds a new fixture for each test, so no program, reverb mode or sounding note carries
  // over.
  FluidSynthBackend synth{FluidSynthBackend::Mode::kOffline, kRate};
};

TEST_F(FluidSynthTest, SquareWaveMiddleCSoundsAtItsPitch) {
  // Channels count from 1 here but programs from 0, so 80 is General MIDI's square lead.
  synth.Send(Event(MidiEvent::kProgramChange, 1, 80));
  synth.Send(Event(MidiEvent::kNoteOn, 1, 60, 127));
  std::vector<float> sound = Render(1.0);
  EXPECT_GT(Rms(sound, 4800), 0.01);
  EXPECT_NEAR(Pitch(sound, 9600, 9600), 261.6, 261.6 * 0.03);
}

TEST_F(FluidSynthTest, ProgramOffLeavesTheChannelSilentAndAProgramBringsItBack) {
  // 128 lies outside MIDI's program range of 0 to 127 and serves as "off".
  synth.Send(Event(MidiEvent::kProgramChange, 2, 128));
  synth.Send(Event(MidiEvent::kNoteOn, 2, 64, 127));
  EXPECT_LT(Rms(Render(0.5)), 1e-5);
  // Ends the unheard note first, so the sound measured below comes from the note struck after the
  // new program.
  synth.Send(Event(MidiEvent::kNoteOff, 2, 64, 127));
  synth.Send(Event(MidiEvent::kProgramChange, 2, 81));
  synth.Send(Event(MidiEvent::kNoteOn, 2, 64, 127));
  EXPECT_GT(Rms(Render(0.5)), 0.01);
}

TEST_F(FluidSynthTest, PercussionChannelPlaysTheBassDrum) {
  // No program change is needed: in General MIDI channel 10 is percussion and key 36 a bass drum.
  synth.Send(Event(MidiEvent::kNoteOn, 10, 36, 127));
  std::vector<float> sound = Render(0.5);
  EXPECT_GT(Rms(sound, 0, 4800), 0.01);
}

TEST_F(FluidSynthTest, DungeonLeavesALongerTailThanNone) {
  auto tail = [this](uint8 mode) {
    synth.Send(Event(MidiEvent::kReverb, 0, mode));
    synth.Send(Event(MidiEvent::kProgramChange, 1, 80));
    synth.Send(Event(MidiEvent::kNoteOn, 1, 60, 127));
    // The samples are dropped, but rendering them holds the note for half a second before its
    // release.
    Render(0.5);
    synth.Send(Event(MidiEvent::kNoteOff, 1, 60, 127));
    std::vector<float> after = Render(2.0);
    // From 0.4 s after the release, when the dry sound has died away.
    return Rms(after, size_t(0.4 * kRate), size_t(1.5 * kRate));
  };
  // The dry take goes first, so the long tail cannot leak into it.
  double dry = tail(1);
  Render(3.0);  // let everything fade before the second take
  double dungeon = tail(6);
  // An absolute floor as well: were the dry tail exactly 0, the ratio below would pass on the
  // faintest residue.
  EXPECT_GT(dungeon, 1e-4);
  EXPECT_GT(dungeon, 10 * dry);
}

TEST_F(FluidSynthTest, EachNoteStartsInTheBlockOfItsMoment) {
  // Offline, sample 0 stands for the origin: a note's moment picks its 64-frame block.
  const bigtime_t origin = 50'000'000;
  synth.SetTimeOrigin(origin);
  auto at = [](MidiEvent event, bigtime_t when) {
    event.when = when;
    return event;
  };
  synth.Send(at(Event(MidiEvent::kReverb, 0, 1), origin));  // dry: silence between the notes
  synth.Send(at(Event(MidiEvent::kProgramChange, 1, 80), origin));
  synth.Send(at(Event(MidiEvent::kNoteOn, 1, 60, 127), origin + 100'000));   // frame 4800
  synth.Send(at(Event(MidiEvent::kNoteOff, 1, 60, 127), origin + 150'000));
  synth.Send(at(Event(MidiEvent::kNoteOn, 1, 67, 127), origin + 450'000));   // frame 21600
  std::vector<float> sound = Render(0.6);
  // Gives the first frame louder than the threshold, or -1 if there is none, which fails the lower
  // bounds below.
  auto onset = [&](size_t from) {
    for (size_t i = from; i < sound.size(); i++)
      if (std::fabs(sound[i]) > 1e-4) return int64(i);
    return int64(-1);
  };
  const int64 first = onset(0);
  // Frame 4800 is exactly block 75, but 21600 is block 337.5: its neighbouring block starts are
  // 21568 and 21632. Allowing 32 frames before and 64 after accepts either rounding.
  EXPECT_GE(first, 4800 - 32);
  EXPECT_LT(first, 4800 + 64);
  // Silent again well after the release, then the second note in its own block.
  const int64 second = onset(size_t(0.43 * kRate));
  EXPECT_LT(Rms(sound, size_t(0.40 * kRate), size_t(0.44 * kRate)), 1e-4);
  EXPECT_GE(second, 21600 - 32);
  EXPECT_LT(second, 21600 + 64);
  EXPECT_EQ(synth.Late(), 0u);
}

TEST(FluidSynthWithoutSoundFont, SaysSoOnceAndStaysSilent) {
  FluidSynthBackend synth(FluidSynthBackend::Mode::kOffline, kRate);
  synth.SetSoundFontCandidates({"/nonexistent/orlo-test.sf2"});
  // Capturing starts before Start() and ends after the load, because the message is written in
  // between.
  testing::internal::CaptureStderr();
  synth.Start();
  ASSERT_TRUE(synth.WaitUntilLoaded(10'000'000));
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(synth.HasSoundFont());
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("soundfont"), std::string::npos);

  MidiEvent on = Event(MidiEvent::kNoteOn, 1, 60, 127);
  synth.Send(on);
  // Filled with ones, so zeros afterwards prove that Render wrote silence and did not just leave
  // the buffers alone.
  std::vector<float> left(4800, 1.0f), right(4800, 1.0f);
  EXPECT_EQ(synth.Render(left.data(), right.data(), 4800), 4800);
  for (float sample : left) ASSERT_EQ(sample, 0.0f);
}

// A soundfont that is there but cannot be played: one line of ours names it and says what
// is wrong (and nothing of the libraries' own), and the synthesizer goes on, silent or with
// the next soundfont of the list.
struct BadSoundFont {
  const char* name;
  // Makes the file at `path` from the first installed GM soundfont, `good`.
  void (*make)(const std::string& path, const std::string& good);
  const char* problem;  // what the line says after the file's name
  bool thenTheInstalledOnes;
};

// The temporary stream closes at the end of the statement, so the file is complete on return.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

const BadSoundFont kBadSoundFonts[] = {
    {"Empty", [](const std::string& path, const std::string&) { Write(path, ""); }, "is empty",
     false},
    {"Text", [](const std::string& path, const std::string&) { Write(path, "not a soundfont\n"); },
     "could not be read: not a SoundFont file", false},
    {"CutShort",
     [](const std::string& path, const std::string& good) {
       std::ifstream in(good, std::ios::binary);
       // The first 64 KiB keep a valid header whose declared sizes run past the end of the file,
       // so this counts as damaged and not as some other format.
       std::string head(65536, '\0');
       in.read(head.data(), std::streamsize(head.size()));
       Write(path, head);
     },
     "could not be read: a damaged SoundFont file", false},
    {"Directory", [](const std::string& path, const std::string&) { mkdir(path.c_str(), 0700); },
     "could not be read: Is a directory", false},
    {"TextBeforeTheInstalledOnes",
     [](const std::string& path, const std::string&) { Write(path, "not a soundfont\n"); },
     "could not be read: not a SoundFont file", true},
};

TEST(FluidSynthWithABadSoundFont, SaysWhatIsWrongInOneLineAndPlaysOn) {
  std::string good;
  // Keeps the first readable path in list order.
  for (const std::string& path : FluidSynthBackend::DefaultSoundFonts())
    if (good.empty() && access(path.c_str(), R_OK) == 0) good = path;
  ASSERT_FALSE(good.empty()) << "no General MIDI soundfont installed";
  char folder[] = "/tmp/orlo-soundfont-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);

  for (const BadSoundFont& bad : kBadSoundFonts) {
    SCOPED_TRACE(bad.name);
    const std::string path = std::string(folder) + "/" + bad.name + ".sf2";
    bad.make(path, good);
    std::vector<std::string> candidates{path};
    if (bad.thenTheInstalledOnes) candidates.push_back(good);

    // A new synthesizer for each case, so no soundfont stays loaded from the one before.
    FluidSynthBackend synth(FluidSynthBackend::Mode::kOffline, kRate);
    synth.SetSoundFontCandidates(candidates);
    testing::internal::CaptureStderr();
    synth.Start();
    ASSERT_TRUE(synth.WaitUntilLoaded(30'000'000));
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string outcome = bad.thenTheInstalledOnes ? "playing " + good + " instead"
                                                         : std::string("the synthesizer is silent");
    // Compares the whole output, so a second line or a library's own message fails too.
    EXPECT_EQ(said, std::string(AppIdentity::Current().name) + ": soundfont " + path + " " +
                        bad.problem + "; " + outcome + "\n");
    EXPECT_EQ(synth.HasSoundFont(), bad.thenTheInstalledOnes);

    synth.Send(Event(MidiEvent::kNoteOn, 10, 36, 127));
    std::vector<float> left(4800, 1.0f), right(4800, 1.0f);
    EXPECT_EQ(synth.Render(left.data(), right.data(), 4800), 4800);
    float peak = 0;
    for (float sample : left) peak = std::max(peak, std::fabs(sample));
    if (bad.thenTheInstalledOnes)
      EXPECT_GT(peak, 0.01f);
    else
      EXPECT_EQ(peak, 0.0f);
    // Unlike unlink, remove also takes the empty directory of the "Directory" case; rmdir below
    // needs the folder empty.
    remove(path.c_str());
  }
  rmdir(folder);
}

}  // namespace
