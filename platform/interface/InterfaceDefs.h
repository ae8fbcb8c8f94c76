#pragma once
// Constants and small types shared by views, windows, controls and menus.

#include "platform/app/Message.h"
#include "platform/kernel/OS.h"

// A colour: red, green, blue and alpha. Drawing copies colours as they are; alpha is not
// used for blending, so a colour with alpha 0 draws as fully opaque.
struct rgb_color {
  uint8 red;
  uint8 green;
  uint8 blue;
  uint8 alpha;

  bool operator==(const rgb_color& other) const {
    return red == other.red && green == other.green && blue == other.blue &&
           alpha == other.alpha;
  }
  bool operator!=(const rgb_color& other) const { return !(*this == other); }
};

constexpr rgb_color make_color(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255) {
  return rgb_color{red, green, blue, alpha};
}

// A view colour that leaves the view unpainted before Draw.
constexpr rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x77, 0x00};

// What a fill or stroke paints with: the view's high colour or its low colour.
enum pattern_kind { B_SOLID_HIGH, B_SOLID_LOW };
typedef pattern_kind pattern;

// Resizing modes: how a view follows its parent's edges. The window never changes size,
// so the modes are kept and reported but do not move anything.
// Each edge of the view (left, top, right, bottom: one hex digit each) names the parent
// edge it keeps its distance to: 1 left, 2 top, 3 right, 4 bottom, 0 none.
enum : uint32 {
  B_FOLLOW_NONE = 0,
  B_FOLLOW_LEFT = 0x1010,
  B_FOLLOW_RIGHT = 0x3030,
  B_FOLLOW_LEFT_RIGHT = 0x1030,
  B_FOLLOW_TOP = 0x0202,
  B_FOLLOW_BOTTOM = 0x0404,
  B_FOLLOW_TOP_BOTTOM = 0x0204,
  B_FOLLOW_ALL_SIDES = 0x1234,
};
static_assert((B_FOLLOW_LEFT | B_FOLLOW_TOP) == 0x1212);

// View flags.
enum : uint32 {
  B_WILL_DRAW = 0x20000000,
  B_PULSE_NEEDED = 0x10000000,
  B_NAVIGABLE_JUMP = 0x08000000,
  B_FRAME_EVENTS = 0x04000000,
  B_NAVIGABLE = 0x02000000,
};

// Border styles of boxes.
enum border_style : uint32 { B_PLAIN_BORDER = 0, B_FANCY_BORDER = 1, B_NO_BORDER = 2 };

// Font attribute mask.
enum : uint32 { B_FONT_FAMILY_AND_STYLE = 0x1, B_FONT_SIZE = 0x2, B_FONT_ALL = 0xff };

// Menu layouts.
enum menu_layout : uint32 { B_ITEMS_IN_ROW = 0, B_ITEMS_IN_COLUMN = 1 };

// Window types and flags.
enum window_type : uint32 { B_UNTYPED_WINDOW = 0, B_TITLED_WINDOW = 1 };
enum : uint32 {
  B_NOT_MOVABLE = 0x01,
  B_NOT_RESIZABLE = 0x02,
  B_NOT_CLOSABLE = 0x20,
  B_NOT_ZOOMABLE = 0x40,
  B_NOT_MINIMIZABLE = 0x4000,
};
enum : uint32 { B_CURRENT_WORKSPACE = 0, B_ALL_WORKSPACES = 0xffffffff };

// Mouse buttons, as a mask.
enum : uint32 {
  B_PRIMARY_MOUSE_BUTTON = 1,
  B_SECONDARY_MOUSE_BUTTON = 2,
  B_TERTIARY_MOUSE_BUTTON = 4,
};

// How the pointer moved relative to a view (MouseMoved).
enum : uint32 { B_ENTERED_VIEW = 0, B_INSIDE_VIEW = 1, B_EXITED_VIEW = 2, B_OUTSIDE_VIEW = 3 };

// Input events as the window receives them. "where" holds the window point (see
// BWindow::PackPoint), "buttons" the int32 button mask, "bytes" the typed text, "wheel"
// the wheel's turn as a packed point (x sideways, y: negative away from the user, one
// unit a notch).
constexpr uint32 B_MOUSE_DOWN = FourCC("_MDN");
constexpr uint32 B_MOUSE_UP = FourCC("_MUP");
constexpr uint32 B_MOUSE_MOVED = FourCC("_MMV");
constexpr uint32 B_MOUSE_WHEEL_CHANGED = FourCC("_MWH");
constexpr uint32 B_KEY_DOWN = FourCC("_KYD");
// Key events carry the typed text in "bytes" and, when modifier keys are held, the held
// ones in int32 "modifiers" and the key's own character (lower case) in int32 "key".
// The command key is the Ctrl key.
enum : uint32 {
  B_SHIFT_KEY = 0x1,
  B_COMMAND_KEY = 0x2,
};
constexpr uint32 B_KEY_UP = FourCC("_KYU");

constexpr char B_SPACE = ' ';
constexpr char B_ENTER = '\n';

// What a file chooser asks for: a file to open, or a name to save under.
enum file_panel_mode { B_OPEN_PANEL, B_SAVE_PANEL };
