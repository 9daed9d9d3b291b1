/*
 * Signal bumps a sequence under the mutex and wakes every waiter; Wait returns once the sequence
 * differs from the ticket, so a signal after Ticket is never missed.
 */
#include "AVWakeup.h"

void TAVWakeup::Signal()
{
    {
        std::lock_guard<std::mutex> lk(FMutex);
        ++FSeq;
    }
    FCond.notify_all();
}

uint64_t TAVWakeup::Ticket() const
{
    std::lock_guard<std::mutex> lk(FMutex);
    return FSeq;
}

bool TAVWakeup::Wait(uint64_t ticket)
{
    std::unique_lock<std::mutex> lk(FMutex);
    FCond.wait(lk, [&] { return FSeq != ticket; });
    return true;
}

bool TAVWakeup::WaitFor(uint64_t ticket, std::chrono::microseconds timeout)
{
    std::unique_lock<std::mutex> lk(FMutex);
    return FCond.wait_for(lk, timeout, [&] { return FSeq != ticket; });
}
