// app_sdl: the editor's window and its main loop, started by the program entry when the command
// line holds no console command.
// Threads: main thread, which becomes the UI thread.
// run_gui: the whole graphical life of the program with the settings record the caller owns; 0
// after a normal end, 1 (after logging) when SDL, the window, the renderer or the drawing layer
// cannot start. Writing the settings file is the caller's.
#pragma once

#include <string>
#include <vector>

struct Settings;

int run_gui(Settings* settings);
// Receives the graphics section of a crash report once the renderer is up (the program hands in
// the crash reporter's). Set once at start-up, before run_gui; nullptr (the default) drops it.
using GraphicsReport = void (*)(const std::vector<std::string>& lines);
void set_graphics_report(GraphicsReport report);
