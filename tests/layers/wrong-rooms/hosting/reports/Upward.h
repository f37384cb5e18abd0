#pragma once

#include "headless/HeadlessControl.h"
