/*
 * Runs the application with an instrument whose clock is a DriverTimer, and adds to the shared
 * CopyReport an entry for each message the application receives.
 */
#include "tests/multicopy/DriverApp.h"

#include "codes/MessageCodes.h"
#include "instrument/TInstrument.h"
#include "tests/multicopy/CopyReport.h"
#include "tests/multicopy/DriverTimer.h"

namespace {

// The real instrument, its clock reporting what it handles.
TInstrument* MakeDriverInstrument(const char* endpoint) {
  TInstrument::Parts parts;
  parts.clock = [](BHandler* instrument, BLooper* output, int32 tempo, int32 duty) -> TTimer* {
    return new DriverTimer(instrument, output, tempo, duty);
  };
  return new TInstrument(endpoint, parts);
}

}  // namespace

DriverApp::DriverApp() : OrloApp(Makers{&MakeDriverInstrument, nullptr}) {}

void DriverApp::MessageReceived(BMessage* message) {
  // The record is pushed before the base class acts, so the arrival stands in the report ahead of
  // whatever this handling pushes itself.
  CopyReport::Record record;
  record.kind = CopyReport::kArrival;
  record.what = message->what;
  record.at = system_time();
  record.value[0] = message->FindInt32(FIELD_DATA);
  CopyReport::Shared().Push(record);
  OrloApp::MessageReceived(message);
}
