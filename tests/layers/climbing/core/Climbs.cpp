// A launch-code file that reaches up into the log tools: the layers check must refuse it.
#include "core/AppMgr.h"
#include "diag/LogTools.h"
