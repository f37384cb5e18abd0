#include "backends/mqtt/Fine.h"

#include "hosting/reports/FoldingSink.h"
