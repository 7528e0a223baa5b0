// logger: the program's log, one file per instance name, one flushed timestamped line per message,
// plus an in-memory tail of the last 500 lines. Any thread may log; lines never interleave.
// Line: "HH:MM:SS" + " " + tag ("INFO ", "WARN ", "ERROR") + " " + message. C0 control characters
// in a message are written escaped so that no input can forge a line; what else could steer or
// reorder the text (C1 controls, bidirectional formatting, broken UTF-8) goes through
// untrusted::visible.
#pragma once

#include <string>
#include <vector>

namespace logger {

// Opens folder + "/" + name + ".log" (mode 0600), truncating it; a link under that name is replaced
// by a file of its own. Nothing happens while a file is open.
void init(const std::string& folder, const std::string& name);
// Closes the file; later lines reach only the tail.
void shutdown();
// The log file's path, "" before the first init.
std::string file_path();
void info(const std::string& message);
void warn(const std::string& message);
void error(const std::string& message);
// The last min(n, count) lines, oldest first.
std::vector<std::string> tail(size_t n);

}  // namespace logger
