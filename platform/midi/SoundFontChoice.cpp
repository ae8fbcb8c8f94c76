#include "platform/midi/SoundFontChoice.h"

#include <fluidsynth.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// What keeps the file at `path` from being a soundfont, seen before anything reads it, or
// "" when nothing does; `missing` when there is no file at all.
std::string Unplayable(const std::string& path, bool* missing) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *missing = errno == ENOENT || errno == ENOTDIR;
    return std::string("could not be read: ") + std::strerror(errno);
  }
  if (S_ISDIR(info.st_mode)) return std::string("could not be read: ") + std::strerror(EISDIR);
  // Reading a pipe or a device could wait for ever.
  if (!S_ISREG(info.st_mode)) return "could not be read: not a plain file";
  if (access(path.c_str(), R_OK) != 0)
    return std::string("could not be read: ") + std::strerror(errno);
  if (info.st_size == 0) return "is empty";
  return "";
}

thread_local bool tLoading = false;

void QuietWhileLoading(const gchar* domain, GLogLevelFlags level, const gchar* message,
                       gpointer data) {
  if (!tLoading) g_log_default_handler(domain, level, message, data);
}

// FluidSynth as Debian builds it tries a file its own loader refuses on libinstpatch too,
// which reports its failed assertions through GLib's log ("CRITICAL"). Those that come on
// this thread while it loads are dropped: the line that says what is wrong is ours.
bool Load(fluid_synth_t* synth, const std::string& path) {
  const guint handler = g_log_set_handler(
      nullptr, GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING), QuietWhileLoading,
      nullptr);
  tLoading = true;
  const bool loaded = fluid_synth_sfload(synth, path.c_str(), 1) != FLUID_FAILED;
  tLoading = false;
  g_log_remove_handler(nullptr, handler);
  return loaded;
}

}  // namespace

std::vector<std::string> SoundFontChoice::Defaults() {
  return {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
          "/usr/share/sounds/sf2/TimGM6mb.sf2"};
}

SoundFontChoice::SoundFontChoice(fluid_synth_t* synth, const std::vector<std::string>& candidates) {
  std::string bad;  // the first file there that cannot be played, and why
  for (const std::string& path : candidates) {
    if (synth == nullptr) break;
    bool missing = false;
    std::string problem = Unplayable(path, &missing);
    if (problem.empty()) {
      if (Load(synth, path)) {
        fPath = path;
        break;
      }
      problem = fluid_is_soundfont(path.c_str()) ? "could not be read: a damaged SoundFont file"
                                                 : "could not be read: not a SoundFont file";
    }
    if (!missing && bad.empty()) bad = "soundfont " + path + " " + problem;
  }
  if (!bad.empty()) {
    fReport = bad + "; " +
              (fPath.empty() ? "the synthesizer is silent" : "playing " + fPath + " instead");
  } else if (fPath.empty()) {
    std::string tried;
    for (const std::string& path : candidates) tried += (tried.empty() ? "" : ", ") + path;
    fReport = "no General MIDI soundfont found (tried " + (tried.empty() ? "nothing" : tried) +
              "); the synthesizer is silent";
  }
}
