/*
 * Gives the run state its starting values; a worker started on them would count down, click
 * nothing because ClickCount is 0, and end.
 */
#include "run/run_state.h"

TMyThread* MyThread = nullptr;
std::int32_t ClickCount = 0;
std::int32_t ClickInterval = 0;
bool AutostopEnabled = false;
std::int32_t AutostopEvery = 0;
std::int32_t FixedPause = 0;
std::int32_t CurrentPause = 0;
std::int32_t UseRandomPauses = 0;
std::int32_t RandomPauseCount = 0;
std::vector<std::int32_t>& RandomPauses = *new std::vector<std::int32_t>;
platform::DWORD ButtonDownEvent = 0;
platform::DWORD ButtonUpEvent = 0;
std::string& StatusText = *new std::string;
