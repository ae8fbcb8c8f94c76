#pragma once
#include "app/OrloApp.h"

// The real application (its forwarding of other copies' messages included) opening the
// reporting window.
class DriverApp : public OrloApp {
public:
  DriverApp();
};
