#include "platform/sys/component.h"

namespace carvina {

namespace {
std::vector<TComponent*>& GlobalComponents() {
  static std::vector<TComponent*> components;
  return components;
}
}  // namespace

void RegisterGlobalComponent(TComponent* component) { GlobalComponents().push_back(component); }

void UnregisterGlobalComponent(TComponent* component) noexcept {
  auto& v = GlobalComponents();
  v.erase(std::remove(v.begin(), v.end(), component), v.end());
}

TComponent* FindGlobalComponent(const std::string& name) {
  for (TComponent* c : GlobalComponents())
    if (SameTextAscii(c->Name(), name)) return c;
  return nullptr;
}

}  // namespace carvina
