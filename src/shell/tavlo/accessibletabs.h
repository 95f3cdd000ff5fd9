#pragma once

// Tab bars as assistive technology sees them: only the tabs that are shown are listed, and a
// tab is selected through its action only while it is shown and enabled (node pages that the
// node type hides are neither listed nor selectable). Installed once, before the first window.
void InstallAccessibleTabBars();
