#pragma once
// The form's fonts are Windows fonts. Each is looked up as the closest font Debian has (and
// falls back to the system's sans font when none of those is installed). Where the program
// carries stand-ins of its own (a fonts folder beside the executable, as the Windows program
// has for systems without the Windows fonts, such as Wine), those are made available first.

class QWidget;

// Registers the stand-ins with Qt's font matching. Safe to call more than once.
void InstallFontSubstitutes();

// Gives form and each widget in it that stores a "fontHeight" its font's size in pixels. The
// form stores its sizes as the height of the characters in pixels, written negative (-11 is
// 11 pixels from the top of the accents to the bottom of the descenders, without the leading
// above): Qt's pixel size. A size in points would change with the screen's dots per inch
// (8 points are 10.7 pixels at 96).
void ApplyFontHeights(QWidget* form);
