#pragma once
// A wake-up call between engine threads: a thread that has nothing to do takes a ticket,
// looks at its work and, when there is none, waits until someone signals after the
// ticket was taken (so a signal between the look and the wait is not lost).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class TAVWakeup {
public:
    TAVWakeup() = default;
    TAVWakeup(const TAVWakeup&) = delete;
    TAVWakeup& operator=(const TAVWakeup&) = delete;

    // There is new work for the waiting thread.
    void Signal();
    uint64_t Ticket() const;
    // Waits for a signal after ticket; true when one came.
    bool Wait(uint64_t ticket);
    // The same, at most for timeout.
    bool WaitFor(uint64_t ticket, std::chrono::microseconds timeout);

private:
    mutable std::mutex FMutex;
    std::condition_variable FCond;
    uint64_t FSeq = 0;
};
