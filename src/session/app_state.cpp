#include "session/app_state.h"
