#include "platform/interface/GtkChooserWatch.h"

#include <dlfcn.h>

#include <vector>

// The few GLib and GTK calls the watch makes, looked up in the GTK library FLTK has
// loaded (GTK 2 or 3: the same calls). Nothing of GTK is linked.
struct GtkChooserWatch::Library {
  struct ListNode {
    void* data;
    ListNode* next;
    ListNode* prev;
  };
  using FdCallback = int (*)(int fd, unsigned condition, void* data);
  using Callback = int (*)(void* data);

  unsigned (*unixFdAdd)(int fd, unsigned condition, FdCallback callback, void* data);
  unsigned (*idleAdd)(int priority, Callback callback, void* data, void (*notify)(void*));
  unsigned (*timeoutAdd)(unsigned interval, Callback callback, void* data);
  int (*sourceRemove)(unsigned id);
  ListNode* (*listToplevels)();
  void (*listFree)(ListNode* list);
  unsigned long (*dialogType)();
  int (*instanceIsA)(void* instance, unsigned long type);
  int (*widgetVisible)(void* widget);
  void* (*widgetWindow)(void* widget);
  void (*emitByName)(void* instance, const char* signal, ...);
  void (*dialogResponse)(void* dialog, int response);
  void* (*defaultDisplay)();
  void* (*xDisplay)(void* display);

  static constexpr unsigned kReadable = 1;  // G_IO_IN
  static constexpr int kFirst = -100;       // G_PRIORITY_HIGH: before GTK's own events
  static constexpr int kCancel = -6;        // GTK_RESPONSE_CANCEL
  static constexpr unsigned kAgainMs = 50;  // answered again this often, until it ends
  // A GdkEventAny of type GDK_MAP, as GDK hands it to "map-event".
  struct MapEvent {
    int type = 14;
    void* window = nullptr;
    signed char sendEvent = 1;
  };

  // Null when no GTK is loaded or a call is missing. Made once, never destroyed.
  static const Library* Loaded() {
    static const Library* const library = Find();
    return library;
  }

private:
  template <typename Function>
  static bool Take(void* handle, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(handle, name));
    return *function != nullptr;
  }

  static const Library* Find() {
    void* handle = dlopen("libgtk-x11-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) handle = dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    Library found;
    const bool complete =
        Take(handle, "g_unix_fd_add", &found.unixFdAdd) &&
        Take(handle, "g_idle_add_full", &found.idleAdd) &&
        Take(handle, "g_timeout_add", &found.timeoutAdd) &&
        Take(handle, "g_source_remove", &found.sourceRemove) &&
        Take(handle, "gtk_window_list_toplevels", &found.listToplevels) &&
        Take(handle, "g_list_free", &found.listFree) &&
        Take(handle, "gtk_dialog_get_type", &found.dialogType) &&
        Take(handle, "g_type_check_instance_is_a", &found.instanceIsA) &&
        Take(handle, "gtk_widget_get_visible", &found.widgetVisible) &&
        Take(handle, "gtk_widget_get_window", &found.widgetWindow) &&
        Take(handle, "g_signal_emit_by_name", &found.emitByName) &&
        Take(handle, "gtk_dialog_response", &found.dialogResponse) &&
        Take(handle, "gdk_display_get_default", &found.defaultDisplay) &&
        Take(handle, "gdk_x11_display_get_xdisplay", &found.xDisplay);
    // The library stays loaded: FLTK holds it for the rest of the process.
    dlclose(handle);
    return complete ? new Library(found) : nullptr;
  }
};

GtkChooserWatch::GtkChooserWatch(int end, Keep keep, Gone gone)
    : fLibrary(Library::Loaded()), fKeep(keep), fGone(gone) {
  if (fLibrary == nullptr) return;
  fEndSource = fLibrary->unixFdAdd(end, Library::kReadable, EndReadable, this);
  // Runs in GTK's first turn, after GTK has started (and put in its own handler).
  fStartSource = fLibrary->idleAdd(Library::kFirst, Started, this, nullptr);
}

GtkChooserWatch::~GtkChooserWatch() {
  if (fLibrary == nullptr) return;
  if (fEndSource != 0) fLibrary->sourceRemove(fEndSource);
  if (fAgainSource != 0) fLibrary->sourceRemove(fAgainSource);
  if (fStartSource != 0) fLibrary->sourceRemove(fStartSource);
  KeepHandlers();
}

void GtkChooserWatch::KeepHandlers() {
  void* display = fLibrary->defaultDisplay();
  fKeep(display != nullptr ? fLibrary->xDisplay(display) : nullptr);
}

int GtkChooserWatch::Started(void* data) {
  GtkChooserWatch* watch = static_cast<GtkChooserWatch*>(data);
  watch->fStartSource = 0;
  watch->KeepHandlers();
  return 0;  // once
}

int GtkChooserWatch::EndReadable(int, unsigned, void* data) {
  GtkChooserWatch* watch = static_cast<GtkChooserWatch*>(data);
  watch->Answer();
  // The descriptor stays readable and would keep GTK's loop from ever waiting (FLTK runs
  // GTK's loop until nothing is pending): the answer is given again on a timer instead,
  // in case it came before FLTK listened for it (while GTK maps the chooser).
  watch->fEndSource = 0;
  watch->fAgainSource = watch->fLibrary->timeoutAdd(Library::kAgainMs, Again, watch);
  return 0;
}

int GtkChooserWatch::Again(void* data) {
  static_cast<GtkChooserWatch*>(data)->Answer();
  return 1;
}

void GtkChooserWatch::Answer() {
  const Library& gtk = *fLibrary;
  KeepHandlers();
  std::vector<void*> dialogs;
  Library::ListNode* toplevels = gtk.listToplevels();
  for (Library::ListNode* node = toplevels; node != nullptr; node = node->next)
    if (gtk.instanceIsA(node->data, gtk.dialogType())) dialogs.push_back(node->data);
  gtk.listFree(toplevels);
  for (void* dialog : dialogs) {
    if (fGone() && gtk.widgetVisible(dialog)) {
      // A chooser being shown waits for the display to say it is on the screen, which no
      // display will say now (GTK counts it mapped as soon as it asked for it).
      Library::MapEvent map;
      map.window = gtk.widgetWindow(dialog);
      int handled = 0;
      gtk.emitByName(dialog, "map-event", &map, &handled);
    }
    gtk.dialogResponse(dialog, Library::kCancel);
  }
}
