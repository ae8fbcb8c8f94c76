/*
 * Builds a modal question or notice window and waits for its answer. The constructor measures the
 * message and the button labels first, derives the window's size from them, and only then creates
 * the child widgets at their final places. Run positions and shows the window, then turns FLTK's
 * event loop until a callback hides it. The callbacks store the answer in fChosen before hiding,
 * and Run returns that value.
 */
#include "platform/interface/FltkDialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// FLTK's own sizes for its dialogs, at the normal scale.
constexpr int kFontSize = 14;        // FL_NORMAL_SIZE
constexpr int kIconFontSize = 34;
constexpr int kIcon = 50;
constexpr int kMargin = 10;
constexpr int kLeastMessageWidth = 340;
constexpr int kWidestMessage = 560;  // longer messages wrap
constexpr int kLeastButtonHeight = 25;

// Rounds to the nearest pixel, halves away from zero: 25 at scale 1.5 is 37.5, so 38.
int Scaled(float scale, int value) { return int(std::lround(float(value) * scale)); }

}  // namespace

FltkDialog::FltkDialog(float scale, const char* title, char icon, const char* message,
                       const char* first, const char* second, const char* third)
    : Fl_Window(100, 100) {
  const float s = scale > 0 ? scale : 1;
  const int margin = Scaled(s, kMargin), iconSide = Scaled(s, kIcon);
  const int fontSize = Scaled(s, kFontSize);
  copy_label(title);

  // fl_measure uses the current font, so this must come before the measuring below.
  fl_font(FL_HELVETICA, fontSize);
  // The width goes in as the wrapping limit and comes back as the width used. At scale 1 a message
  // 200 wide becomes 210 with the margin, then is raised to 340.
  int messageWidth = Scaled(s, kWidestMessage), messageHeight = 0;
  fl_measure(message, messageWidth, messageHeight, 0);
  messageWidth = std::max(messageWidth + margin, Scaled(s, kLeastMessageWidth));
  messageHeight = std::max(messageHeight + margin, Scaled(s, 30));

  // The buttons from the right: the first, the second (Return's), the third.
  const char* labels[3] = {first, second, third};
  // A width left at 0 marks a missing button, which the sum below skips.
  int widths[3] = {0, 0, 0}, buttonHeight = Scaled(s, kLeastButtonHeight);
  for (int i = 0; i < 3; i++) {
    if (labels[i] == nullptr) continue;
    int w = 0, h = 0;
    fl_measure(labels[i], w, h, 0);
    // Return's button gets extra room for the arrow FLTK draws on it: at scale 1 a label 40 wide
    // gives 90 there, 70 on the others.
    widths[i] = w + Scaled(s, 30) + (i == 1 ? Scaled(s, 20) : 0);
    buttonHeight = std::max(buttonHeight, h + margin);
  }
  int buttonsWidth = 0;
  for (int w : widths)
    if (w > 0) buttonsWidth += w + margin;

  const int contentHeight = std::max(iconSide, messageHeight);
  const int width = std::max(margin + iconSide + margin + messageWidth + margin, buttonsWidth + margin);
  const int height = margin + contentHeight + margin + buttonHeight + margin;
  size(width, height);

  auto* iconBox = new Fl_Box(margin, margin, iconSide, iconSide);
  iconBox->box(FL_THIN_UP_BOX);
  iconBox->labelfont(FL_TIMES_BOLD);
  iconBox->labelsize(Scaled(s, kIconFontSize));
  iconBox->color(FL_WHITE);
  iconBox->labelcolor(FL_BLUE);
  // The string is a temporary, so the label must be copied.
  iconBox->copy_label(std::string(1, icon).c_str());

  auto* text = new Fl_Box(margin + iconSide + margin, margin, messageWidth, contentHeight);
  text->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  text->labelfont(FL_HELVETICA);
  text->labelsize(fontSize);
  text->copy_label(message);

  // Placed from the right, but added to the window from the left, as FLTK adds its own:
  // Tab and the arrow keys follow the order of the window's children, so Tab moves the
  // focus rightwards and Shift+Tab leftwards (from Return's button to the third answer).
  int lefts[3] = {0, 0, 0};
  // With width 420 and button widths 70 and 90 at scale 1, the first button starts at 340 and the
  // second at 240.
  int right = width - margin;
  for (int i = 0; i < 3; i++) {
    if (labels[i] == nullptr) continue;
    lefts[i] = right - widths[i];
    right -= widths[i] + margin;
  }
  Fl_Button* buttons[3] = {nullptr, nullptr, nullptr};
  for (int i = 2; i >= 0; i--) {
    if (labels[i] == nullptr) continue;
    const int top = height - margin - buttonHeight;
    Fl_Button* button = i == 1 ? new Fl_Return_Button(lefts[i], top, widths[i], buttonHeight)
                               : new Fl_Button(lefts[i], top, widths[i], buttonHeight);
    button->copy_label(labels[i]);
    button->labelsize(fontSize);
    button->align(FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    // The answer's index travels inside the user data pointer itself; Chosen casts it back.
    button->callback(Chosen, reinterpret_cast<void*>(intptr_t(i)));
    buttons[i] = button;
  }
  Fl_Widget* focus = buttons[1] != nullptr   ? buttons[1]
                     : buttons[0] != nullptr ? buttons[0]
                                             : buttons[2];
  end();
  callback(Closed);
  set_modal();
  if (focus != nullptr) focus->take_focus();
}

// The child widgets are deleted by the Fl_Group base.
FltkDialog::~FltkDialog() = default;

void FltkDialog::Chosen(Fl_Widget* button, void* index) {
  auto* dialog = static_cast<FltkDialog*>(button->window());
  dialog->fChosen = int(reinterpret_cast<intptr_t>(index));
  dialog->hide();
}

// The close box and Escape: as the first button.
void FltkDialog::Closed(Fl_Widget* window, void*) {
  auto* dialog = static_cast<FltkDialog*>(window);
  dialog->fChosen = 0;
  dialog->hide();
}

int FltkDialog::Run(int overX, int overY, int overWidth, int overHeight) {
  int left = overX + (overWidth - w()) / 2, top = overY + (overHeight - h()) / 2;
  int sx, sy, sw, sh;
  Fl::screen_work_area(sx, sy, sw, sh, overX + overWidth / 2, overY + overHeight / 2);
  // The left edge is clamped last, so a dialog wider than the work area overflows on the right.
  left = std::max(sx, std::min(left, sx + sw - w()));
  top = std::max(sy, std::min(top, sy + sh - h()));
  position(left, top);
  show();
  while (shown()) Fl::wait();
  return fChosen;
}
