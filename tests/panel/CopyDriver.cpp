// Another running copy, as the link menus see it: an application with the instrument's
// signature. It prints "ready" once it can be found and runs until it is killed.
#include <cstdio>

#include "codes/MessageCodes.h"
#include "platform/app/Application.h"

int main() {
  BApplication app(kOrloIdentity);
  printf("ready\n");
  fflush(stdout);
  app.Run();
  return 0;
}
