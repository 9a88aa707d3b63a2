// The menu bar: the main menu with the application menu (About, Preferences,
// Services, Hide, Hide Others, Show All, Quit) and the empty Services menu,
// installed in NSApp. Run once by the launch sequence after the window is
// shown; NSApp must exist. Main thread only; nothing is tested or reported.
#pragma once

namespace vok::host::mac {

void buildMenuBar();

}  // namespace vok::host::mac
