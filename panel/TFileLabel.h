#pragma once
#include <string>

#include "platform/interface/View.h"

// One line of the panel naming the pattern file the panel was last saved to or opened
// from, followed by " *" while the panel holds changes not saved there.
class TFileLabel : public BView {
public:
  TFileLabel(BRect frame, const char* name);

  void AttachedToWindow() override;
  void Draw(BRect updateRect) override;

  // `file` is the name to show (empty: no file yet, shown as "untitled").
  void SetFile(const std::string& file, bool changed);
  // The line as drawn.
  std::string Text() const;

private:
  std::string fFile;
  bool fChanged = false;
};
