// app_sdl: the editor's window and its main loop, started by the program entry when the command
// line holds no console command. Main thread. args are the command line without the program name
// (the paths to open); the result is the process's exit status.
#pragma once

#include <string>
#include <vector>

int run_editor(const std::vector<std::string>& args);
