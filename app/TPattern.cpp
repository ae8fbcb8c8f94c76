#include "app/TPattern.h"

#include <nlohmann/json.hpp>

#include <cstring>

#include "codes/ControlRole.h"
#include "codes/PlayMode.h"
#include "codes/RowMode.h"
#include "output/TOutputMenuField.h"
#include "panel/OrloView.h"
#include "platform/kernel/PrintableText.h"

namespace {

using Json = nlohmann::ordered_json;

const char* const kRowNames[TPattern::kRows] = {"A", "B", "C"};
const char* const kControlNames[TPattern::kControls] = {"Ctrl A", "Ctrl B"};

// A refusal: what is wrong, one line.
struct Refusal {
  std::string what;
};

// A value from the file as the line shows it: nothing in it reaches the terminal raw.
std::string Quoted(const std::string& text) { return PrintableText::Quoted(text); }

const Json& Member(const Json& object, const char* key, const std::string& where) {
  if (!object.is_object()) throw Refusal{where + " is not an object"};
  auto found = object.find(key);
  if (found == object.end())
    throw Refusal{"missing " + (where.empty() ? "" : where + " ") + Quoted(key)};
  return *found;
}

int32 Whole(const Json& value, int32 low, int32 high, const std::string& what) {
  if (!value.is_number_integer())
    throw Refusal{what + " is not a whole number"};
  // The parser keeps a whole number from 0 up as unsigned, to 2^64 - 1: read as signed, those
  // above 2^63 - 1 would come out negative.
  if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(int64_t(high)))
    throw Refusal{what + " " + std::to_string(value.get<uint64_t>()) + " is out of range " +
                  std::to_string(low) + ".." + std::to_string(high)};
  const int64_t number = value.get<int64_t>();
  if (number < low || number > high)
    throw Refusal{what + " " + std::to_string(number) + " is out of range " +
                  std::to_string(low) + ".." + std::to_string(high)};
  return int32(number);
}

std::string Text(const Json& value, const std::string& what) {
  if (!value.is_string()) throw Refusal{what + " is not a text"};
  return value.get<std::string>();
}

// The index of `label` among `labels`, or a refusal naming the field.
int32 Choice(const Json& value, const char* const* labels, int32 count, const std::string& what) {
  const std::string label = Text(value, what);
  for (int32 i = 0; i < count; i++)
    if (label == labels[i]) return i;
  throw Refusal{what + " " + Quoted(label) + " is not one of its menu's items"};
}

// Row C's velocity items read as the panel spells them ("Velosity of A") or as English
// does ("Velocity of A"); files are written the panel's way.
std::string RowCLabel(const std::string& plays) {
  static const std::string kEnglish = "Velocity of ";
  if (plays.compare(0, kEnglish.size(), kEnglish) != 0) return plays;
  return "Velosity of " + plays.substr(kEnglish.size());
}

void Read(const Json& root, TPattern* p) {
  if (!root.is_object()) throw Refusal{"not an orlo pattern (no JSON object)"};
  auto format = root.find("format");
  if (format == root.end() || !format->is_string() ||
      format->get<std::string>() != TPattern::kFormatName)
    throw Refusal{"not an orlo pattern (no \"format\": \"orlo pattern\")"};
  const Json& version = Member(root, "version", "");
  if (!version.is_number_unsigned() || version.get<uint64_t>() < 1)
    throw Refusal{"\"version\" is not a format version"};
  if (version.get<uint64_t>() > uint64_t(TPattern::kFormatVersion))
    throw Refusal{"made by a newer orlo (format version " +
                  std::to_string(version.get<uint64_t>()) + ", this one reads " +
                  std::to_string(TPattern::kFormatVersion) + ")"};

  p->tempo = Whole(Member(root, "tempo", ""), TPattern::kKnobLow, TPattern::kKnobHigh, "tempo");
  p->duty = Whole(Member(root, "duty", ""), TPattern::kKnobLow, TPattern::kKnobHigh, "duty");
  p->playMode = Choice(Member(root, "play_mode", ""), kPlayModeNames, kPlayModes, "play_mode");
  p->lastStep = Whole(Member(root, "last_step", ""), 1, TPattern::kSteps, "last_step") - 1;

  const Json& rows = Member(root, "rows", "");
  for (int row = 0; row < TPattern::kRows; row++) {
    const std::string where = std::string("row ") + kRowNames[row];
    const Json& entry = Member(rows, kRowNames[row], "\"rows\"");
    const std::string plays = Text(Member(entry, "plays", where), where + " plays");
    int16 mode;
    if (!TOutputMenuField::ModeForLabel(short(row + 1), RowCLabel(plays).c_str(), &mode))
      throw Refusal{where + " plays " + Quoted(plays) + ", which is not in its menu"};
    p->rowMode[row] = mode;
    const Json& steps = Member(entry, "steps", where);
    if (!steps.is_array() || steps.size() != size_t(TPattern::kSteps))
      throw Refusal{where + " steps is not a list of " + std::to_string(TPattern::kSteps) +
                    " values"};
    for (int step = 0; step < TPattern::kSteps; step++)
      p->steps[row][step] = Whole(steps[size_t(step)], TPattern::kKnobLow, TPattern::kKnobHigh,
                                  where + " step " + std::to_string(step + 1));
  }

  const Json& controls = Member(root, "controls", "");
  for (int knob = 0; knob < TPattern::kControls; knob++) {
    const std::string where = kControlNames[knob];
    const Json& entry = Member(controls, kControlNames[knob], "\"controls\"");
    p->controlValue[knob] = Whole(Member(entry, "value", where), TPattern::kKnobLow,
                                  TPattern::kKnobHigh, where + " value");
    p->controlRole[knob] = Choice(Member(entry, "role", where), OrloView::kControlRoleLabels,
                                  OrloView::kControlRoles, where + " role") + 1;
  }
  p->reverb = Choice(Member(root, "reverb", ""), OrloView::kReverbLabels, OrloView::kReverbs,
                     "reverb") + 1;
  const Json& connection = Member(root, "midi_connection", "");
  p->midiConnection = Text(Member(connection, "port", "\"midi_connection\""),
                           "midi_connection port");
  if (p->midiConnection.empty()) throw Refusal{"midi_connection port is empty"};
  // Files saved before the Sync menu existed have no "sync": they play unsynchronised.
  auto sync = connection.find("sync");
  p->sync = sync == connection.end()
                ? 0
                : Choice(*sync, OrloView::kSyncLabels, OrloView::kSyncs, "midi_connection sync");
}

}  // namespace

TPattern::TPattern() {
  for (auto& row : steps)
    for (int32& value : row) value = -1;
  for (int row = 0; row < kRows; row++)
    rowMode[row] = StartingProgram(row + 1);
  tempo = 32;
  duty = 64;
  playMode = kPlayRepeat;
  lastStep = kSteps - 1;
  for (int knob = 0; knob < kControls; knob++) {
    controlValue[knob] = 64;
    controlRole[knob] = kRolePitchBend;
  }
  reverb = 4;
  midiConnection = "none";
  sync = 0;
}

std::string TPattern::ToText() const {
  Json root;
  root["format"] = kFormatName;
  root["version"] = kFormatVersion;
  root["tempo"] = tempo;
  root["duty"] = duty;
  root["play_mode"] = playMode >= 0 && playMode < kPlayModes ? kPlayModeNames[playMode] : "";
  root["last_step"] = lastStep + 1;
  Json rows = Json::object();
  for (int row = 0; row < kRows; row++) {
    const char* label = TOutputMenuField::ModeLabel(short(row + 1), int16(rowMode[row]));
    Json entry;
    entry["plays"] = label != nullptr ? label : "";
    entry["steps"] = Json::array();
    for (int step = 0; step < kSteps; step++) entry["steps"].push_back(steps[row][step]);
    rows[kRowNames[row]] = entry;
  }
  root["rows"] = rows;
  Json controls = Json::object();
  for (int knob = 0; knob < kControls; knob++) {
    const int32 role = controlRole[knob];
    Json entry;
    entry["value"] = controlValue[knob];
    entry["role"] = role >= 1 && role <= OrloView::kControlRoles
                        ? OrloView::kControlRoleLabels[role - 1] : "";
    controls[kControlNames[knob]] = entry;
  }
  root["controls"] = controls;
  root["reverb"] = reverb >= 1 && reverb <= OrloView::kReverbs ? OrloView::kReverbLabels[reverb - 1]
                                                               : "";
  Json connection;
  connection["port"] = midiConnection;
  connection["sync"] = sync >= 0 && sync < OrloView::kSyncs ? OrloView::kSyncLabels[sync] : "";
  root["midi_connection"] = connection;

  // The step lists stay on one line each, so the file reads as the panel looks.
  std::string text = root.dump(2);
  std::string compact;
  compact.reserve(text.size());
  bool inList = false;
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if (c == '[') inList = true;
    if (c == ']') inList = false;
    if (inList && c == '\n') {
      size_t next = text.find_first_not_of(' ', i + 1);
      if (next != std::string::npos && text[next] != ']' && compact.back() != '[') compact += ' ';
      i = next - 1;
      continue;
    }
    compact += c;
  }
  compact += '\n';
  return compact;
}

bool TPattern::FromText(const std::string& text, TPattern* pattern, std::string* error) {
  try {
    const Json root = Json::parse(text);
    TPattern read = *pattern;
    Read(root, &read);
    *pattern = read;
    return true;
  } catch (const Json::parse_error& e) {
    // "[json.exception.parse_error.101] parse error at line 3, column 1: ..."
    std::string what = e.what();
    size_t close = what.find("] ");
    if (close != std::string::npos) what = what.substr(close + 2);
    if (error != nullptr) *error = "not readable as JSON (" + PrintableText::Of(what) + ")";
  } catch (const Refusal& refusal) {
    if (error != nullptr) *error = refusal.what;
  } catch (const Json::exception& e) {
    if (error != nullptr)
      *error = std::string("not an orlo pattern (") + PrintableText::Of(e.what()) + ")";
  }
  return false;
}
