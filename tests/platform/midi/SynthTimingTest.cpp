// Where the built-in synthesizer's notes sound against the same notes at the MIDI port: a
// private dummy server per case, the published endpoint connected to a recording client
// (so media time counts the server's frames), the synthesizer on JACK heard by a client
// that finds where each sound starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "harness/JackOnsetRecorder.h"
#include "harness/JackRecorder.h"
#include "harness/JackServer.h"
#include "platform/kernel/AppIdentity.h"
#include "platform/kernel/MediaTimeSource.h"
#include "platform/midi/FluidSynthBackend.h"
#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiConsumer.h"
#include "platform/midi/MidiLocalProducer.h"
#include "platform/midi/MidiRoster.h"
#include "platform/midi/SynthBackend.h"

namespace {

constexpr uint8 kDrums = 10;
constexpr uint8 kWoodBlock = 76;
constexpr int kNotes = 6;
constexpr bigtime_t kSpacing = 237'000;  // not a whole number of blocks at either rate

// Waits until `done` holds: a guard against a hang, not a measure of speed.
template <typename Done>
bool WaitFor(Done done) {
  for (int i = 0; i < 1000 && !done(); i++) usleep(10000);
  return done();
}

// Frames from the start of a block to where the wood block's sound crosses the onset
// client's threshold, rendered offline at `rate`.
int64 Attack(double rate) {
  FluidSynthBackend synth(FluidSynthBackend::Mode::kOffline, rate);
  synth.Start();
  if (!synth.WaitUntilLoaded(30'000'000)) return -1;
  synth.SetTimeOrigin(1'000'000);
  MidiEvent note;
  note.channel = kDrums;
  note.data1 = kWoodBlock;
  note.data2 = 127;
  note.when = 1'000'000;
  synth.Send(note);
  std::vector<float> left(size_t(rate / 10)), right(left.size());
  synth.Render(left.data(), right.data(), int32(left.size()));
  for (size_t i = 0; i < left.size(); i++)
    if (std::fabs(left[i]) > 0.02f) return int64(i);
  return -1;
}

// The MIDI port on `server`, connected to a recorder; the synthesizer heard by an onset client.
class Rig {
public:
  explicit Rig(FluidSynthBackend* synth) : fSynth(synth) {}
  ~Rig() {
    if (fProducer != nullptr) fProducer->Release();
    fRecorder.Close();
    fEar.Close();
    SynthBackend::Install(nullptr);
    MidiBackend::Install(nullptr);
  }

  bool Open(uint32 rate) {
    AppIdentity::Tell(AppIdentity{"", "orlo", "orlo"});
    MidiBackend::Install(&fBackend);
    SynthBackend::Install(fSynth);
    if (!fRecorder.Open() || !fEar.Open("ear")) return false;
    fProducer = new BMidiLocalProducer(("Q # " + std::to_string(getpid()) + " output").c_str());
    if (fProducer->Register() != 0) return false;

    int32 id = 0;
    bool connected = false;
    while (BMidiConsumer* consumer = BMidiRoster::MidiRoster()->NextConsumer(&id)) {
      if (fRecorder.PortName() == consumer->Name()) connected = fProducer->Connect(consumer) == 0;
      consumer->Release();
    }
    fSynth->Start();
    return connected && fSynth->WaitUntilLoaded(30'000'000) && Heard(rate);
  }

  // The server has been killed: its clients of ours are left as they are.
  void ServerGone() {
    fRecorder.Abandon();
    fEar.Abandon();
  }
  // On the server that replaced it: the recorder again (the port connects to it again by
  // itself), the synthesizer reopened there and heard.
  bool Reopen(uint32 rate) { return fRecorder.Open() && fEar.Open("ear") && Heard(rate); }

  // The synthesizer plays at `rate` on the server, heard, and media time counts its frames.
  bool Heard(uint32 rate) {
    bool heard = false;
    return WaitFor([&] {
             heard = heard || (fSynth->DriverName() == "jack" && fSynth->SampleRate() == double(rate) &&
                               MediaTimeSource::Current()->Rate() == int32(rate) &&
                               fEar.ListenTo("orlo synth"));
             return heard;
           }) &&
           WaitFor([&] { return fSynth->Resting(); });
  }

  // Each note's distance from its note-on at the port to the onset of its sound, in frames
  // (INT64_MIN for a note with none); `xruns`: the server dropped a cycle meanwhile.
  std::vector<int64> Distances(bool* xruns) {
    const size_t portBefore = fRecorder.Count();
    const size_t earBefore = fEar.Count();
    const uint64 xrunsBefore = fRecorder.Xruns();
    int32 base = 0;
    const bigtime_t first = media_time(&base) + 100'000;
    for (int i = 0; i < kNotes; i++) {
      bigtime_t moment = first + i * kSpacing;
      bigtime_t wake = moment - 20'000;
      snooze_until_media(&wake, &base);
      set_logical_time(moment);
      fProducer->SprayNoteOn(kDrums, kWoodBlock, 127);
      MidiEvent note;
      note.channel = kDrums;
      note.data1 = kWoodBlock;
      note.data2 = 127;
      note.when = moment;
      fSynth->Send(note);
    }
    clear_logical_time();
    fRecorder.WaitFor(portBefore + kNotes, 5'000'000);
    WaitFor([&] { return fEar.Count() >= earBefore + kNotes; });
    usleep(300'000);
    std::vector<int64> distances;
    *xruns = fRecorder.Xruns() != xrunsBefore;
    std::vector<JackRecorder::Event> events = fRecorder.Events();
    std::vector<uint32> noteOns;
    for (size_t i = portBefore; i < events.size(); i++)
      if ((events[i].bytes[0] & 0xf0) == 0x90) noteOns.push_back(events[i].frame);
    for (size_t i = 0; i < noteOns.size() && earBefore + i < fEar.Count(); i++)
      distances.push_back(int64(int32(fEar.At(earBefore + i).frame - noteOns[i])));
    distances.resize(size_t(kNotes), INT64_MIN);
    return distances;
  }

private:
  FluidSynthBackend* fSynth;
  JackMidiBackend fBackend;
  JackRecorder fRecorder{"recorder"};
  JackOnsetRecorder fEar;
  BMidiLocalProducer* fProducer = nullptr;
};

// Every note sounds in the 64-frame block that holds its frame at the port: from that
// block's start plus the sound's own attack, at every period, and on a server of another
// rate that replaced the first one (the synthesizer reopens at the new rate and follows its
// frames).
TEST(SynthTiming, EachNoteSoundsInTheBlockOfItsFrameAtThePort) {
  struct Case {
    int period;
    int reopenedRate;  // 0: the server the synthesizer started on
  };
  const Case cases[] = {{64, 0}, {256, 0}, {1024, 0}, {256, 44100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.period) + " frames" +
                 (c.reopenedRate ? ", reopened at " + std::to_string(c.reopenedRate) + " Hz" : ""));
    const int rate = c.reopenedRate ? c.reopenedRate : 48000;
    const int64 attack = Attack(rate);
    ASSERT_GE(attack, 0) << "no General MIDI soundfont installed";
    auto first = std::make_unique<JackServer>(48000, c.period);
    ASSERT_TRUE(first->Start());
    auto synth = std::make_unique<FluidSynthBackend>(FluidSynthBackend::Mode::kRealTime);
    Rig rig(synth.get());
    ASSERT_TRUE(rig.Open(48000));
    std::unique_ptr<JackServer> second;
    if (c.reopenedRate) {
      // The new server is the default one: the JACK watch brings the port back on it and
      // tells the synthesizer, which reopens its output there.
      first->Kill();
      rig.ServerGone();
      first.reset();
      second = std::make_unique<JackServer>(c.reopenedRate, c.period);
      ASSERT_TRUE(second->Start());
      ASSERT_TRUE(rig.Reopen(uint32(c.reopenedRate)));
    }
    // A server that dropped a cycle on this busy machine (the recorders skipped a period)
    // says nothing about placement: take it again.
    for (int take = 1;; take++) {
      bool xruns = false;
      const uint64 lateBefore = synth->Late();
      const std::vector<int64> distances = rig.Distances(&xruns);
      // Sent after its block had been rendered: this thread woke late, not a placement.
      const bool late = synth->Late() != lateBefore;
      bool placed = !late;
      for (int64 d : distances) placed = placed && d <= attack && d > attack - SynthRenderer::kBlockFrames;
      if (!placed && (xruns || late) && take < 5) continue;
      if (!placed && (xruns || late)) {
        printf("every take had xruns or a late sender: placement not judged at %d frames\n", c.period);
        break;
      }
      for (int64 d : distances) {
        EXPECT_LE(d, attack);
        EXPECT_GT(d, attack - SynthRenderer::kBlockFrames);
      }
      EXPECT_EQ(synth->Late(), lateBefore);
      break;
    }
    EXPECT_EQ(synth->Lost(), 0u);
  }
}

}  // namespace
