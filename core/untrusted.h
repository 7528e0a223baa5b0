// untrusted: text that comes from a file, an argument or the system (marker names, file and folder
// names, device descriptions) made safe to print, draw, put into a title, log or mail. Characters
// that steer a terminal or reorder the text around them (C0 controls, DEL, C1 controls, the
// bidirectional embeddings, overrides and isolates) and bytes that are not valid UTF-8 never pass
// through; everything else is kept byte for byte. Pure functions, any thread; none fails.
#pragma once

#include <string>

namespace untrusted {

// For the console: every such character and every invalid byte becomes "?".
std::string printable(const std::string& text);
// For the window, the log and the mail: a C0 control or DEL becomes its control picture
// (U+2400 + code, DEL U+2421), a C1 control or bidirectional formatting character becomes
// U+FFFD, and so does every byte that is not part of valid UTF-8.
std::string visible(const std::string& text);
// visible() applied to each line of text; the line breaks ("\n") stay.
std::string visible_lines(const std::string& text);

}  // namespace untrusted
