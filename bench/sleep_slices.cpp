// The floor under the click worker's waits: nothing but its 10 ms sleep slices, through the
// program's own Sleep (ten a click at an interval of 100 ms), for as many slices as asked.

#include <cstdlib>

#include "platform/platform.h"

int main(int argc, char** argv) {
    const long slices = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
    for (long i = 0; i < slices; ++i)
        platform::Sleep(10);
    return EXIT_SUCCESS;
}
