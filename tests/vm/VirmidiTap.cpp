#include "tests/vm/VirmidiTap.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <string>

VirmidiTap::~VirmidiTap() { Close(); }

bool VirmidiTap::Open(int device) {
  Close();
  std::string name = "hw:VirMIDI," + std::to_string(device);
  if (snd_rawmidi_open(&fInput, nullptr, name.c_str(), SND_RAWMIDI_NONBLOCK) < 0) {
    fInput = nullptr;
    return false;
  }
  // The cable hands events only to an input that has been read from (or polled) once;
  // whatever came before is dropped. Reading now makes the tap hear from this moment on.
  uint8 byte;
  if (snd_rawmidi_read(fInput, &byte, 1) == 1) Parse(byte);
  return true;
}

void VirmidiTap::Close() {
  if (fInput != nullptr) snd_rawmidi_close(fInput);
  fInput = nullptr;
}

bool VirmidiTap::ReadSome(bigtime_t timeout) {
  if (fInput == nullptr) return false;
  pollfd descriptors[4];
  int count = snd_rawmidi_poll_descriptors(fInput, descriptors, 4);
  if (poll(descriptors, nfds_t(count), int(timeout / 1000)) <= 0) return false;
  uint8 bytes[256];
  bool any = false;
  for (;;) {
    ssize_t got = snd_rawmidi_read(fInput, bytes, sizeof bytes);
    if (got <= 0) break;
    any = true;
    for (ssize_t i = 0; i < got; i++) Parse(bytes[i]);
  }
  return any;
}

void VirmidiTap::Parse(uint8 byte) {
  if (byte >= 0xf8) {  // real-time bytes may come between any two others
    fMessages.push_back({byte, 0, 0});
    return;
  }
  if (byte >= 0xf0) {        // system messages end running status; their data is skipped
    fRunning = 0;
    fNeeded = 0;
    return;
  }
  if (byte & 0x80) {
    fRunning = byte;
    fPending = {byte, 0, 0};
    fPendingCount = 0;
    fNeeded = ((byte & 0xf0) == 0xc0 || (byte & 0xf0) == 0xd0) ? 1 : 2;
    return;
  }
  if (fRunning == 0) return;
  if (fNeeded == 0) {  // running status: a new message with the last status byte
    fPending = {fRunning, 0, 0};
    fPendingCount = 0;
    fNeeded = ((fRunning & 0xf0) == 0xc0 || (fRunning & 0xf0) == 0xd0) ? 1 : 2;
  }
  fPending[1 + fPendingCount++] = byte;
  if (fPendingCount == fNeeded) {
    fMessages.push_back(fPending);
    fNeeded = 0;
  }
}

bool VirmidiTap::WaitForCount(size_t count, bigtime_t timeout) {
  const bigtime_t deadline = system_time() + timeout;
  while (fMessages.size() < count) {
    bigtime_t left = deadline - system_time();
    if (left <= 0) return false;
    ReadSome(left);
  }
  return true;
}

void VirmidiTap::ReadUntilQuiet(bigtime_t quiet, bigtime_t limit) {
  const bigtime_t deadline = system_time() + limit;
  while (system_time() < deadline && ReadSome(quiet)) {
  }
}

std::vector<std::string> VirmidiTap::Notes(int channel) const {
  std::vector<std::string> notes;
  for (const Message& m : fMessages) {
    if ((m[0] & 0x0f) != channel - 1) continue;
    const int kind = m[0] & 0xf0;
    if (kind == 0x90 && m[2] > 0)
      notes.push_back("on " + std::to_string(m[1]));
    else if (kind == 0x80 || kind == 0x90)
      notes.push_back("off " + std::to_string(m[1]));
  }
  return notes;
}
