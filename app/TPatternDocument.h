#pragma once
#include <string>

#include "app/TPattern.h"

class BMessage;
class BWindow;
class OrloView;

// The main window's pattern file: which file the panel belongs to, whether the panel holds
// changes not saved there, and the commands that open and save it. Lives on the window's
// thread and reads the panel's controls there.
//
// Changes are found by comparing the panel with the pattern last opened or saved after
// every message that may change it (a knob turned, a lamp clicked, a menu chosen), so a
// knob turned away and back is no change. Each change of that state shows in the panel's
// file label and goes to the application as "drty".
//
// Under a session manager the session names the file: nothing asks for a name, no dialog
// opens, and Ctrl+S saves to the session's file.
class TPatternDocument {
public:
  TPatternDocument(BWindow* window, OrloView* panel);

  // Handles the file commands (MSG_SAVE, MSG_SAVE_AS, MSG_OPEN, MSG_OPEN_PATTERN,
  // MSG_SAVE_PATTERN); false for any other message.
  bool MessageReceived(BMessage* message);
  // Called after the window handled `message`: notes a Midi Connection and looks for a
  // change of the panel.
  void Noticed(const BMessage* message);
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
  // Opens `path`; false with `error` set when it cannot (the panel is then unchanged).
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
  OrloView* fPanel;
  std::string fPath;
  std::string fConnection = "none";
  TPattern fSaved;
  bool fDirty = false;
  bool fSession = false;
  bool fGivenUp = false;
};
