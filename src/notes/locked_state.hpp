#pragma once
// A store behind one mutex, handed out only while the mutex is held. Each module derives its
// own state type from it, so that the app's state registry tells the stores apart.
#include <mutex>
#include <utility>

namespace notes {

template <class Store>
class LockedState {
 public:
  explicit LockedState(Store store) : store_(std::move(store)) {}
  LockedState(const LockedState&) = delete;
  LockedState& operator=(const LockedState&) = delete;

  class Locked {
   public:
    Store& operator*() const { return *store_; }
    Store* operator->() const { return store_; }
    void unlock() { lock_.unlock(); }

   private:
    friend class LockedState;
    Locked(std::mutex& mutex, Store& store) : lock_(mutex), store_(&store) {}
    std::unique_lock<std::mutex> lock_;
    Store* store_;
  };
  Locked lock() { return Locked(mutex_, store_); }

 private:
  std::mutex mutex_;
  Store store_;
};

}  // namespace notes
