/*
 * Translates between the session manager's OSC messages and the application's requests and
 * results. The constructor announces the program; from then on Handle turns what arrives into a
 * Request, the application carries it out, and Opened or Saved sends the outcome back. A
 * well-formed open or save is therefore not answered in Handle, and the caller owes the answer.
 * SetDirty reports unsaved changes between those exchanges.
 */
#include "app/TNsmClient.h"

#include <unistd.h>

#include <cstring>

#include "app/TPatternFile.h"
#include "platform/app/OscPort.h"
#include "platform/kernel/PrintableText.h"

namespace {

// The argument `index` of an OSC message as text, or null when it is not a string.
const char* StringArg(const BMessage* osc, int32 index) {
  const char* types = osc->FindString(OscPort::kTypes);
  // The type string has one letter per argument, so its length bounds the index before the letter
  // is read.
  if (types == nullptr || int32(std::strlen(types)) <= index || types[index] != 's') return nullptr;
  return osc->FindString(OscPort::ArgName(index).c_str());
}

// Compares only the beginning: "sssi" passes for "sss", so extra trailing arguments are accepted.
bool HasTypes(const BMessage* osc, const char* expected) {
  const char* types = osc->FindString(OscPort::kTypes);
  return types != nullptr && std::strncmp(types, expected, std::strlen(expected)) == 0;
}

}  // namespace

TNsmClient::TNsmClient(const char* url, const BMessenger& application, const char* executable) {
  fPort = new OscPort(url, application, kOsc);
  // The failed port is kept, since InitCheck still takes the error text from it.
  if (fPort->InitCheck() != B_OK) return;
  BMessage announce = OscPort::NewMessage("/nsm/server/announce");
  OscPort::AddString(&announce, "Orlo");
  OscPort::AddString(&announce, ":dirty:");
  OscPort::AddString(&announce, executable != nullptr ? executable : "orlo");
  OscPort::AddInt32(&announce, kApiMajor);
  OscPort::AddInt32(&announce, kApiMinor);
  OscPort::AddInt32(&announce, int32(getpid()));
  fPort->PostMessage(&announce);
  // Asked for after the announce is posted: if nothing comes within five seconds the application
  // gets kSilent and can open its window without a session.
  fPort->ReportSilence(kAnswerTime, kSilent);
}

TNsmClient::~TNsmClient() {
  if (fPort != nullptr) fPort->Quit();
}

bool TNsmClient::InitCheck(std::string* error) const {
  if (fPort->InitCheck() == B_OK) return true;
  if (error != nullptr) *error = fPort->Error();
  return false;
}

TNsmClient::Request TNsmClient::Handle(const BMessage* osc) {
  Request request;
  const char* path = osc->FindString(OscPort::kPath);
  if (path == nullptr) return request;
  if (std::strcmp(path, "/nsm/client/open") == 0) {
    const char* prefix = StringArg(osc, 0);
    const char* id = StringArg(osc, 2);
    if (!HasTypes(osc, "sss") || prefix == nullptr || id == nullptr || prefix[0] == '\0' ||
        id[0] == '\0') {
      // Answered here because the request stays kNone, on which the application does nothing and
      // so would send no answer.
      Answer("/nsm/client/open", "open needs a path, a display name and a client id");
      return request;
    }
    // The client id names the JACK client for the whole run.
    if (fClientId.empty()) fClientId = id;
    request.kind = Request::kOpen;
    // A prefix of "/s/bass" becomes "/s/bass.orlo".
    request.path = std::string(prefix) + TPatternFile::kExtension;
    request.clientId = fClientId;
  } else if (std::strcmp(path, "/nsm/client/save") == 0) {
    request.kind = Request::kSave;
  } else if (std::strcmp(path, "/error") == 0) {
    const char* about = StringArg(osc, 0);
    // Only an error about the announce is a refusal; an error about anything else leaves the
    // request at kNone.
    if (about != nullptr && std::strcmp(about, "/nsm/server/announce") == 0) {
      const char* message = StringArg(osc, 2);
      request.kind = Request::kRefused;
      request.error = std::string("the session manager refused orlo: ") +
                      (message != nullptr ? PrintableText::Of(message) : "no reason given");
    }
  }
  // The announce's reply and anything else need no answer.
  return request;
}

// An empty error sends "/reply" with the request's path and "OK". Otherwise "/error" carries the
// path, a code and the text: Saved("disk full") sends "/nsm/client/save", -1, "disk full".
void TNsmClient::Answer(const char* request, const std::string& error) {
  BMessage out = OscPort::NewMessage(error.empty() ? "/reply" : "/error");
  OscPort::AddString(&out, request);
  if (error.empty()) {
    OscPort::AddString(&out, "OK");
  } else {
    OscPort::AddInt32(&out, std::strcmp(request, "/nsm/client/open") == 0 ? kErrorBadProject
                                                                          : kErrorGeneral);
    OscPort::AddString(&out, error.c_str());
  }
  fPort->PostMessage(&out);
}

void TNsmClient::Opened(const std::string& error) {
  Answer("/nsm/client/open", error);
  // What the server knows of unsaved changes starts afresh with each open.
  fDirtyKnown = false;
}

void TNsmClient::Saved(const std::string& error) {
  Answer("/nsm/client/save", error);
  // Makes the next SetDirty go out even if it repeats the last state; the application calls it
  // right after this.
  fDirtyKnown = false;
}

void TNsmClient::SetDirty(bool dirty) {
  // Repeats are dropped, but fDirtyKnown lets the first report through even when it equals
  // fDirty's initial false.
  if (fDirtyKnown && dirty == fDirty) return;
  fDirtyKnown = true;
  fDirty = dirty;
  BMessage out = OscPort::NewMessage(dirty ? "/nsm/client/is_dirty" : "/nsm/client/is_clean");
  fPort->PostMessage(&out);
}
