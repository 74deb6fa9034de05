// The worker's window calls carried to the interface thread, over a queue
// that a thread of the test empties as a window's event loop would.
#include "ui/window/ui_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vx::ui {
namespace {

class EventLoop {
 public:
  EventLoop() : thread_([this] { Loop(); }) {}
  ~EventLoop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      paused_ = false;
      tasks_.push_back([this] { stop_ = true; });
      changed_.notify_all();
    }
    thread_.join();
  }
  bool Post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!accepting_) return false;
    tasks_.push_back(std::move(task));
    changed_.notify_all();
    return true;
  }
  bool OnLoop() const { return std::this_thread::get_id() == thread_.get_id(); }
  // Holds the loop: queued tasks wait until Resume.
  void Pause() {
    std::lock_guard<std::mutex> lock(mu_);
    paused_ = true;
  }
  void Resume() {
    std::lock_guard<std::mutex> lock(mu_);
    paused_ = false;
    changed_.notify_all();
  }
  size_t Queued() {
    std::lock_guard<std::mutex> lock(mu_);
    return tasks_.size();
  }
  void Refuse() {
    std::lock_guard<std::mutex> lock(mu_);
    accepting_ = false;
  }

 private:
  void Loop() {
    while (!stop_) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mu_);
        changed_.wait(lock, [&] { return !paused_ && !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool paused_ = false, accepting_ = true;
  bool stop_ = false;  // written and read on the loop only
  std::thread thread_;
};

TEST(UiThreadTest, AWorkersCallReturnsAfterItRanOnTheInterfaceThread) {
  EventLoop loop;
  UiThread ui([&](std::function<void()> task) { return loop.Post(std::move(task)); },
              [&] { return loop.OnLoop(); });
  bool ran_on_loop = false;
  int value = 0;
  ui.Run([&] {
    ran_on_loop = loop.OnLoop();
    value = 42;
  });
  EXPECT_TRUE(ran_on_loop);
  EXPECT_EQ(value, 42);  // visible to the caller as soon as Run returns
  // On the interface thread itself a call runs at once, nested inside another.
  int nested = 0;
  ui.Run([&] { ui.Run([&] { nested = 1; }); });
  EXPECT_EQ(nested, 1);
}

TEST(UiThreadTest, CloseReleasesAWaitingCallerAndDropsItsQueuedCall) {
  EventLoop loop;
  UiThread ui([&](std::function<void()> task) { return loop.Post(std::move(task)); },
              [&] { return loop.OnLoop(); });
  loop.Pause();
  std::atomic<bool> returned{false};
  bool ran = false;
  std::thread worker([&] {
    ui.Run([&] { ran = true; });
    returned = true;
  });
  while (loop.Queued() == 0) std::this_thread::yield();
  EXPECT_FALSE(returned);
  ui.Close();
  worker.join();
  EXPECT_TRUE(returned);
  loop.Resume();  // the dropped call comes up now, and runs nothing
  ui.Run([] {});
  std::atomic<bool> after{false};
  loop.Post([&] { after = true; });
  while (!after) std::this_thread::yield();
  EXPECT_FALSE(ran);
}

TEST(UiThreadTest, AQueueThatTakesNothingReturnsAtOnce) {
  EventLoop loop;
  loop.Refuse();
  UiThread ui([&](std::function<void()> task) { return loop.Post(std::move(task)); },
              [&] { return loop.OnLoop(); });
  bool ran = false;
  ui.Run([&] { ran = true; });
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vx::ui
