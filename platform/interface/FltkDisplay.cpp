#include "platform/interface/FltkDisplay.h"

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_ask.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/XKBlib.h>

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/interface/BackingImage.h"
#include "platform/interface/FltkDialog.h"
#include "platform/interface/FltkPopUp.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/Window.h"
#include "platform/kernel/AppIdentity.h"
#include "platform/storage/AppFileInfo.h"
#include "platform/storage/AppInfo.h"
#include "platform/storage/Bitmap.h"
#include "platform/storage/File.h"
#include "platform/storage/SystemColorMap.h"

namespace {

uint32 ButtonsFromX(unsigned int mask) {
  uint32 buttons = 0;
  if (mask & Button1Mask) buttons |= B_PRIMARY_MOUSE_BUTTON;
  if (mask & Button3Mask) buttons |= B_SECONDARY_MOUSE_BUTTON;
  if (mask & Button2Mask) buttons |= B_TERTIARY_MOUSE_BUTTON;
  return buttons;
}

uint32 ButtonsFromFltk(int state) {
  uint32 buttons = 0;
  if (state & FL_BUTTON1) buttons |= B_PRIMARY_MOUSE_BUTTON;
  if (state & FL_BUTTON3) buttons |= B_SECONDARY_MOUSE_BUTTON;
  if (state & FL_BUTTON2) buttons |= B_TERTIARY_MOUSE_BUTTON;
  return buttons;
}

// The text a key press types, as the views receive it.
std::string KeyText(bool down) {
  int key = Fl::event_key();
  if (key == FL_Enter || key == FL_KP_Enter) return "\n";
  if (key == FL_Escape) return "\x1b";
  if (key == FL_BackSpace) return "\b";
  if (key == FL_Tab) return "\t";
  if (down && Fl::event_length() > 0) return std::string(Fl::event_text(), size_t(Fl::event_length()));
  if (key >= 32 && key < 127) return std::string(1, char(key));
  return std::string();
}

}  // namespace

// The X window of one BWindow: shows its backing image and turns FLTK's events into the
// window's input events.
class FltkDisplay::NativeWindowImpl : public Fl_Window {
public:
  NativeWindowImpl(BWindow* owner, int x, int y, int width, int height)
      : Fl_Window(x, y, width, height), fOwner(owner) {
    copy_label(owner->Title());
  }

  void draw() override { Blit(fOwner->Bounds()); }

  void Blit(BRect changed) {
    int32 x, y, w, h;
    fOwner->Image()->ReadRGB(changed, &fRGB, &x, &y, &w, &h);
    if (w > 0 && h > 0) fl_draw_image(fRGB.data(), x, y, w, h, 3, 0);
  }

  int handle(int event) override {
    float scale = fOwner->Image()->Scale();
    switch (event) {
      case FL_PUSH:
      case FL_RELEASE:
      case FL_DRAG:
      case FL_MOVE: {
        BPoint where(std::floor(Fl::event_x() / scale), std::floor(Fl::event_y() / scale));
        uint32 buttons = ButtonsFromFltk(Fl::event_state());
        if (event == FL_PUSH) {
          // The pressed button is not yet in the state when FLTK reports the push.
          int b = Fl::event_button();
          buttons |= b == FL_LEFT_MOUSE ? B_PRIMARY_MOUSE_BUTTON
                     : b == FL_RIGHT_MOUSE ? B_SECONDARY_MOUSE_BUTTON
                                           : B_TERTIARY_MOUSE_BUTTON;
          take_focus();
        }
        uint32 what = event == FL_PUSH ? B_MOUSE_DOWN
                      : event == FL_RELEASE ? B_MOUSE_UP
                                            : B_MOUSE_MOVED;
        // A release with other buttons still held is only a change of buttons.
        if (event == FL_RELEASE && buttons != 0) what = B_MOUSE_MOVED;
        BMessage message(what);
        BWindow::PackPoint(&message, "where", where);
        message.AddInt32("buttons", int32(buttons));
        fOwner->DispatchEvent(&message);
        return 1;
      }
      case FL_MOUSEWHEEL: {
        if (Fl::event_dy() == 0) return 1;
        BPoint where(std::floor(Fl::event_x() / scale), std::floor(Fl::event_y() / scale));
        BMessage message(B_MOUSE_WHEEL_CHANGED);
        BWindow::PackPoint(&message, "where", where);
        message.AddInt32("buttons", int32(ButtonsFromFltk(Fl::event_state())));
        BWindow::PackPoint(&message, "wheel", BPoint(float(Fl::event_dx()), float(Fl::event_dy())));
        fOwner->DispatchEvent(&message);
        return 1;
      }
      case FL_KEYDOWN:
      case FL_KEYUP: {
        const int state = Fl::event_state();
        const int key = Fl::event_key();
        if ((state & FL_CTRL) && key > 0 && key < 128) {
          BMessage message(event == FL_KEYDOWN ? B_KEY_DOWN : B_KEY_UP);
          message.AddString("bytes", "");
          message.AddInt32("modifiers",
                           int32(uint32(B_COMMAND_KEY) | ((state & FL_SHIFT) ? uint32(B_SHIFT_KEY) : 0u)));
          message.AddInt32("key", key);
          fOwner->DispatchEvent(&message);
          return 1;
        }
        std::string text = KeyText(event == FL_KEYDOWN);
        if (text.empty()) return 0;
        BMessage message(event == FL_KEYDOWN ? B_KEY_DOWN : B_KEY_UP);
        message.AddString("bytes", text.c_str());
        fOwner->DispatchEvent(&message);
        return 1;
      }
      case FL_ENTER:
      case FL_LEAVE:
      case FL_FOCUS:
      case FL_UNFOCUS:
        return 1;
      default:
        return Fl_Window::handle(event);
    }
  }

private:
  BWindow* fOwner;
  std::vector<uint8> fRGB;
};

namespace {

// The running application's icons (the small and the large one) as RGBA pixels, for the
// window manager's _NET_WM_ICON; empty when the executable carries none.
struct AppIcons {
  std::vector<uint8> pixels[2];
  int sides[2] = {16, 32};
};

const AppIcons& RunningAppIcons() {
  static const AppIcons icons = [] {
    AppIcons made;
    app_info info;
    if (get_running_app_info(&info) != B_OK) return made;
    BFile file(&info.ref, B_READ_ONLY);
    if (file.InitCheck() != B_OK) return made;
    BAppFileInfo appFileInfo(&file);
    if (appFileInfo.InitCheck() != B_OK) return made;
    const icon_size sizes[2] = {B_MINI_ICON, B_LARGE_ICON};
    for (int i = 0; i < 2; i++) {
      const int side = made.sides[i];
      BBitmap bitmap(0, 0, side - 1, side - 1, B_CMAP8);
      if (appFileInfo.GetIcon(&bitmap, sizes[i]) != B_OK) continue;
      const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
      for (int p = 0; p < side * side; p++) {
        SystemColorMap::Color c = SystemColorMap::ColorAt(bits[p]);
        made.pixels[i].insert(made.pixels[i].end(), {c.red, c.green, c.blue, c.alpha});
      }
    }
    return made;
  }();
  return icons;
}

// The close box asks the window to quit, as any other quit request.
void CloseRequested(Fl_Widget*, void* data) {
  static_cast<BWindow*>(data)->PostMessage(B_QUIT_REQUESTED);
}

struct LoopState {
  BWindow* window;
  bool quit = false;
  bool dispatching = false;
};

LoopState* sLoop = nullptr;  // the running loop; only its own thread touches it

// Set by Xlib's handlers (on the window's thread) when the connection to the X server
// breaks; read by any thread.
std::atomic<bool> sDisplayLost{false};

// Xlib calls this when the connection breaks, and then the exit handler below instead of
// exit(): the program ends by its own quit sequence instead.
int DisplayBroke(Display*) {
  sDisplayLost.store(true);
  return 0;
}

void DisplayBrokeExit(Display*, void*) { sDisplayLost.store(true); }

void MessagesWaiting(int, void* data) {
  LoopState* state = static_cast<LoopState*>(data);
  if (state->dispatching || state->quit) return;
  state->dispatching = true;
  if (!state->window->DispatchPending()) state->quit = true;
  state->dispatching = false;
}

}  // namespace

FltkDisplay::FltkDisplay() = default;

float FltkDisplay::ScaleForResources(const char* resources) {
  if (resources == nullptr) return 1;
  static const char kKey[] = "Xft.dpi";
  const char* line = resources;
  while (*line) {
    const char* end = std::strchr(line, '\n');
    size_t length = end ? size_t(end - line) : std::strlen(line);
    std::string text(line, length);
    line += length + (end ? 1 : 0);
    size_t colon = text.find(':');
    if (colon == std::string::npos) continue;
    std::string key = text.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    if (key != kKey) continue;
    char* parsed = nullptr;
    const char* value = text.c_str() + colon + 1;
    double dpi = std::strtod(value, &parsed);
    if (parsed == value) return 1;
    return dpi >= kDenseDpi ? 2 : 1;
  }
  return 1;
}

void FltkDisplay::SetScaleFactor(float scale) { fScale.store(scale >= 2 ? 2.0f : 1.0f); }

FltkDisplay::~FltkDisplay() = default;

bool FltkDisplay::DisplayLost() const { return sDisplayLost.load(); }

FltkDisplay::NativeWindowImpl* FltkDisplay::Native(BWindow* window) const {
  if (window == nullptr || fOwner.load() != window || sDisplayLost.load()) return nullptr;
  return static_cast<NativeWindowImpl*>(window->DisplayData());
}

unsigned long FltkDisplay::NativeWindow(BWindow* window) const {
  return fOwner.load() == window ? fXid.load() : 0;
}

bool FltkDisplay::RunWindowLoop(BWindow* window) {
  BWindow* expected = nullptr;
  if (!fOwner.compare_exchange_strong(expected, window)) {
    std::fprintf(stderr, "only one window can be shown; \"%s\" runs without one\n",
                 window->Title());
    return false;
  }
  Fl::visual(FL_RGB);
  // Dark menus to match the panel.
  Fl::background(48, 48, 48);
  Fl::background2(36, 36, 36);
  Fl::foreground(228, 228, 228);
  Fl::set_color(FL_SELECTION_COLOR, 206, 132, 36);
  fl_open_display();
  XSetIOErrorHandler(DisplayBroke);
  XSetIOErrorExitHandler(fl_display, DisplayBrokeExit, nullptr);
  // A held key repeats as presses alone, without a release before each one, so a view
  // sees one key-up when the key is let go.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(fl_display, True, &detectable);

  LoopState state{window};
  sLoop = &state;
  int fd = window->WakeFd();
  Fl::add_fd(fd, FL_READ, MessagesWaiting, &state);
  // Messages posted before the thread started (the show request among them).
  MessagesWaiting(fd, &state);
  while (!state.quit && !sDisplayLost.load()) Fl::wait(1e20);
  Fl::remove_fd(fd);
  if (!state.quit) {
    // The display has gone: the window quits as if closed, and handles its messages
    // without FLTK until it has.
    window->PostMessage(B_QUIT_REQUESTED);
    pollfd wake{fd, POLLIN, 0};
    while (!state.quit) {
      MessagesWaiting(fd, &state);
      if (!state.quit) poll(&wake, 1, -1);
    }
  }
  sLoop = nullptr;

  if (sDisplayLost.load()) {
    // The native window cannot be taken down on a display that has gone.
    window->SetDisplayData(nullptr);
    fXid.store(0);
    fOwner.store(nullptr);
    return true;
  }
  if (NativeWindowImpl* native = Native(window)) {
    native->hide();
    delete native;
    window->SetDisplayData(nullptr);
  }
  fXid.store(0);
  Fl::flush();
  if (fl_display) XSync(fl_display, False);
  fOwner.store(nullptr);
  return true;
}

void FltkDisplay::ShowWindow(BWindow* window) {
  if (fOwner.load() != window || sDisplayLost.load()) return;
  NativeWindowImpl* native = Native(window);
  if (native == nullptr) {
    BackingImage* image = window->Image();
    BRect frame = window->Frame();
    float scale = image->Scale();
    native = new NativeWindowImpl(window, int(frame.left * scale), int(frame.top * scale),
                                  image->PixelWidth(), image->PixelHeight());
    native->end();
    native->xclass(AppIdentity::Current().name);
    if (window->Flags() & B_NOT_RESIZABLE)
      native->size_range(image->PixelWidth(), image->PixelHeight(), image->PixelWidth(),
                         image->PixelHeight());
    native->callback(CloseRequested, window);
    const AppIcons& icons = RunningAppIcons();
    std::vector<Fl_RGB_Image*> images;
    for (int i = 0; i < 2; i++)
      if (!icons.pixels[i].empty())
        images.push_back(new Fl_RGB_Image(icons.pixels[i].data(), icons.sides[i], icons.sides[i], 4));
    if (!images.empty()) {
      // The window keeps copies.
      native->icons(const_cast<const Fl_RGB_Image**>(images.data()), int(images.size()));
      for (Fl_RGB_Image* image : images) delete image;
    }
    window->SetDisplayData(native);
  }
  const bool first = !native->shown();
  native->show();
  if (first) {
    // FLTK moves a new window wholly onto the screen; the window goes where its frame
    // says, which may pass the screen's right or bottom edge (a copy's window cascaded
    // from one about as wide as the screen).
    const float scale = window->Image()->Scale();
    XMoveWindow(fl_display, fl_xid(native), int(window->Frame().left * scale),
                int(window->Frame().top * scale));
  }
  Fl::flush();
  fXid.store(fl_xid(native));
}

void FltkDisplay::HideWindow(BWindow* window) {
  if (NativeWindowImpl* native = Native(window)) native->hide();
}

void FltkDisplay::WindowClosed(BWindow* window) {
  if (NativeWindowImpl* native = Native(window)) {
    delete native;
    window->SetDisplayData(nullptr);
  }
}

void FltkDisplay::Present(BWindow* window, BRect changed) {
  NativeWindowImpl* native = Native(window);
  if (native == nullptr || !native->shown()) return;
  native->make_current();
  native->Blit(changed);
  XFlush(fl_display);
}

void FltkDisplay::GetPointer(BWindow* window, BPoint* where, uint32* buttons) {
  *where = BPoint();
  *buttons = 0;
  NativeWindowImpl* native = Native(window);
  if (native == nullptr || !native->shown() || !window->IsLooperThread()) return;
  Window root, child;
  int rootX, rootY, x, y;
  unsigned int mask;
  if (!XQueryPointer(fl_display, fl_xid(native), &root, &child, &rootX, &rootY, &x, &y, &mask))
    return;
  float scale = window->Image()->Scale();
  *where = BPoint(std::floor(x / scale), std::floor(y / scale));
  *buttons = ButtonsFromX(mask);
}

uint32 FltkDisplay::HeldModifiers(BWindow* window) {
  NativeWindowImpl* native = Native(window);
  if (native == nullptr || !native->shown() || !window->IsLooperThread()) return 0;
  Window root, child;
  int rootX, rootY, x, y;
  unsigned int mask;
  if (!XQueryPointer(fl_display, fl_xid(native), &root, &child, &rootX, &rootY, &x, &y, &mask))
    return 0;
  uint32 held = 0;
  if (mask & ShiftMask) held |= B_SHIFT_KEY;
  if (mask & ControlMask) held |= B_COMMAND_KEY;
  return held;
}

int32 FltkDisplay::OpenPopUp(BWindow* window, const BMenu* menu, BRect around) {
  NativeWindowImpl* native = Native(window);
  if (native == nullptr || !native->shown() || menu == nullptr) return -1;

  // Labels are copied: the menu may change while the pop-up is open.
  std::vector<FltkPopUp::Entry> entries;
  std::vector<PopUpLayout::Item> items;
  int32 marked = -1;
  for (int32 i = 0; i < menu->CountItems(); i++) {
    BMenuItem* item = menu->ItemAt(i);
    FltkPopUp::Entry entry;
    entry.separator = item->IsSeparator();
    if (!entry.separator) {
      entry.label = item->Label();
      entry.marked = item->IsMarked();
      entry.enabled = item->IsEnabled();
      entry.radio = menu->IsRadioMode();
      if (entry.marked && marked < 0) marked = i;
    }
    entries.push_back(entry);
    items.push_back(PopUpLayout::Item{entry.separator});
  }
  if (entries.empty()) return -1;

  const float scale = window->Image()->Scale();
  const BRect field(float(native->x()) + around.left * scale, float(native->y()) + around.top * scale,
                    float(native->x()) + (around.right + 1) * scale - 1,
                    float(native->y()) + (around.bottom + 1) * scale - 1);
  int wx, wy, ww, wh;
  Fl::screen_work_area(wx, wy, ww, wh, int(field.left + field.Width() / 2),
                       int(field.top + field.Height() / 2));
  const BRect work(float(wx), float(wy), float(wx + ww - 1), float(wy + wh - 1));
  // Comfortable rows first; closer rows, then smaller text, before the menu scrolls.
  static const std::vector<PopUpLayout::Metrics> kMetrics = {
      {12, 20, 9}, {12, 16, 7}, {11, 15, 7}};
  auto measure = [&entries](int32 index, float fontSize) {
    fl_font(FL_HELVETICA, int(std::lround(fontSize)));
    return float(fl_width(entries[size_t(index)].label.c_str()));
  };
  native->make_current();
  PopUpLayout layout(items, kMetrics, measure, work, field, marked, scale);

  // While the menu is open FLTK keeps serving the message queue, so the panel stays live;
  // a pop-up opened from inside a message must not hand out the messages behind it.
  bool nested = sLoop && sLoop->dispatching;
  if (nested) Fl::remove_fd(window->WakeFd());
  // Opened by a press, the menu has that press's release still to come (already queued,
  // after a quick click): it must not choose the item the menu opened over.
  const bool buttonHeld = Fl::event() == FL_PUSH || Fl::event() == FL_DRAG;
  Fl_Group::current(nullptr);
  FltkPopUp popUp(std::move(entries), layout, scale, buttonHeld);
  popUp.SetShownHook([this](const std::vector<BRect>& items) {
    std::lock_guard<std::mutex> lock(fPopUpLock);
    fPopUpItems = items;
  });
  int32 chosen = popUp.Run();
  {
    std::lock_guard<std::mutex> lock(fPopUpLock);
    fPopUpItems.clear();
  }
  if (nested && sLoop) Fl::add_fd(window->WakeFd(), FL_READ, MessagesWaiting, sLoop);
  return chosen;
}

std::vector<BRect> FltkDisplay::OpenPopUpItems() const {
  std::lock_guard<std::mutex> lock(fPopUpLock);
  return fPopUpItems;
}

BRect FltkDisplay::ScreenFrame() const { return fScreenFrame; }

void FltkDisplay::SetScreenFrame(BRect frame) { fScreenFrame = frame; }

// While a dialog is open FLTK keeps serving the message queue's descriptor; the dialog is
// opened from inside a message, so the messages behind it wait until it closes.
class FltkDisplay::DialogScope {
public:
  explicit DialogScope(BWindow* window) : fWindow(window), fNested(sLoop && sLoop->dispatching) {
    if (fNested) Fl::remove_fd(window->WakeFd());
  }
  ~DialogScope() {
    if (fNested && sLoop) Fl::add_fd(fWindow->WakeFd(), FL_READ, MessagesWaiting, sLoop);
  }

private:
  BWindow* fWindow;
  bool fNested;
};

bool FltkDisplay::ChooseFile(BWindow* window, file_panel_mode mode, const char* title,
                             const char* filter, const char* start, std::string* path) {
  if (Native(window) == nullptr) return false;
  DialogScope scope(window);
  Fl_Native_File_Chooser chooser;
  chooser.title(title);
  if (mode == B_SAVE_PANEL) {
    chooser.type(Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
    chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM | Fl_Native_File_Chooser::NEW_FOLDER);
  } else {
    chooser.type(Fl_Native_File_Chooser::BROWSE_FILE);
  }
  std::string filterText;
  if (filter != nullptr) {
    filterText = std::string(filter) + "\t" + filter;
    chooser.filter(filterText.c_str());
  }
  // The chooser begins in the folder of `start`, else in the working directory: GTK's,
  // given no folder, begins in "Recently Used", where a name typed is refused.
  const std::string where = start != nullptr ? start : "";
  const size_t slash = where.rfind('/');
  std::string folder = slash == std::string::npos ? "" : slash == 0 ? "/" : where.substr(0, slash);
  const std::string file = slash == std::string::npos ? where : where.substr(slash + 1);
  if (folder.empty() || folder[0] != '/') {
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) != nullptr)
      folder = folder.empty() ? std::string(here) : std::string(here) + "/" + folder;
  }
  if (!folder.empty() && folder[0] == '/') chooser.directory(folder.c_str());
  if (mode == B_SAVE_PANEL && !file.empty()) chooser.preset_file(file.c_str());
  if (chooser.show() != 0) return false;
  const char* chosen = chooser.filename();
  if (chosen == nullptr || chosen[0] == '\0') return false;
  *path = chosen;
  return true;
}

// FLTK's questions in a dialog of our own that is drawn at the panel's scale; the buttons
// keep FLTK's order and keys (see FltkDialog).
int FltkDisplay::RunDialog(BWindow* window, char icon, const char* text, const char* first,
                           const char* second, const char* third) {
  NativeWindowImpl* native = Native(window);
  Fl_Group::current(nullptr);
  FltkDialog dialog(window->Image()->Scale(), AppIdentity::Current().name, icon, text, first,
                    second, third);
  return dialog.Run(native->x(), native->y(), native->w(), native->h());
}

void FltkDisplay::Alert(BWindow* window, const char* text) {
  if (Native(window) == nullptr) return;
  DialogScope scope(window);
  RunDialog(window, '!', text, nullptr, fl_close, nullptr);
}

int32 FltkDisplay::Ask(BWindow* window, const char* question, const char* const* answers,
                       int32 count) {
  if (Native(window) == nullptr || count < 1) return -1;
  DialogScope scope(window);
  // FLTK's first button is the rightmost, chosen by Escape and by closing the dialog; its
  // second, beside it, is the one Return chooses; its third is on the left. The first answer
  // goes on the first, the last answer on the second, and the middle one of three on the third.
  const int chosen = RunDialog(window, '?', question, answers[0], count > 1 ? answers[count - 1] : nullptr,
                               count > 2 ? answers[1] : nullptr);
  if (chosen == 1 && count > 1) return count - 1;
  if (chosen == 2 && count > 2) return 1;
  return 0;
}
