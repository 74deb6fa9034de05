// The game's own settings files in the user's documents folder.
#pragma once

#include <string>

namespace vx {

// The game's documents folder: the user's documents folder + "\Vexmoor 2";
// empty when the user's folder cannot be determined. Never created here.
std::string GameDocumentsFolder();

// Offers once to switch off the water reflections and refraction of "vxm.ini"
// while one of them is on; remembers the answer in "vxmplayer.ini".
void AskWaterOptimizations();

}  // namespace vx
