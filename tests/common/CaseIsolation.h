#pragma once
// What every case of a test program starts from, as a fresh process has it: an empty data
// folder and the core services' process-wide state at its start values. The programs'
// case listeners use these before and after each case, so the cases pass alike when CTest
// runs each in a process of its own and when a program runs them all in one process.
namespace CaseIsolation {

// Removes the data folder whatever a case left there: a plain file in its place, or
// folders made read-only.
void RemoveDataFolder();

// No settings object, the process-wide flags at their start values (the closing flag is
// set by the main window's close and never cleared by the client itself), no download
// records, no core hooks, the default time limits, the system clock and Simplified
// Chinese.
void ResetProcessState();

} // namespace CaseIsolation
