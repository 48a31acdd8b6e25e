#include "common/virtualhere/VHProgramDir.h"

namespace zon {

std::string vhProgramDir;

} // namespace zon
