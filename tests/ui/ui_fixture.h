// A headless backend and a recording dialog service in force for one test,
// and a form to put controls on.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/backend_headless.h"
#include "platform/ui/dialogs_recording.h"
#include "platform/ui/forms.h"

namespace carvina {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldBackend_ = SetCurrentBackend(&backend_);
    oldDialogs_ = SetDialogs(&dialogs_);
    form_ = std::make_unique<TForm>();
    form_->SetName("FormTeste");
  }
  void TearDown() override {
    form_.reset();
    Application().ProcessMessages();
    Application().ClearOnException();
    SetDialogs(oldDialogs_);
    SetCurrentBackend(oldBackend_);
  }
  // A control of the form, named and placed on it.
  template <class T>
  T& Make(const std::string& name) {
    auto* c = new T(form_.get());
    c->SetName(name);
    c->SetParent(form_.get());
    return *c;
  }

  THeadlessBackend backend_;
  TRecordingDialogs dialogs_;
  std::unique_ptr<TForm> form_;

 private:
  TUiBackend* oldBackend_ = nullptr;
  TUiDialogs* oldDialogs_ = nullptr;
};

}  // namespace carvina
