// The table of every command of the system, each registered by its module.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::app {

const lib::CommandTable& command_table();

}  // namespace quillstead::app
