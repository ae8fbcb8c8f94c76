#include "app/TPatternDocument.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "codes/MessageCodes.h"
#include "app/TPatternFile.h"
#include "instrument/TInstrument.h"
#include "platform/app/Application.h"
#include "platform/interface/DisplayBackend.h"
#include "platform/interface/Window.h"

namespace {

const char* const kFilter = "*.orlo";

// Counts a dangling link, and a path that fails for a reason other than ENOENT, as existing, so
// that MSG_OPEN_PATTERN tries to load it and replies with the error instead of taking it for a new
// file.
bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// A name typed without an ending gets the pattern files' one.
std::string WithExtension(std::string path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A dot anywhere in the last part counts as an ending: "/a.b/song" becomes "/a.b/song.orlo",
  // while "song.txt" stays as it is.
  if (name.find('.') == std::string::npos) path += TPatternFile::kExtension;
  return path;
}

}  // namespace

TPatternDocument::TPatternDocument(BWindow* window, const BMessenger& instrument, Shower show)
    : fWindow(window), fInstrument(instrument), fShow(std::move(show)) {}

TPattern TPatternDocument::Current() const { return TPattern(fState.pattern); }

bool TPatternDocument::MessageReceived(BMessage* message) {
  switch (message->what) {
    case MSG_SAVE:
      Save(false);
      return true;
    case MSG_SAVE_AS:
      if (!fSession) Save(true);
      return true;
    case MSG_OPEN:
      if (!fSession) Open();
      return true;
    case MSG_OPEN_PATTERN: {
      const char* path = message->FindString(FIELD_PATH);
      std::string error;
      if (path == nullptr || path[0] == '\0') {
        error = "no file named";
      } else if (message->FindInt32(FIELD_SESSION) == 1) {
        // A new session's file does not exist until the first save.
        fSession = true;
        if (Exists(path)) {
          Load(path, &error);
        } else {
          fPath = path;
          // The panel as it stands becomes the baseline, so a new session starts without unsaved
          // changes.
          fSaved = Current();
          Update();
        }
      } else if (!Load(path, &error)) {
        Report(error);
      }
      // Sent on success too, with an empty error; it follows the load so that the fDirty it
      // carries is up to date.
      Reply(MSG_OPEN_PATTERN, error);
      return true;
    }
    case MSG_SAVE_PATTERN: {
      std::string error;
      if (fPath.empty()) error = "no file to save to";
      else SaveTo(fPath, &error);
      Reply(MSG_SAVE_PATTERN, error);
      return true;
    }
    default:
      return false;
  }
}

bool TPatternDocument::Noticed(const BMessage* message) {
  if (message->what != MSG_CHANGED && message->what != MSG_INSTRUMENT_STATE) return false;
  // After an open, what the instrument tells until its state with the opened pattern comes
  // was before it: the pattern replaces all of that.
  if (fOpening > 0) {
    if (message->what != MSG_INSTRUMENT_STATE || message->FindInt64(FIELD_APPLIED) < fOpening)
      return true;
    fOpening = 0;
  }
  if (fState.ApplyNotice(*message)) Update();
  return true;
}

void TPatternDocument::Update() {
  const bool dirty = !(Current() == fSaved);
  if (fShow) fShow(TPatternFile::ShownName(fPath), dirty);
  if (dirty == fDirty) return;
  fDirty = dirty;
  BMessage note(MSG_PATTERN_DIRTY);
  note.AddInt32(FIELD_DATA, dirty ? 1 : 0);
  if (be_app != nullptr) be_app->PostMessage(&note);
}

void TPatternDocument::Reply(uint32 request, const std::string& error) {
  BMessage reply(MSG_PATTERN_DONE);
  reply.AddInt32(FIELD_REQUEST, int32(request));
  reply.AddString(FIELD_ERROR, error.c_str());
  reply.AddInt32(FIELD_DATA, fDirty ? 1 : 0);
  if (be_app != nullptr) be_app->PostMessage(&reply);
}

bool TPatternDocument::Load(const std::string& path, std::string* error) {
  TPattern pattern = Current();
  if (!TPatternFile::Read(path, &pattern, error)) return false;
  BMessage open = TInstrument::PatternCommand(pattern);
  // Signed as the window's, which listens for the document.
  fOpening = ++fCommands;
  TInstrument::Sign(&open, fWindow, fOpening);
  fInstrument.SendMessage(&open);
  // The instrument holds it from now on; its whole state with it follows.
  fState.pattern = pattern;
  fPath = path;
  fSaved = pattern;
  Update();
  return true;
}

bool TPatternDocument::SaveTo(const std::string& path, std::string* error) {
  // One snapshot serves both the write and the new baseline, so fSaved matches what the file was
  // given.
  const TPattern pattern = Current();
  if (!TPatternFile::Write(path, pattern, error)) return false;
  fPath = path;
  fSaved = pattern;
  Update();
  return true;
}

bool TPatternDocument::Save(bool askName) {
  std::string path = fPath;
  if (!fSession && (askName || path.empty())) {
    std::string start = fPath;
    for (;;) {
      std::string chosen;
      if (!fWindow->Display()->ChooseFile(fWindow, B_SAVE_PANEL, "Save Pattern", kFilter,
                                          start.empty() ? nullptr : start.c_str(), &chosen))
        return false;
      path = WithExtension(chosen);
      // The chooser asked before replacing the name as typed; the name with its ending
      // added is asked about here, and Cancel goes back to the chooser as there.
      if (path == chosen || !Exists(path)) break;
      const size_t slash = path.rfind('/');
      const std::string folder = slash == std::string::npos ? "this folder"
                                 : slash == 0                 ? "/"
                                                              : path.substr(0, slash);
      const std::string question = "A file named " + TPatternFile::ShownName(path) +
                                   " already exists in " + folder + ". Replace it?";
      static const char* const kAnswers[] = {"Cancel", "Replace"};
      if (fWindow->Display()->Ask(fWindow, question.c_str(), kAnswers, 2) == 1) break;
      start = path;
    }
  }
  if (path.empty()) return false;
  std::string error;
  if (SaveTo(path, &error)) return true;
  Report(error);
  return false;
}

void TPatternDocument::Open() {
  if (fDirty) {
    // Save, the answer Return gives, saves first (asking for a name when there is none yet)
    // and opens only once the changes are kept; with no one to ask (no screen) the open
    // goes ahead.
    static const char* const kAnswers[] = {"Cancel", "Don't Save", "Save"};
    const std::string question = "Save the changes to " + ShownPattern() +
                                 " before opening another pattern?";
    switch (fWindow->Display()->Ask(fWindow, question.c_str(), kAnswers, 3)) {
      case 0:
        return;
      case 2:
        if (!Save(false)) return;
        break;
      default:
        break;
    }
  }
  std::string chosen;
  if (!fWindow->Display()->ChooseFile(fWindow, B_OPEN_PANEL, "Open Pattern", kFilter,
                                      fPath.empty() ? nullptr : fPath.c_str(), &chosen))
    return;
  std::string error;
  if (!Load(chosen, &error)) Report(error);
}

bool TPatternDocument::MayClose() {
  if (!fDirty || fSession || fGivenUp) return true;
  // Save is the answer Return gives, Cancel the one Escape gives.
  static const char* const kAnswers[] = {"Cancel", "Don't Save", "Save"};
  const std::string question = "Save the changes to " + ShownPattern() + " before closing?";
  switch (fWindow->Display()->Ask(fWindow, question.c_str(), kAnswers, 3)) {
    case -1:  // no one to ask (no screen): the window closes as it always did
    case 1:
      return true;
    case 2:
      return Save(false);
    default:
      return false;
  }
}

std::string TPatternDocument::ShownPattern() const {
  return fPath.empty() ? "the pattern" : TPatternFile::ShownName(fPath);
}

void TPatternDocument::Report(const std::string& line) {
  // Under a session nothing opens on the screen; the session manager keeps the output.
  if (fSession) {
    std::fprintf(stderr, "orlo: %s\n", line.c_str());
    return;
  }
  fWindow->Display()->Alert(fWindow, line.c_str());
}
