#pragma once
// An accessibility tree held as data, for the walks and the reads.
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/accessibility.hpp"

namespace fake_tree {

struct Node {
  platform::AxRole role = platform::AxRole::Other;
  std::string title, description, value, selected, url, document;
  bool main_landmark = false;
  std::vector<std::shared_ptr<Node>> children;
  std::atomic<int> presses{0};
  bool hidden = false;  // not listed among its parent's children
};
using NodeRef = std::shared_ptr<Node>;

inline NodeRef node(platform::AxRole role, std::initializer_list<NodeRef> children = {}) {
  auto n = std::make_shared<Node>();
  n->role = role;
  n->children = children;
  return n;
}
inline NodeRef text(const std::string& value) {
  auto n = node(platform::AxRole::StaticText);
  n->value = value;
  return n;
}
inline NodeRef button(const std::string& title, const std::string& description = "") {
  auto n = node(platform::AxRole::Button);
  n->title = title;
  n->description = description;
  return n;
}

class Element final : public platform::AxElement {
 public:
  explicit Element(NodeRef n) : n_(std::move(n)) {}
  platform::AxRole role() override { return n_->role; }
  bool is_main_landmark() override { return n_->main_landmark; }
  std::string title() override { return n_->title; }
  std::string description() override { return n_->description; }
  std::string value() override { return n_->value; }
  std::string selected_text() override { return n_->selected; }
  std::string url() override { return n_->url; }
  std::string document() override { return n_->document; }
  std::vector<std::unique_ptr<platform::AxElement>> children() override {
    std::vector<std::unique_ptr<platform::AxElement>> out;
    for (auto& c : n_->children)
      if (!c->hidden) out.push_back(std::make_unique<Element>(c));
    return out;
  }
  bool press() override {
    ++n_->presses;
    return true;
  }
  std::unique_ptr<platform::AxElement> clone() override { return std::make_unique<Element>(n_); }

 private:
  NodeRef n_;
};

struct App final : platform::AxApplication {
  NodeRef focused_window_node, main_window_node, focused_node;
  std::string bundle;
  std::vector<std::string> enhanced;  // "on", "off" as asked
  std::function<void(bool)> on_enhanced;
  std::unique_ptr<platform::AxElement> make(const NodeRef& n) {
    return n ? std::make_unique<Element>(n) : nullptr;
  }
  std::unique_ptr<platform::AxElement> focused_window() override { return make(focused_window_node); }
  std::unique_ptr<platform::AxElement> main_window() override { return make(main_window_node); }
  std::unique_ptr<platform::AxElement> focused_element() override { return make(focused_node); }
  bool set_enhanced(bool on) override {
    enhanced.push_back(on ? "on" : "off");
    if (on_enhanced) on_enhanced(on);
    return true;
  }
  std::string bundle_id() override { return bundle; }
};

}  // namespace fake_tree
