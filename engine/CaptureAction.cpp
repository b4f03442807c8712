#include "engine/CaptureAction.h"
