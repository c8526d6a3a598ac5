#pragma once

#include <atomic>
#include <memory>

// A stop request shared by everything one activity started: the owner cancels, the workers look.
// Copies share one flag; a default-made token is a fresh one that nobody has cancelled.
class CancellationToken {
public:
    CancellationToken()
        : state(std::make_shared<std::atomic<bool>>(false))
    {}

    void cancel() const { state->store(true, std::memory_order_release); }
    bool isCancelled() const { return state->load(std::memory_order_acquire); }
    bool operator==(const CancellationToken& other) const { return state == other.state; }

private:
    std::shared_ptr<std::atomic<bool>> state;
};
