/*
 * Splits a printed line at white space into a kind, an optional code and numbers stored by name.
 * Parse accepts any text: an empty line leaves everything but the text empty, and words that fit
 * no rule are dropped. Looking up a missing name gives 0, the same as a stored zero.
 */
#include "harness/CopyLine.h"

#include <cstdlib>
#include <sstream>
#include <vector>

CopyLine CopyLine::Parse(const std::string& text) {
  CopyLine line;
  line.text = text;
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) return line;
  line.kind = words[0];
  size_t first = 1;
  if ((line.kind == "clock" || line.kind == "app") && words.size() > 1) {
    line.code = words[1];
    first = 2;
  }
  static const char* const kNoteNames[] = {"channel", "key", "velocity"};
  size_t positional = 0;
  for (size_t i = first; i < words.size(); i++) {
    size_t equals = words[i].find('=');
    if (equals != std::string::npos) {
      line.number[words[i].substr(0, equals)] = std::atoll(words[i].c_str() + equals + 1);
    } else if ((line.kind == "note" || line.kind == "off") && positional < 3) {
      // "note 1 60 100" stores channel 1, key 60 and velocity 100. Only bare words advance the
      // position, so a name=value word in between does not shift the names.
      line.number[kNoteNames[positional++]] = std::atoll(words[i].c_str());
    }
  }
  return line;
}

int64 CopyLine::operator[](const std::string& name) const {
  auto found = number.find(name);
  return found == number.end() ? 0 : found->second;
}

bool CopyLine::Is(const char* kind_, const char* code_) const {
  return kind == kind_ && (code_ == nullptr || code == code_);
}
