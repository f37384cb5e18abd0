#pragma once

// Marks what the control library Mervane.so shows its users: the library is built with hidden
// visibility, so that everything else stays inside it.
#define MERVANE_EXPORT __attribute__((visibility("default")))
