#pragma once
// The form's fonts are Windows fonts. Each is looked up as the closest font Debian has (and
// falls back to the system's sans font when none of those is installed).

// Registers the stand-ins with Qt's font matching. Safe to call more than once.
void InstallFontSubstitutes();
