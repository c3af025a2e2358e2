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
#include <cstring>
#include <dlfcn.h>
#include <poll.h>

#if __has_include(<X11/extensions/XShm.h>)
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#define FILLEDIT_X11_SHM 1
#endif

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

#ifdef FILLEDIT_X11_SHM
// The picture's image in shared memory, and the calls of libXext (SDL's, as Xlib is).
struct SharedImage {
    decltype(&XShmQueryExtension) query = nullptr;
    decltype(&XShmCreateImage) create = nullptr;
    decltype(&XShmAttach) attach = nullptr;
    decltype(&XShmDetach) detach = nullptr;
    decltype(&XShmPutImage) put = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XSetErrorHandler) set_error = nullptr;
    decltype(&XCreateGC) create_gc = nullptr;
    decltype(&XFreeGC) free_gc = nullptr;
    bool usable = false; // a local server with the extension, and every call found
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    GC gc = nullptr;
    SDL_Surface* surface = nullptr;
    unsigned long last_put = 0; // the request that sent it last; 0: read by the server
} shared;
bool attach_refused = false;
#endif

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
#ifdef FILLEDIT_X11_SHM
    x11_drop_image();
    shared = SharedImage{};
#endif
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
#ifdef FILLEDIT_X11_SHM
    // Shared memory is the same memory only on this machine: a display on a socket
    // here (":N", "unix:N"), as SDL itself asks.
    const char* name = x.display ? DisplayString(x.display) : nullptr;
    const bool local = name && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0);
    if (void* xext = dlopen("libXext.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
        shared.usable = local && find(xext, shared.query, "XShmQueryExtension") &&
                        find(xext, shared.create, "XShmCreateImage") &&
                        find(xext, shared.attach, "XShmAttach") &&
                        find(xext, shared.detach, "XShmDetach") &&
                        find(xext, shared.put, "XShmPutImage") && find(x11, shared.sync, "XSync") &&
                        find(x11, shared.set_error, "XSetErrorHandler") &&
                        find(x11, shared.create_gc, "XCreateGC") &&
                        find(x11, shared.free_gc, "XFreeGC") && shared.query(x.display);
        dlclose(xext); // SDL keeps it loaded
    }
#endif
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

#ifdef FILLEDIT_X11_SHM
namespace {

extern "C" int on_attach_error(Display*, XErrorEvent*)
{
    attach_refused = true;
    return 0;
}

// The image made, in shared memory the server has attached; false (nothing kept) when
// it cannot be.
bool make_image(int w, int h)
{
    XWindowAttributes a;
    if (!x.get_attributes(x.display, x.window, &a))
        return false;
    XImage* image = shared.create(x.display, a.visual, unsigned(a.depth), ZPixmap, nullptr,
                                  &shared.segment, unsigned(w), unsigned(h));
    if (!image)
        return false;
    // The surface's format: 32-bit pixels, red, green and blue a byte each, as SDL's
    // RGB888 has them in this processor's order.
    if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst ||
        image->red_mask != 0xFF0000 || image->green_mask != 0xFF00 || image->blue_mask != 0xFF) {
        image->f.destroy_image(image);
        shared.usable = false; // the same for every size
        return false;
    }
    shared.segment.shmid =
        shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
    void* memory = shared.segment.shmid >= 0 ? shmat(shared.segment.shmid, nullptr, 0) : nullptr;
    if (memory == nullptr || memory == reinterpret_cast<void*>(-1)) {
        if (shared.segment.shmid >= 0)
            shmctl(shared.segment.shmid, IPC_RMID, nullptr);
        image->f.destroy_image(image);
        return false;
    }
    shared.segment.shmaddr = image->data = static_cast<char*>(memory);
    shared.segment.readOnly = False;
    // A server that cannot attach it says so with an error, which would otherwise end
    // the process (an error of an earlier request, caught here too, only leaves the
    // picture to SDL's surface).
    attach_refused = false;
    const auto previous = shared.set_error(on_attach_error);
    const bool attached = shared.attach(x.display, &shared.segment) != 0;
    shared.sync(x.display, False);
    shared.set_error(previous);
    shmctl(shared.segment.shmid, IPC_RMID, nullptr); // freed once both let go of it
    if (!attached || attach_refused || gone()) {
        shmdt(memory);
        image->data = nullptr;
        image->f.destroy_image(image);
        shared.usable = false;
        return false;
    }
    if (!shared.gc)
        shared.gc = shared.create_gc(x.display, x.window, 0, nullptr);
    shared.image = image;
    return true;
}

} // namespace

SDL_Surface* x11_image(int w, int h)
{
    if (shared.surface && shared.surface->w == w && shared.surface->h == h)
        return shared.surface;
    x11_drop_image();
    if (gone() || !shared.usable || w <= 0 || h <= 0 || !make_image(w, h))
        return nullptr;
    shared.surface = SDL_CreateRGBSurfaceWithFormatFrom(
        shared.image->data, w, h, 32, shared.image->bytes_per_line, SDL_PIXELFORMAT_RGB888);
    if (!shared.surface)
        x11_drop_image();
    return shared.surface;
}

void x11_put_image(const SDL_Rect* rects, int count)
{
    if (gone() || !shared.image)
        return;
    for (int i = 0; i < count; ++i)
        shared.put(x.display, x.window, shared.gc, shared.image, rects[i].x, rects[i].y, rects[i].x,
                   rects[i].y, unsigned(rects[i].w), unsigned(rects[i].h), False);
    shared.last_put = NextRequest(x.display) - 1;
    x.flush(x.display);
}

void x11_image_settled()
{
    // Whatever the server sent since (an event, a reply) says how far it has read;
    // only when nothing has, is it asked.
    if (!gone() && shared.image && shared.last_put &&
        LastKnownRequestProcessed(x.display) < shared.last_put)
        shared.sync(x.display, False);
    shared.last_put = 0;
}

void x11_drop_image()
{
    if (shared.surface)
        SDL_FreeSurface(shared.surface);
    shared.surface = nullptr;
    if (shared.gc && !gone())
        shared.free_gc(x.display, shared.gc);
    shared.gc = nullptr;
    if (!shared.image)
        return;
    if (!gone()) {
        shared.detach(x.display, &shared.segment);
        shared.sync(x.display, False);
    }
    shmdt(shared.segment.shmaddr);
    shared.image->data = nullptr;
    shared.image->f.destroy_image(shared.image);
    shared.image = nullptr;
    shared.last_put = 0;
}

#else // X headers without the shared-memory extension's: SDL's surface

SDL_Surface* x11_image(int, int)
{
    return nullptr;
}

void x11_put_image(const SDL_Rect*, int) {}

void x11_image_settled() {}

void x11_drop_image() {}

#endif

#else // no X headers: never on X

SDL_Surface* x11_image(int, int)
{
    return nullptr;
}

void x11_put_image(const SDL_Rect*, int) {}

void x11_image_settled() {}

void x11_drop_image() {}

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
