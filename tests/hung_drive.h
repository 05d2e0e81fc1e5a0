#pragma once
// A drive that stays busy for a worker: while `hung` is set, every status read made off the UI
// thread says BSY and takes a millisecond of real time, as a drive hanging on a bad region
// would keep a worker polling for as long as its block time-out. The drive itself is still
// asked, so the virtual clock runs on; the UI thread sees the drive as it is.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "ata/port_space.h"

namespace kvl::test {

class HungDrive : public PortSpace {
public:
    explicit HungDrive(PortSpace& inner, uint16_t basePort = 0x170, uint16_t ctrlPort = 0x376)
        : inner_(inner), status_(static_cast<uint16_t>(basePort + 7)), alt_(ctrlPort) {}

    std::atomic<bool> hung{true};
    std::atomic<int> busyReads{0};  // status reads answered BSY

    uint8_t In8(uint16_t port) override {
        uint8_t v = inner_.In8(port);
        if ((port == status_ || port == alt_) && hung && std::this_thread::get_id() != ui_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            v = static_cast<uint8_t>(v | 0x80);
            ++busyReads;
        }
        return v;
    }
    uint16_t In16(uint16_t port) override { return inner_.In16(port); }
    uint32_t In32(uint16_t port) override { return inner_.In32(port); }
    void Out8(uint16_t port, uint8_t value) override { inner_.Out8(port, value); }
    void Out16(uint16_t port, uint16_t value) override { inner_.Out16(port, value); }
    void Out32(uint16_t port, uint32_t value) override { inner_.Out32(port, value); }
    void InString16(uint16_t port, uint16_t* dst, size_t count) override { inner_.InString16(port, dst, count); }
    void InString32(uint16_t port, uint32_t* dst, size_t count) override { inner_.InString32(port, dst, count); }
    void OutString16(uint16_t port, const uint16_t* src, size_t count) override { inner_.OutString16(port, src, count); }
    void OutString32(uint16_t port, const uint32_t* src, size_t count) override { inner_.OutString32(port, src, count); }

    // Waits until a worker has polled the hung drive at least once (set `hung` before the start).
    void WaitForWorkerPolling() const {
        while (busyReads.load() == 0) std::this_thread::yield();
    }

private:
    PortSpace& inner_;
    uint16_t status_, alt_;
    std::thread::id ui_ = std::this_thread::get_id();
};

// Turns a hang of the code under test into a failure: after `limit` it runs `rescue` (which
// ends the hang, e.g. by letting the drive go) and remembers that it had to.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::function<void()> rescue)
        : thread_([this, limit, rescue = std::move(rescue)] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                  fired_ = true;
                  rescue();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    bool Fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace kvl::test
