// The peer of the headless start-up: a trivial C++ program, started the same way.
#include <cstdio>

int main()
{
    std::puts("");
}
