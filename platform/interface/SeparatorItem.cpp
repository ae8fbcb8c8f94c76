/*
 * Starts disabled and stays so, because its own setters do nothing.
 */
#include "platform/interface/SeparatorItem.h"

// The qualified call is needed: a plain SetEnabled would reach the empty override below.
BSeparatorItem::BSeparatorItem() : BMenuItem("", nullptr) { BMenuItem::SetEnabled(false); }

BSeparatorItem::~BSeparatorItem() = default;

void BSeparatorItem::SetEnabled(bool) {}

void BSeparatorItem::SetMarked(bool) {}
