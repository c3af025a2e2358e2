// The window's waiting: one call, asleep until an event comes, the run is asked to end
// (the machine's close pipe: SIGTERM, SIGHUP, SIGINT, a lost display), or the time the
// caller gives. On X it sleeps in poll(2) on the server's socket and the close pipe;
// elsewhere in SDL's event wait, which a helper thread wakes by turning a byte on the
// close pipe into an SDL event. Nothing else wakes it: waiting costs no processor time.
#include "machine/bios_keyboard.h"
#include "machine/hosts/window_host.h"
#include "machine/hosts/window_x11.h"
#include "machine/machine.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

int waker_main(void*)
{
    const int close_fd = machine_close_wake_fd();
    for (;;) {
        struct pollfd p[2] = {{close_fd, POLLIN, 0}, {win.waker_stop[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR)
            return 0;
        if (p[1].revents)
            return 0;
        if (p[0].revents) {
            char drain[64];
            while (read(close_fd, drain, sizeof drain) > 0) {
            }
            SDL_Event e{};
            e.type = win.wake_event;
            SDL_PushEvent(&e);
        }
    }
}

} // namespace

bool take_events(int display_has)
{
    // SDL is asked to read the display only when the X server has something (each
    // asking costs a good part of a polling screen's wake-up), and at least every
    // 100 ms for what SDL times itself (a focus change it holds back).
    const uint64_t now = window_now_ms();
    if (display_has == TAKE_ASK)
        display_has = x11_wait(0, -1);
    if (display_has != 0 || now - win.last_pump_ms >= 100) {
        win.last_pump_ms = now;
        win.pump_again_ms = display_has > 0 ? now + 250 : 0;
        SDL_PumpEvents();
    }
    bool any = false;
    SDL_Event e;
    while (!display_gone() &&
           SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        if (win.pass_polls && win.pass_moved &&
            (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)) {
            win.button_held_back = true; // for the screen's next pass
            break;
        }
        SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        handle_event(e);
        any = true;
    }
    bios_deliver_held(BIOS_KEY_BUFFER_SIZE);
    return any;
}

void wait_for_events(uint64_t until)
{
    // A changed picture is shown first (or when its display frame has gone by), and a
    // notice in the title goes when its time is up.
    const int64_t frame = present_if_due();
    const uint64_t now = window_now_ms();
    if (frame >= 0)
        until = std::min<uint64_t>(until, now + uint64_t(std::max<int64_t>(frame, 1)));
    if (!win.notice.empty())
        until = std::min(until, win.notice_until_ms);
    if (win.redraw_again_ms)
        until = std::min(until, win.redraw_again_ms);
    if (win.pump_again_ms)
        until = std::min(until, win.pump_again_ms);
    if (machine_close_requested() || display_gone())
        return;
    const int timeout =
        until == UINT64_MAX
            ? -1
            : int(std::clamp<uint64_t>(until > now ? until - now : 0, 1, uint64_t(INT_MAX)));
    // On X the host sleeps on the server's socket and the close pipe itself: SDL's own
    // wait, woken from another thread, would speak to the server on a connection of its
    // own, and a server gone away then ends the process.
    const int close_fd = machine_close_wake_fd();
    // What SDL holds already is taken without sleeping: the socket would not wake
    // the wait for it.
    const int on_x = SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) ? x11_wait(0, -1)
                                                                  : x11_wait(timeout, close_fd);
    if (on_x >= 0) {
        char drain[64];
        while (on_x == 0 && close_fd >= 0 && read(close_fd, drain, sizeof drain) > 0) {
        }
        take_events(on_x);
    } else if (!display_gone()) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, timeout) != 0 && !display_gone()) {
            handle_event(e);
            take_events();
        }
    }
    if (display_gone())
        return;
    if (!win.notice.empty() && window_now_ms() >= win.notice_until_ms)
        update_title();
    present_if_due();
}

void start_waker()
{
    if (x11_wait(0, -1) >= 0)
        return; // on X the host's own sleep sees the close pipe
    win.wake_event = SDL_RegisterEvents(1);
    if (win.wake_event == Uint32(-1) || machine_close_wake_fd() < 0 ||
        pipe2(win.waker_stop, O_CLOEXEC) != 0)
        return; // then a close request is seen at the next event
    // The helper must not take the signals that end a run: the main thread's waits
    // see them.
    sigset_t ending, old;
    sigemptyset(&ending);
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaddset(&ending, sig);
    pthread_sigmask(SIG_BLOCK, &ending, &old);
    win.waker = SDL_CreateThread(waker_main, "filledit-waker", nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void stop_waker()
{
    if (win.waker) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(win.waker_stop[1], &byte, 1);
        SDL_WaitThread(win.waker, nullptr);
        win.waker = nullptr;
    }
    for (int& fd : win.waker_stop)
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
}
