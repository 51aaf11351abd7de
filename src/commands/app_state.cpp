#include "commands/app_state.h"
