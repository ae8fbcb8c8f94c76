/*
 * Records the code, data field and time of each message before OrloApp handles it, so the time
 * does not include the handling, and hands OrloApp a factory that builds a DriverWindow.
 */
#include "tests/multicopy/DriverApp.h"

#include "codes/MessageCodes.h"
#include "tests/multicopy/CopyReport.h"
#include "tests/multicopy/DriverWindow.h"

namespace {

OrloWindow* MakeDriverWindow(BRect frame, const char* title, const char*) {
  return new DriverWindow(frame, title);
}

}  // namespace

DriverApp::DriverApp() : OrloApp(&MakeDriverWindow) {}

void DriverApp::MessageReceived(BMessage* message) {
  CopyReport::Record record;
  record.kind = CopyReport::kArrival;
  record.what = message->what;
  record.at = system_time();
  record.value[0] = message->FindInt32(FIELD_DATA);
  CopyReport::Shared().Push(record);
  OrloApp::MessageReceived(message);
}
