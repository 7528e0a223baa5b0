// Number lists of the effect parameters: filled in once the effect parameter block exists.
#include <map>

#include "settings/settings.h"

namespace settings {

void write_fx(std::string*, const Settings&) {}
void read_fx(const std::map<std::string, std::string>&, Settings*) {}

}  // namespace settings
