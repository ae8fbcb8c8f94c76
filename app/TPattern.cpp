#include "app/TPattern.h"

#include <nlohmann/json.hpp>

#include <cstring>

#include "codes/ControlRole.h"
#include "codes/Grid.h"
#include "codes/PlayMode.h"
#include "codes/Reverb.h"
#include "codes/RowMode.h"
#include "codes/SyncMode.h"
#include "platform/kernel/PrintableText.h"

namespace {

using Json = nlohmann::ordered_json;

// A refusal: what is wrong, one line.
struct Refusal {
  // FromText() passes this on as it stands, so it has to make sense without further context.
  std::string what;
};

// A value from the file as the line shows it: nothing in it reaches the terminal raw.
std::string Quoted(const std::string& text) { return PrintableText::Quoted(text); }

// The result refers into `object`, which must outlive it; Read() keeps the root alive throughout.
// An empty `where` means the top level: the refusal is then missing "tempo", and for a row it is
// missing row A "steps".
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

// The code a menu's label stands for (`choice` gives it, `none` when it is no item), or a
// refusal naming the field.
template <class Choice>
int32 Chosen(const Json& value, Choice choice, int32 none, const std::string& what) {
  const std::string label = Text(value, what);
  // The labels are C strings: a label with a NUL in it is none of them.
  const int32 code = label.find('\0') == std::string::npos ? choice(label.c_str()) : none;
  if (code == none) throw Refusal{what + " " + Quoted(label) + " is not one of its menu's items"};
  return code;
}

// A label written for a code; "" for a code with none (such a file is refused when read).
std::string Written(const char* label) { return label != nullptr ? label : ""; }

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

  p->tempo = Whole(Member(root, "tempo", ""), kKnobLow, kKnobHigh, "tempo");
  p->duty = Whole(Member(root, "duty", ""), kKnobLow, kKnobHigh, "duty");
  p->playMode = Chosen(Member(root, "play_mode", ""), PlayModeOfName, -1, "play_mode");
  p->lastStep = Whole(Member(root, "last_step", ""), 1, kSteps, "last_step") - 1;

  const Json& rows = Member(root, "rows", "");
  for (int row = kRowA; row <= kRowC; row++) {
    const std::string where = std::string("row ") + RowName(row);
    const Json& entry = Member(rows, RowName(row), "\"rows\"");
    const std::string plays = Text(Member(entry, "plays", where), where + " plays");
    int16 mode;
    if (plays.find('\0') != std::string::npos ||
        !RowModeOfLabel(row, RowCLabel(plays).c_str(), &mode))
      throw Refusal{where + " plays " + Quoted(plays) + ", which is not in its menu"};
    p->RowMode(row) = mode;
    const Json& steps = Member(entry, "steps", where);
    if (!steps.is_array() || steps.size() != size_t(kSteps))
      throw Refusal{where + " steps is not a list of " + std::to_string(kSteps) + " values"};
    for (int step = 0; step < kSteps; step++)
      p->Step(row, step) = Whole(steps[size_t(step)], kKnobLow, kKnobHigh,
                                 where + " step " + std::to_string(step + 1));
  }

  const Json& controls = Member(root, "controls", "");
  for (int row = kRowA; row <= kRowB; row++) {
    const std::string where = ControlName(row);
    const Json& entry = Member(controls, ControlName(row), "\"controls\"");
    p->ControlValue(row) =
        Whole(Member(entry, "value", where), kKnobLow, kKnobHigh, where + " value");
    p->ControlRole(row) =
        Chosen(Member(entry, "role", where), ControlRoleOfLabel, kRoleUnset, where + " role");
  }
  p->reverb = Chosen(Member(root, "reverb", ""), ReverbOfLabel, 0, "reverb");
  const Json& connection = Member(root, "midi_connection", "");
  p->midiConnection = Text(Member(connection, "port", "\"midi_connection\""),
                           "midi_connection port");
  if (p->midiConnection.empty()) throw Refusal{"midi_connection port is empty"};
  // Files saved before the Sync menu existed have no "sync": they play unsynchronised.
  auto sync = connection.find("sync");
  p->sync = sync == connection.end()
                ? SYNC_OFF
                : Chosen(*sync, SyncOfLabel, -1, "midi_connection sync");
}

}  // namespace

std::string TPattern::ToText() const {
  Json root;
  root["format"] = kFormatName;
  root["version"] = kFormatVersion;
  root["tempo"] = tempo;
  root["duty"] = duty;
  root["play_mode"] = Written(PlayModeName(playMode));
  root["last_step"] = lastStep + 1;
  Json rows = Json::object();
  for (int row = kRowA; row <= kRowC; row++) {
    Json entry;
    entry["plays"] = Written(RowModeLabel(row, RowMode(row)));
    entry["steps"] = Json::array();
    for (int step = 0; step < kSteps; step++) entry["steps"].push_back(Step(row, step));
    rows[RowName(row)] = entry;
  }
  root["rows"] = rows;
  Json controls = Json::object();
  for (int row = kRowA; row <= kRowB; row++) {
    Json entry;
    entry["value"] = ControlValue(row);
    entry["role"] = Written(ControlRoleLabel(ControlRole(row)));
    controls[ControlName(row)] = entry;
  }
  root["controls"] = controls;
  root["reverb"] = Written(ReverbLabel(reverb));
  Json connection;
  connection["port"] = midiConnection;
  connection["sync"] = Written(SyncLabel(sync));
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
