// Brings up the runtime underneath tasks, task events and semaphores for a test program, and small
// helpers for tests that run tasks.
#ifndef NORVANE_TESTS_PLATFORM_SCHED_SUPPORT_SCHED_RUNTIME_H
#define NORVANE_TESTS_PLATFORM_SCHED_SUPPORT_SCHED_RUNTIME_H

#include <chrono>
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

// Handles, the system partition, the control-block tables, the task module, the four-character
// layer and the numbered semaphores; once per program, later calls do nothing. Aborts the program
// when a step fails, since no test of the folder can run without them.
void SchedRuntimeUp();

// SchedRuntimeUp, then the tick rate and the CPU-tick base, installed through the base hook as a
// nominal 10,000,000 CPU ticks per tick so that no test waits out the second of calibration. Once
// per program; aborts like SchedRuntimeUp.
void SchedClockUp();

// SchedClockUp, then the start-up steps of the tick and the timers in start-up order: the tick
// tasks, the tick, its dispatcher, the queues, the timer kernel and the timer layer. Once per
// program; aborts like SchedRuntimeUp.
void SchedTimersUp();

// Polls the condition every millisecond until it holds or the time runs out; true when it held.
bool SchedWaitFor(const std::function<bool()> &fnCond,
                  std::chrono::milliseconds msLimit = std::chrono::seconds(10));

// Creates a task (QEL_TaskCreate, normal priority unless given) that runs fnBody and ends. Returns
// QEL_TaskCreate's result; the id goes to *puiTaskId when given.
uint32_t SchedTaskSpawn(const char *pscName, std::function<void()> fnBody,
                        uint32_t *puiTaskId = nullptr, uint32_t uiPriority = 96);

// True once the task id is no longer in use (its entry returned), within the time limit.
bool SchedTaskGone(uint32_t uiTaskId, std::chrono::milliseconds msLimit = std::chrono::seconds(10));

// A fixture for tests that start tasks: the runtime comes up, and at the end the test waits until
// as many tasks and semaphores live as at its start (an ending task gives up its table entry
// first and its event semaphore just after).
class SchedTaskTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    uint32_t m_uiTasksBefore = 0;
    uint32_t m_uiSemsBefore = 0;
};

#endif
