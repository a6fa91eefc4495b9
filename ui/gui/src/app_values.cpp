// The telephone's process-wide value: the configuration server's host.
#include "gui/app_values.h"

namespace gui {

std::string NatTestAddress;

}  // namespace gui
