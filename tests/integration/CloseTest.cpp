// A hundred closes of the whole instrument (headless, on simulated time) while it plays,
// half by the close box and half by a quit request to the application: each ends every
// note it started, where it started it, withdraws the endpoint after the last note-off, and
// leaves no looper running. Under the sanitizer builds this is the test that would show a
// looper outliving what it uses.

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "codes/MessageCodes.h"
#include "platform/app/Looper.h"
#include "platform/app/Messenger.h"
#include "tests/panel/HeadlessInstrument.h"
#include "tests/panel/StandIns.h"

namespace {

constexpr int kCloses = 100;

BMessage Int32Message(uint32 what, int16 row, int16 step, int32 data) {
  BMessage message(what);
  if (row > 0) message.AddInt16(FIELD_ROW, row);
  if (step >= 0) message.AddInt16(FIELD_STEP, step);
  message.AddInt32(FIELD_DATA, data);
  return message;
}

// Notes started minus notes ended, per where (synthesizer or endpoint), channel and note.
std::map<std::tuple<bool, int32, int32>, int> Sounding(const std::vector<MidiRecord>& records) {
  std::map<std::tuple<bool, int32, int32>, int> sounding;
  for (const MidiRecord& r : records) {
    const bool endpoint = r.kind == MidiRecord::kSprayNoteOn || r.kind == MidiRecord::kSprayNoteOff;
    auto key = std::make_tuple(endpoint, r.channel, r.data1);
    if (r.kind == MidiRecord::kNoteOn || r.kind == MidiRecord::kSprayNoteOn) sounding[key]++;
    if ((r.kind == MidiRecord::kNoteOff || r.kind == MidiRecord::kSprayNoteOff) &&
        sounding[key] > 0)
      sounding[key]--;
  }
  for (auto it = sounding.begin(); it != sounding.end();)
    it = it->second == 0 ? sounding.erase(it) : ++it;
  return sounding;
}

TEST(CloseTest, AHundredClosesWhilePlayingEndEveryNoteAndEveryLooper) {
  size_t noteOns = 0;
  for (int close = 0; close < kCloses; close++) {
    SCOPED_TRACE("close " + std::to_string(close));
    StandIns standIns;
    {
      HeadlessInstrument instrument(HeadlessInstrument::Options{true, true});
      ASSERT_TRUE(instrument.WaitReady());
      BLooper* output = instrument.Output();
      BLooper* timer = instrument.Clock();
      // Row A on the synthesizer, row B on the endpoint; a note on every step, the longest
      // gate and a fast tempo, so that a note sounds at almost every moment. The values are
      // set as during a run, so that they sound no preview.
      output->PostMessage(MSG_START);
      BMessage midiout(MSG_INSTRUMENT);
      midiout.AddInt16(FIELD_ROW, 2);
      midiout.AddInt16(FIELD_INST, -127);
      output->PostMessage(&midiout);
      for (int16 step = 0; step < 16; step++) {
        BMessage a = Int32Message(MSG_VOLUME, 1, step, 60 + step);
        BMessage b = Int32Message(MSG_VOLUME, 2, step, 40 + step);
        output->PostMessage(&a);
        output->PostMessage(&b);
      }
      BMessage duty = Int32Message(MSG_DUTY, 0, -1, 127);
      BMessage tempo = Int32Message(MSG_TEMPO, 0, -1, 100 + close);
      timer->PostMessage(&duty);
      timer->PostMessage(&tempo);
      instrument.Window()->PostMessage(MSG_START);
      // A different moment of the run each time.
      ASSERT_TRUE(standIns.WaitForKind(MidiRecord::kSprayNoteOn, 1 + size_t(close % 7)));

      const BMessenger clock(timer), notes(output), engine(instrument.Instrument());
      instrument.Close(/*byApplication=*/close % 2 == 1);
      EXPECT_FALSE(clock.IsValid());
      EXPECT_FALSE(notes.IsValid());
      EXPECT_FALSE(engine.IsValid());
      EXPECT_EQ(BLooper::LoopersTheApplicationWaitsFor(), 0);
    }
    const std::vector<MidiRecord> records = standIns.Log().Records();
    EXPECT_TRUE(Sounding(records).empty()) << Sounding(records).size() << " notes left sounding";
    // The endpoint goes after its last note-off.
    size_t lastOff = 0, unregistered = 0;
    for (size_t i = 0; i < records.size(); i++) {
      if (records[i].kind == MidiRecord::kSprayNoteOff) lastOff = i;
      if (records[i].kind == MidiRecord::kUnregister) unregistered = i;
      if (records[i].kind == MidiRecord::kNoteOn || records[i].kind == MidiRecord::kSprayNoteOn)
        noteOns++;
    }
    EXPECT_GT(unregistered, lastOff);
    if (HasFailure()) break;
  }
  printf("%d closes, %zu notes started, none left sounding\n", kCloses, noteOns);
}

}  // namespace
