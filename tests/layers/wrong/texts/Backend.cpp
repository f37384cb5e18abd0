#include <sys/stat.h>

#include <backends/sim/SimServer.h>
#include "texts/Texts.h"
