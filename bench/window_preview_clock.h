// A previewer that only notes when a report reached it and how many pages
// it had; kept apart from the window's headers.
#pragma once

namespace carvina::bench {

// Installs it; every preview from then on is counted.
void InstallPreviewClock();
int PreviewCount();
int LastPreviewPages();

}  // namespace carvina::bench
