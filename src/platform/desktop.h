// The desktop implementation of the shell (GTK and WebKitGTK on Linux).
#pragma once

#include <memory>

#include "platform/shell.h"
#include "platform/single_instance.h"

namespace quillstead::platform {

std::unique_ptr<Shell> make_desktop_shell(const Launch& launch, int& argc, char**& argv);

}  // namespace quillstead::platform
