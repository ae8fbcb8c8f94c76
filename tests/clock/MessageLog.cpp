/*
 * Turns the messages recorded under a place name into flat entries, and those into text or counts
 * that tests can compare. Add and Clear pass straight to the recorder, while every query goes
 * through Entries, which decodes the stored messages afresh on each call. Nothing is cached, so
 * the next query sees whatever was added or cleared before it.
 */
#include "MessageLog.h"

#include "codes/MessageCodes.h"
#include "tests/support/CodeText.h"

// The order of the parts is fixed, as tests compare whole lines: a clock sent to team 555 reads
// "eclk>555 data=32 tick=0". Origin, serial and hops are left out, so callers who need them append
// them.
std::string MessageLog::Entry::Describe(bool withTime) const {
  std::string line = CodeText(what);
  if (where == "send") line += ">" + std::to_string(team);
  if (hasStep) line += " " + std::to_string(step);
  if (hasData) line += " data=" + std::to_string(data);
  if (hasTick) line += " tick=" + std::to_string(tick);
  if (hasWhen) line += " when=" + std::to_string(when);
  if (withTime) line += " @" + std::to_string(time);
  return line;
}

void MessageLog::Add(const std::string& where, const BMessage& message, bigtime_t time,
                     team_id team) {
  fRecorder.Add(message, time, where, team);
}

void MessageLog::Clear() { fRecorder.Clear(); }

std::vector<MessageLog::Entry> MessageLog::Entries(const std::string& where) const {
  std::vector<Entry> found;
  for (const MessageRecorder::Entry& recorded : fRecorder.At(where)) {
    const BMessage& message = recorded.message;
    Entry entry;
    entry.where = where;
    entry.what = message.what;
    // The flags tell a field holding 0 from an absent one: tick 0 still prints as "tick=0".
    entry.hasStep = message.FindInt16(FIELD_STEP, &entry.step) == B_OK;
    entry.hasData = message.FindInt32(FIELD_DATA, &entry.data) == B_OK;
    entry.hasTick = message.FindInt32(FIELD_TICK, &entry.tick) == B_OK;
    entry.chained = message.FindInt32(FIELD_ORIGIN, &entry.origin) == B_OK;
    // Neither result is checked: chained depends on the origin alone.
    message.FindInt32(FIELD_SERIAL, &entry.serial);
    message.FindInt32(FIELD_HOPS, &entry.hops);
    entry.hasWhen = message.FindInt64(FIELD_WHEN, &entry.when) == B_OK;
    entry.team = recorded.team;
    entry.time = recorded.when;
    found.push_back(entry);
  }
  return found;
}

std::vector<std::string> MessageLog::Lines(const std::string& where, bool withTime) const {
  std::vector<std::string> lines;
  for (const Entry& entry : Entries(where)) lines.push_back(entry.Describe(withTime));
  return lines;
}

std::string MessageLog::Steps(const std::string& where) const {
  std::string steps;
  for (const Entry& entry : Entries(where)) {
    std::string token;
    if (entry.what == MSG_NOTE_ON) token = std::to_string(entry.step);
    if (entry.what == MSG_START || entry.what == MSG_STOP) token = CodeText(entry.what);
    // Other messages, such as note-offs, leave no token and no stray space, giving "strt 0 1
    // stop".
    if (token.empty()) continue;
    if (!steps.empty()) steps += " ";
    steps += token;
  }
  return steps;
}

size_t MessageLog::Count(const std::string& where, uint32 what) const {
  size_t count = 0;
  for (const Entry& entry : Entries(where)) count += entry.what == what;
  return count;
}
