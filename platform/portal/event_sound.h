#pragma once
// The desktop's event sounds through libcanberra, which plays them with the sound theme and
// the sound server of the session.

namespace platform::portal {

// Plays the theme's "dialog-information" sound; false when no sound could be played.
bool PlayInformationSound();

}  // namespace platform::portal
