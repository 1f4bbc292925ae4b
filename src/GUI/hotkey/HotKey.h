// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Virtual-key code of the G key (the code of F17 in the Windows key table).
inline constexpr int G_MODE_KEY = 128;

// Listens for one system-wide key, without modifiers, on a thread of its own and calls
// keyPressedSignal on that thread once per press (auto-repeats included). The listener runs no
// Qt event loop; the caller turns the call into a queued signal to its own thread.
// When the key cannot be taken it prints "Could not register hot key {key}" and ends.
class HotKey : public QThread {
public:
    // Called on the listener thread once the key is taken (no text), and when it cannot be
    // taken or is lost (why, in a few words), so the caller can tell the user.
    using RegistrationReport = std::function<void(const std::optional<std::string>& failure)>;

    // First parameter of the stop message that ends the listening loop.
    static constexpr std::uint32_t _STOP_SIGNAL_CODE = 0x484B5354;

    HotKey(int key, std::function<void()> keyPressedSignal,
           RegistrationReport registrationReport = {});
    ~HotKey() override; // stops and waits if still running

    // Asks the listener to end and returns at once. Never lost, whenever it is called after
    // start(); a stop before start() makes the listener end as soon as it starts.
    void stop();

    // The operating system's id of the listener thread while it runs; absent before and after.
    std::optional<std::uint64_t> nativeThreadId() const;
    // True while the key is held and presses are being delivered.
    bool isListening() const { return _listening.load(); }

protected:
    void run() override;

private:
    struct Native; // the platform's listener state
    struct NativeDeleter {
        void operator()(Native* native) const noexcept;
    };
    static std::unique_ptr<Native, NativeDeleter> createNative();
    void wakeListener(); // platform part of stop(): interrupts the listener's wait

    void publishThreadId(std::uint64_t id) { _nativeThreadId.store(id); }
    void reportRegistered() const;
    void reportRegistrationFailure(const std::string& why) const;

    const int key;
    const std::function<void()> keyPressedSignal;
    const RegistrationReport registrationReport;
    std::atomic<std::uint64_t> _nativeThreadId{0}; // 0: absent (no thread has id 0)
    std::atomic<bool> _stopRequested{false};
    std::atomic<bool> _listening{false};
    std::unique_ptr<Native, NativeDeleter> _native;
};
