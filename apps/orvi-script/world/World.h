#pragma once

#include "ScriptedHost.h"

namespace mervane::script {

// The world of one scripted run: the scripted host, with every value a settings write is given
// traced as well (while the world lives).
//
//     World world;
//     Orvi orvi(world.services());
class World : public ScriptedHost {
  public:
    World();
    ~World();
};

}  // namespace mervane::script
