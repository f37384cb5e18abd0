#pragma once

#include "ScriptedHost.h"

namespace mervane::script {

// The world of one scripted run: the scripted host, with every value a settings write is given
// traced as well.
//
//     World world;
//     Orvi orvi(world.services());
class World : public ScriptedHost {
  public:
    // What a control created in this world is given: the host's services and the tracing of
    // settings writes.
    OrviServices services();
};

}  // namespace mervane::script
