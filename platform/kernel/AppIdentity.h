#pragma once

// Who the running application is. The application object tells the platform once, at
// start-up (BApplication's constructor); the platform names what it makes after it and
// spells no name of its own: the window class and dialog titles, JACK client names, the
// directory where running copies find each other, and the first word of the one-line
// reports it prints. Until told, the name and the data directory are the program file's
// name and the signature is empty.
class AppIdentity {
public:
  const char* signature;      // the MIME-style signature by which copies find each other
  const char* name;           // the display name
  const char* dataDirectory;  // the name of the per-user directory of running copies

  // What the platform was told last. The strings live for the rest of the process.
  static AppIdentity Current();
  // BApplication's constructor tells it; so does a test program that uses parts of the
  // platform without an application object. Any thread may read Current() meanwhile.
  static void Tell(const AppIdentity& identity);
};
