#pragma once
#include <functional>
#include <string>

#include "app/TPattern.h"
#include "instrument/TInstrumentState.h"
#include "platform/app/Messenger.h"

class BMessage;
class BWindow;

// The main window's pattern file: which file the instrument's pattern belongs to, whether
// the instrument holds changes not saved there, and the commands that open and save it.
// Lives on the window's thread.
//
// It keeps a copy of the instrument's state from the instrument's notices (the window
// listens to the instrument for it) and compares its pattern with the pattern last opened
// or saved after each, so a knob turned away and back is no change. Opening sends the
// instrument the whole pattern as one command. Each change of that state is shown (the
// panel's file label) and goes to the application as "drty".
//
// Under a session manager the session names the file: nothing asks for a name, no dialog
// opens, and Ctrl+S saves to the session's file.
class TPatternDocument {
public:
  // The file's name to show ("" none yet) and whether there are unsaved changes.
  using Shower = std::function<void(const std::string& file, bool changed)>;

  // `instrument` gets the patterns opened; `show` is called whenever what it shows may
  // have changed.
  TPatternDocument(BWindow* window, const BMessenger& instrument, Shower show);

  // Handles the file commands (MSG_SAVE, MSG_SAVE_AS, MSG_OPEN, MSG_OPEN_PATTERN,
  // MSG_SAVE_PATTERN); false for any other message.
  bool MessageReceived(BMessage* message);
  // A notice of the instrument: keeps the copy of its state and looks for a change. False
  // for a message that is no notice.
  bool Noticed(const BMessage* message);
  // Asked when the window is to close: true when it may. With unsaved changes, outside a
  // session and where there is a screen to ask on, asks once whether to save them (Save,
  // Don't Save or Cancel; Return saves, Escape cancels).
  bool MayClose();
  // Closing without asking (a quit signal): changes not saved are given up.
  void GiveUpChanges() { fGivenUp = true; }

  bool Dirty() const { return fDirty; }
  bool InSession() const { return fSession; }
  const std::string& Path() const { return fPath; }

private:
  TPattern Current() const;
  // Opens `path`; false with `error` set when it cannot (the instrument is then unchanged).
  bool Load(const std::string& path, std::string* error);
  bool SaveTo(const std::string& path, std::string* error);
  // Saves to the file, asking for one first when there is none (or `askName`); false when
  // the user dismissed the chooser or the save failed (reported).
  bool Save(bool askName);
  // Asks for a pattern and opens it; with unsaved changes asks first whether to save them.
  void Open();
  // The file's name as questions name it ("the pattern" before the first save).
  std::string ShownPattern() const;
  void Report(const std::string& line);
  void Update();
  void Reply(uint32 request, const std::string& error);

  BWindow* fWindow;
  BMessenger fInstrument;
  Shower fShow;
  // The instrument's state as its notices tell it.
  TInstrumentState fState;
  // The document's commands (its opens), numbered; the one whose state it waits for (0: none).
  int64 fCommands = 0;
  int64 fOpening = 0;
  std::string fPath;
  TPattern fSaved;
  bool fDirty = false;
  bool fSession = false;
  bool fGivenUp = false;
};
