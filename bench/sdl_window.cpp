// The peer of the window's start-up: the least an SDL2 program does to open the same
// window as filledit (its title, size, place and flags, the window's own surface as the
// picture, as filledit uses on X) and show a first picture in it: stripes of two
// colours, which the benchmark waits for as it waits for filledit's. Then it waits for
// events until it is ended.
#include <SDL.h>

int main(int, char**)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    int scale = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w >= 2 * 640 &&
        usable.h >= 2 * 480 + 64)
        scale = 2;
    SDL_Window* window = SDL_CreateWindow(
        "filledit", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, scale * 640, scale * 480,
        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr)
        return 1;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_ShowWindow(window);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr)
        return 1;
    const Uint32 dark = SDL_MapRGB(surface->format, 0, 0, 170);
    const Uint32 light = SDL_MapRGB(surface->format, 170, 170, 170);
    for (int x = 0; x < surface->w; x += 16) {
        SDL_Rect stripe = {x, 0, 8, surface->h};
        SDL_FillRect(surface, &stripe, light);
        stripe.x += 8;
        SDL_FillRect(surface, &stripe, dark);
    }
    SDL_UpdateWindowSurface(window);
    SDL_Event event;
    while (SDL_WaitEvent(&event))
        if (event.type == SDL_QUIT)
            break;
    SDL_Quit();
}
