#include "modules/ui_async.h"
