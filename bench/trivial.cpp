// The peer of the headless start-up: a trivial C++ program that uses the C++ library
// (as filledit does), so that it links and loads libstdc++ too; started the same way.
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    const std::string name = argc > 0 ? argv[0] : "";
    std::cout << name.size() << '\n';
}
