// Tests only: points the settings file that every connect reads at a file
// of the test's own. An empty path goes back to the fixed one.
#pragma once

#include <string>

namespace carvina {
void SetSettingsPathForTests(const std::string& path);
}
