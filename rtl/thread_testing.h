#pragma once
// Lets tests see how callers handle a refused thread without exhausting the machine.

#include <system_error>

// The next TThread::Start fails as if the system had answered with code.
void FailNextThreadStartForTesting(std::errc code);
