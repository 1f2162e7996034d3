// Internals shared by the kernel's units: intrusive lists of tasks, and the blocking and waking
// operations the queues use. All of it runs with the kernel's interrupts masked.
#pragma once

#include "FreeRTOS.h"
#include "task.h"

namespace twkernel
{
struct List;

// A link of a task in one list; `value` orders sorted lists (wake tick, or inverted priority).
struct ListItem
{
    ListItem* next = nullptr;
    ListItem* previous = nullptr;
    TickType_t value = 0;
    tskTaskControlBlock* owner = nullptr;
    List* container = nullptr;
};

// Doubly linked, with a sentinel; empty when the sentinel links to itself.
struct List
{
    ListItem end;
    UBaseType_t count = 0;

    void init();
    bool empty() const { return count == 0; }
    ListItem* head() const { return end.next; }
    void pushBack(ListItem* item);
    // Before the first item with a larger value (FIFO among equal values).
    void insertSorted(ListItem* item);
};

void listRemove(ListItem* item);

// Adds the calling task, in priority order, to a queue's list of waiters and blocks it for
// ticksToWait (portMAX_DELAY: for ever). The caller yields after leaving the critical section.
void blockCurrentOn(List& waiters, TickType_t ticksToWait);
// Wakes the highest-priority waiter of a non-empty list. Returns true when it has a higher
// priority than the running task (a switch is due).
bool wakeHighest(List& waiters);
// Records that a switch is due at the next opportunity (a from-interrupt wake without a caller
// that yields).
void setYieldPending();
// Asserts that the calling context may block now: the scheduler runs, it is a task, and it holds
// no critical section besides the kernel's own.
void assertMayBlock();

struct TimeOut
{
    TickType_t start;
};
void startTimeOut(TimeOut& t);
// True when `wait` ticks have passed since start; else remaining gets the ticks left.
bool timedOut(const TimeOut& t, TickType_t wait, TickType_t& remaining);

// The port's count of critical sections entered and not left.
UBaseType_t criticalNesting();
// The first task starts with no critical section held.
void resetCriticalNesting();
// PendSV and SysTick at the lowest priority, SysTick at the tick rate.
void startTickTimer();
} // namespace twkernel
