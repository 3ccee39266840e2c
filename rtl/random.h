#pragma once
// The process's one pseudo-random generator, shared by the main thread and the click worker.

#include <cstdint>

// Seeds the generator. The program seeds once at start-up from SeedFromClock().
void Randomize(std::uint32_t seed);

// The low 32 bits of the high-resolution monotonic counter.
std::uint32_t SeedFromClock();

// A uniform draw from 0 .. n - 1 for n >= 1 (0 for n < 1). Safe to call from any thread.
std::int32_t Random(std::int32_t n);
