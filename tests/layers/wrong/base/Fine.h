#pragma once

#include <vector>

#include "base/Failure.h"
