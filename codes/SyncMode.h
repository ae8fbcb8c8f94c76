#pragma once
#include "codes/Labels.h"
#include "platform/kernel/OS.h"

// How the step clock keeps time with other programs: the Sync menu's choices (int32 "data"
// of "sync", which the clock also passes to the output).
constexpr int32 SYNC_OFF = 0;         // its own time (the instrument starts so)
constexpr int32 SYNC_MIDI_CLOCK = 1;  // sends MIDI clock on the endpoint
constexpr int32 SYNC_FOLLOW = 2;      // follows the JACK transport
constexpr int32 SYNC_LEAD = 3;        // leads the JACK transport

constexpr bool IsSyncMode(int64 sync) { return sync >= SYNC_OFF && sync <= SYNC_LEAD; }

// The choices' labels in the order of their numbers, as the menu shows them and pattern
// files name them.
constexpr const char* kSyncLabels[] = {"off", "Send MIDI clock", "Follow JACK transport",
                                       "Lead JACK transport"};
constexpr const char* SyncLabel(int64 sync) { return LabelAt(kSyncLabels, sync - SYNC_OFF); }
// The choice of a label, or -1.
inline int32 SyncOfLabel(const char* label) { return IndexOfLabel(kSyncLabels, label); }
