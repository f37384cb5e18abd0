#pragma once

#include "control/Orvi.h"
