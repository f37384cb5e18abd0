#pragma once

#include <vector>

#include "base/Variant.h"
#include "hosting/texts/TextDatabase.h"
