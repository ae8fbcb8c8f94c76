#include "controls/TButton.h"

#include "platform/interface/InterfaceDefs.h"

TButton::TButton(BRect frame, const char* name, const char* label, BMessage* message,
                 BMessage* upMessage)
    : BButton(frame, name, label, message, B_FOLLOW_LEFT | B_FOLLOW_TOP,
              B_WILL_DRAW | B_NAVIGABLE),
      fPressMessage(message),
      fReleaseMessage(upMessage) {}

TButton::TButton(BRect frame, const char* name, const char* label, BMessage* message)
    : TButton(frame, name, label, message, nullptr) {}

TButton::~TButton() { delete fReleaseMessage; }

void TButton::MouseDown(BPoint) {
  MakeFocus(true);
  if (fPressMessage != nullptr) {
    BMessage press(*fPressMessage);
    Invoke(&press);
  }
  SetValue(1);
}

void TButton::MouseUp(BPoint) {
  SetValue(0);
  if (fReleaseMessage != nullptr) {
    BMessage release(*fReleaseMessage);
    Invoke(&release);
  }
}
