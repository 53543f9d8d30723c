// The small window that tells the user a web-server request is under way:
// a yellow strip near the bottom left of the screen, "Conectando ao
// WebServer". It lives for one request; the destructor takes it away.
#pragma once

#include <memory>
#include <string>

namespace carvina {

class TWaitWindowPeer;

class TWaitWindow {
 public:
  // Made hidden, placed from the primary screen's height.
  TWaitWindow();
  ~TWaitWindow();
  TWaitWindow(const TWaitWindow&) = delete;
  TWaitWindow& operator=(const TWaitWindow&) = delete;

  // Shows it on top without taking the focus and paints it at once, since
  // the request that follows blocks the thread.
  void Show();
  bool Shown() const { return shown_; }

  const std::string& Caption() const { return caption_; }
  const std::string& Text() const { return text_; }  // the panel's caption
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  std::string caption_ = "Aguarde...";
  std::string text_ = "Conectando ao WebServer";
  int left_ = 10;
  int top_ = 0;
  int width_ = 300;
  int height_ = 40;
  bool shown_ = false;
  std::unique_ptr<TWaitWindowPeer> peer_;
};

}  // namespace carvina
