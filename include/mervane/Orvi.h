#pragma once

// Everything a host needs to place Orvi controls: the control and its services, every port a
// host implements (surface, communication server, PLC, language, error component, log viewer,
// executor, clock), the process's error reporting, the folder of the control library, the
// names a station goes by and a ready executor for hosts that run their own loop.

#include "base/Clock.h"
#include "base/Executor.h"
#include "base/Failure.h"
#include "base/Int16.h"
#include "base/TaskQueue.h"
#include "base/Variant.h"
#include "control/LibraryLocation.h"
#include "control/Orvi.h"
#include "control/StationNames.h"
#include "log/ErrorReport.h"
#include "ports/LanguagePorts.h"
#include "ports/LogPorts.h"
#include "ports/ServerPorts.h"
#include "ports/SitePorts.h"
