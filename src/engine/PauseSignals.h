#pragma once

// The application-pause signal of a headless run: a terminal's stop (Ctrl-Z, SIGTSTP) pauses
// the application, the continue that follows (SIGCONT) resumes it. Both reach components on
// the main thread, at the start of the next frame: the pause is delivered before the process
// really stops, so a component can report it first. A window's minimise and restore use the
// same entry point (Loop::SetApplicationPause).

namespace engine {

// Installs the signal handlers and the frame-start service that delivers them (again after
// Loop::Reset; calling it twice changes nothing).
void WatchStopSignals();

}  // namespace engine
