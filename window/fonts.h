#pragma once
// The form's fonts are Windows fonts. Each is looked up as the closest font Debian has (and
// falls back to the system's sans font when none of those is installed). Where the program
// carries stand-ins of its own (a fonts folder beside the executable, as the Windows program
// has for systems without the Windows fonts, such as Wine), those are made available first.

// Registers the stand-ins with Qt's font matching. Safe to call more than once.
void InstallFontSubstitutes();
