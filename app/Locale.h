// The program's locale and message catalogue.
#pragma once

// Locale from the environment; the program's text domain bound (with UTF-8 texts,
// whatever the locale's own encoding, since GTK wants UTF-8) and made the default.
void GetTextInit();
