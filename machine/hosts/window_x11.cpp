// What the window learns from the X server itself, where SDL does not say, and the
// window's sleep there: each call a no-op answer where the window is not on X (or the
// build has no X headers). Xlib is SDL's own, looked up in the library SDL loaded, so the module
// links no Xlib of its own.
#include "machine/hosts/window_x11.h"

#if __has_include(<X11/Xlib.h>)
#include "machine/hosts/window_shape.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <atomic>
#include <dlfcn.h>
#include <poll.h>

namespace {

struct XServer {
    Display* display = nullptr;
    Window window = 0;
    decltype(&XGetWindowAttributes) get_attributes = nullptr;
    decltype(&XInternAtom) intern_atom = nullptr;
    decltype(&XGetWindowProperty) get_property = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XEventsQueued) events_queued = nullptr;
    int connection = -1; // the server's socket
} x;

void (*display_lost)() = nullptr;
std::atomic<bool> lost{false}; // either connection may find it first, on either thread

// Losing the display: Xlib calls its I/O error handlers and would then exit(1); these
// only note it, Xlib's calls fail from then on, and the host ends the run as a close
// does, never speaking to the display again.
void note_lost()
{
    if (!lost.exchange(true) && display_lost)
        display_lost();
}

extern "C" void on_display_exit(Display*, void*)
{
    note_lost(); // and return: the program saves and ends
}

using SetExit = void (*)(Display*, void (*)(Display*, void*), void*);
SetExit set_exit = nullptr;

// Called for any of the connections (SDL keeps a second one, to wake its event wait
// from another thread): each that fails is given the exit handler above, so that none
// ends the process.
extern "C" int on_display_error(Display* display)
{
    note_lost();
    if (set_exit)
        set_exit(display, on_display_exit, nullptr);
    return 0;
}

template <typename F>
bool find(void* library, F& function, const char* name)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

bool gone()
{
    return !x.display || lost;
}

} // namespace

int x11_attach(SDL_Window* window, void (*on_lost)())
{
    x = {};
    lost = false;
    display_lost = on_lost;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11)
        return 0;
    using SetError = int (*(*)(int (*)(Display*)))(Display*);
    SetError set_error = nullptr;
    if (find(x11, set_exit, "XSetIOErrorExitHandler") &&
        find(x11, set_error, "XSetIOErrorHandler")) {
        set_error(on_display_error); // Xlib 1.7 or later: it can go on without exiting
        set_exit(info.info.x11.display, on_display_exit, nullptr);
    }
    char* (*resources)(Display*) = nullptr;
    int (*connection_of)(Display*) = nullptr;
    if (find(x11, x.get_attributes, "XGetWindowAttributes") &&
        find(x11, x.intern_atom, "XInternAtom") &&
        find(x11, x.get_property, "XGetWindowProperty") && find(x11, x.free, "XFree") &&
        find(x11, x.flush, "XFlush") && find(x11, x.events_queued, "XEventsQueued") &&
        find(x11, connection_of, "XConnectionNumber")) {
        x.display = info.info.x11.display;
        x.window = info.info.x11.window;
        x.connection = connection_of(x.display);
    }
    const int dpi = find(x11, resources, "XResourceManagerString")
                        ? window_resources_dpi(resources(info.info.x11.display))
                        : 0;
    dlclose(x11); // SDL keeps it loaded
    return dpi;
}

bool x11_window_size(int& w, int& h)
{
    XWindowAttributes a;
    if (gone() || !x.get_attributes(x.display, x.window, &a))
        return false;
    w = a.width;
    h = a.height;
    return true;
}

int x11_wait(int timeout_ms, int also)
{
    if (gone() || x.connection < 0)
        return -1;
    // Requests go out before sleeping (a flush reads the socket too, so not for a mere
    // look); then events Xlib has read already (in that flush, or along with a reply
    // waited for) are SDL's at once: asleep on the socket they would wait for the next.
    if (timeout_ms != 0)
        x.flush(x.display);
    if (x.events_queued(x.display, QueuedAlready) > 0)
        return 1;
    struct pollfd p[2] = {{x.connection, POLLIN, 0}, {also, POLLIN, 0}};
    const int r = poll(p, also >= 0 ? 2 : 1, timeout_ms);
    return r > 0 && p[0].revents ? 1 : 0;
}

bool x11_manager_runs()
{
    if (gone())
        return !x.display;
    const Atom check = x.intern_atom(x.display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found =
        x.get_property(x.display, DefaultRootWindow(x.display), check, 0, 1, False, XA_WINDOW,
                       &type, &format, &items, &after, &data) == Success &&
        type == XA_WINDOW && items == 1;
    if (data)
        x.free(data);
    return found;
}

#else // no X headers: never on X

int x11_wait(int, int)
{
    return -1;
}

int x11_attach(SDL_Window*, void (*)())
{
    return 0;
}

bool x11_window_size(int&, int&)
{
    return false;
}

bool x11_manager_runs()
{
    return true;
}

#endif
