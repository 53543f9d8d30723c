// The component base: a name and an owner that frees what it owns.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/convert.h"

namespace carvina {

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr) : owner_(owner) {
    if (owner_) owner_->owned_.push_back(this);
  }
  virtual ~TComponent() {
    // Owned components go first, newest first, as they were made.
    while (!owned_.empty()) {
      TComponent* c = owned_.back();
      owned_.pop_back();
      c->owner_ = nullptr;
      delete c;
    }
    if (owner_) {
      auto& v = owner_->owned_;
      v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
  }
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TComponent* Owner() const { return owner_; }

  // Finds an owned component by name, without regard to ASCII case.
  TComponent* FindComponent(const std::string& name) const {
    for (TComponent* c : owned_)
      if (SameTextAscii(c->name_, name)) return c;
    return nullptr;
  }
  const std::vector<TComponent*>& Components() const { return owned_; }

 private:
  TComponent* owner_;
  std::string name_;
  std::vector<TComponent*> owned_;
};

// The components the whole module finds by name, as the platform finds its
// forms: a main window registers itself while it lives. The oldest of a
// name wins; names compare without regard to ASCII case. Host thread only.
void RegisterGlobalComponent(TComponent* component);
void UnregisterGlobalComponent(TComponent* component) noexcept;
TComponent* FindGlobalComponent(const std::string& name);

}  // namespace carvina
