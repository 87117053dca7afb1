// The program's entry routine: sets the application title, starts Qt, creates the main
// window and runs the event loop until the window closes. Returns the exit status.
// Main thread only.
#pragma once

int Pellmoor(int& argc, char** argv);
